#pragma once
// What the stores share about the database: the one pool, the name of the
// configured database, the registry of query scripts, and the converters of
// optional values to SQL NULL.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "database/connection.hpp"
#include "database/statement.hpp"
#include "logging/logging.hpp"

namespace database {

// Query scripts by name ("match/get_matches" is sql/match/get_matches.sql).
// Filled once at start-up, read without locks afterwards.
extern std::unordered_map<std::string, std::string> Scripts;

// The text of a loaded query script; aborts when it was never loaded.
const std::string& script(const std::string& name);

// Resolves the settings into where and how to connect; a malformed setting
// is returned as an error.
std::pair<Endpoint, logging::Error> resolveEndpoint(const config::MySQLConfig& config);

// Opens (or replaces) the pool and makes sure the server answers; aborts on failure.
void OpenDatabase(const config::MySQLConfig& config);
// Runs the bootstrap scripts, in order, when the database holds no table.
void InitDatabase(const std::vector<std::string>& scripts);
// Runs one script file as one transaction, statement by statement.
void runScript(const std::string& path);
// Reads the query scripts into the registry.
void LoadScripts(const std::vector<std::string>& scripts);

// Empty text and the identifier 0 stand for "none" and are stored as NULL.
Param NullableString(const std::string& str);
// Passes the identifier whole: it is never narrowed into another one.
Param NullableInt(int64_t i);

}  // namespace database
