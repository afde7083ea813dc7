#pragma once
// User accounts and their sessions: bcrypt-hashed passwords, and one random
// session token per logged-in user, stored only as its SHA-256.
#include <string>
#include <utility>

#include "logging/logging.hpp"

namespace database::user {

inline constexpr int kTokenLength = 32;
// bcrypt reads no further than this; a longer password is refused rather
// than silently cut.
inline constexpr size_t kPasswordLimit = 72;

logging::Error Register(const std::string& name, const std::string& username, const std::string& password);
// The new session token, or the error.
std::pair<std::string, logging::Error> Login(const std::string& username, const std::string& password);
logging::Error Logout(const std::string& token);
// The user name holding the token, or the error.
std::pair<std::string, logging::Error> CheckToken(const std::string& token);

// Tokens drawn uniformly from a-z, A-Z and 1-9 with the system's CSPRNG.
// drawToken only draws; generateToken also makes sure no account holds it.
std::string drawToken(int length);
std::string generateToken(int length);
// The bcrypt text ($2a$, cost 12, fresh salt); aborts on a password over 72
// bytes or holding a NUL byte, which bcrypt would cut short.
std::string hashPassword(const std::string& password);
// Whether the password matches a stored bcrypt text, compared in constant time.
bool passwordMatches(const std::string& password, const std::string& hash);
// What the token column holds for a token: its SHA-256 in lower-case hex.
std::string tokenDigest(const std::string& token);

}  // namespace database::user
