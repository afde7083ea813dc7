#pragma once
// The files of a directory served beside the API (the league console): for
// GET and HEAD, outside "/api/", only regular files that lie inside the
// directory, with their type, a validator for conditional requests and a
// cache policy fit for files that change with a release.
#include <string>
#include <string_view>

#include "endpoints/http/context.hpp"
#include "logging/logging.hpp"

namespace endpoints::files {

// Serves the directory from now on. Set once at start-up, before serving.
// The failure's text when the directory cannot be used.
logging::Error serve(const std::string& directory);

// Whether a directory is served and the path lies outside the API.
bool covers(std::string_view path);

// Answers with the file the (decoded) path names, 304 when the client holds
// it already, or the plain 404 of the router.
void Get(Context& c);

// The media type of a file name, by its extension.
std::string_view mediaType(std::string_view name);

}  // namespace endpoints::files
