#include "endpoints/http/files.hpp"
#include "text/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace endpoints::files {
namespace {

// The directory's real path, without a trailing slash; empty when no
// directory is served. Written once before serving, read-only afterwards.
std::string root;

bool withinApi(std::string_view path) { return path == "/api" || path.substr(0, 5) == "/api/"; }

// The file a request path names below the root: "/" is the index; every
// segment must be a plain name. Empty segments, "." and "..", hidden files
// and bytes that no file name of ours holds are refused before the file
// system is asked at all.
std::optional<std::string> relativeName(std::string_view path) {
  if (path == "/") return std::string("index.html");
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  std::string name;
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    for (const char c : segment)
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7F) return std::nullopt;
    name += segment;
    if (slash == std::string_view::npos) return name;
    name += '/';
    path.remove_prefix(slash + 1);
  }
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string httpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  std::tm tm{};
  const std::string copy(text);
  const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end != '\0') return std::nullopt;
  return ::timegm(&tm);
}

// Strong enough to tell two versions of a file apart: its size and the
// time of its last change, to the nanosecond.
std::string entityTag(const struct stat& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%llx-%llx%09lx\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<unsigned long>(st.st_mtim.tv_nsec));
  return buf;
}

// If-None-Match: "*" or a list of tags, weak ones compared by their value.
bool tagMatches(std::string_view header, std::string_view tag) {
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view candidate = text::trimBlanks(header.substr(0, comma));
    if (candidate.substr(0, 2) == "W/") candidate.remove_prefix(2);
    if (candidate == "*" || candidate == tag) return true;
    header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
  }
  return false;
}

bool notModified(const Request& request, const std::string& tag, std::time_t modified) {
  const auto noneMatch = request.find(http::field::if_none_match);
  if (noneMatch != request.end()) return tagMatches(noneMatch->value(), tag);
  const auto since = request.find(http::field::if_modified_since);
  if (since == request.end()) return false;
  const auto date = parseHttpDate(since->value());
  return date && modified <= *date;
}

void notFound(Context& c) { c.text(http::status::not_found, "404 page not found", "text/plain"); }

}  // namespace

logging::Error serve(const std::string& directory) {
  char resolved[PATH_MAX];
  if (!::realpath(directory.c_str(), resolved)) return "web directory " + directory + ": " + std::strerror(errno);
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "web directory " + directory + ": not a directory";
  if (std::string_view(resolved) == "/") return "web directory " + directory + ": refusing the whole file system";
  root = resolved;
  return std::nullopt;
}

bool covers(std::string_view path) { return !root.empty() && !withinApi(path); }

std::string_view mediaType(std::string_view name) {
  const size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"},
      {"woff2", "font/woff2"},
      {"webmanifest", "application/manifest+json"},
  };
  for (const auto& [extension, type] : kTypes)
    if (ext == extension) return type;
  return "application/octet-stream";
}

void Get(Context& c) {
  const std::optional<std::string> name = relativeName(c.path());
  if (!name) return notFound(c);
  // The real path must still lie below the root: a link that leads
  // elsewhere is refused like a file that is not there.
  const std::string wanted = root + "/" + *name;
  char resolved[PATH_MAX];
  if (!::realpath(wanted.c_str(), resolved)) return notFound(c);
  const std::string_view real(resolved);
  if (real.size() <= root.size() || real.substr(0, root.size()) != root || real[root.size()] != '/') return notFound(c);
  Descriptor file{::open(resolved, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return notFound(c);

  const std::string tag = entityTag(st);
  c.header(http::field::etag, tag);
  c.header(http::field::last_modified, httpDate(st.st_mtim.tv_sec));
  // The console's files keep their names from one release to the next: a
  // browser may keep them, but asks each time whether they changed.
  c.header(http::field::cache_control, "no-cache");
  c.header("X-Content-Type-Options", "nosniff");
  if (notModified(c.request(), tag, st.st_mtim.tv_sec)) return c.empty(http::status::not_modified);

  std::string body(static_cast<size_t>(st.st_size), '\0');
  size_t read = 0;
  while (read < body.size()) {
    const ssize_t n = ::read(file.fd, body.data() + read, body.size() - read);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw logging::Abort("read " + wanted + ": " + (n < 0 ? std::strerror(errno) : "cut short"));
    read += static_cast<size_t>(n);
  }
  c.text(http::status::ok, std::move(body), mediaType(*name));
}

}  // namespace endpoints::files
