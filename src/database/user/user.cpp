/*
 * Passwords go through libxcrypt's bcrypt (crypt_gensalt_rn, crypt_rn), and tokens through
 * getrandom and OpenSSL's EVP SHA-256. Login reads the stored hash on one lease and drops it for
 * the check. It then takes a fresh lease to draw a token that no account holds and to store that
 * token's digest. CheckToken and Logout find the account by that digest, while Register checks the
 * name early, hashes outside any lease and relies on the table's unique key when two registrations
 * race.
 */
#include "database/user/user.hpp"

#include <crypt.h>
#include <mysqld_error.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "database/store.hpp"
#include "text/text.hpp"

namespace database::user {
namespace {

// 61 characters: 26 lower-case letters, 26 upper-case letters and the digits 1 to 9, with 0 left
// out.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
constexpr int kCost = 12;

void randomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  // getrandom may fill less than asked or be interrupted by a signal, so the loop resumes where it
  // stopped until every byte is filled; any other error aborts.
  while (size > 0) {
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw logging::Abort(std::string("getrandom: ") + std::strerror(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

bool validPassword(const std::string& password) {
  return password.size() <= kPasswordLimit && password.find('\0') == std::string::npos;
}

}  // namespace

std::string drawToken(int length) {
  // 244 = 4 * 61: bytes from 244 up would favour the first characters, so
  // they are drawn again.
  std::string token;
  token.reserve(static_cast<size_t>(length));
  unsigned char pool[64];
  while (token.size() < static_cast<size_t>(length)) {
    randomBytes(pool, sizeof pool);
    for (unsigned char b : pool) {
      // Each byte from 0 to 243 maps onto the 61 characters exactly four times. For example, byte
      // 70 gives kAlphabet[70 % 61] = kAlphabet[9], which is 'j', while byte 250 is skipped.
      if (b >= 244) continue;
      token += kAlphabet[b % kAlphabet.size()];
      if (token.size() == static_cast<size_t>(length)) break;
    }
  }
  return token;
}

std::string tokenDigest(const std::string& token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw logging::Abort("SHA-256 failed");
  return text::hexLower(std::string_view(reinterpret_cast<const char*>(digest), size));
}

namespace {

// On the caller's connection: a login must not wait for a second one.
std::string generateToken(Lease& lease, int length) {
  for (;;) {
    std::string token = drawToken(length);
    // The column holds digests, so the candidate is compared by its digest. A clash draws a new
    // token, and the loop ends only on a token that no account holds.
    if (countOrAbort(lease, "select count(*) from `user` where `token` = ?", {tokenDigest(token)}) == 0) return token;
  }
}

}  // namespace

std::string generateToken(int length) {
  Lease lease = connect();
  return generateToken(lease, length);
}

std::string hashPassword(const std::string& password) {
  if (password.size() > kPasswordLimit) throw logging::Abort("bcrypt: password length exceeds 72 bytes");
  if (password.find('\0') != std::string::npos) throw logging::Abort("bcrypt: password holds a NUL byte");
  char salt[16];
  randomBytes(salt, sizeof salt);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Builds the "$2a$12$..." setting text from the 16 random bytes, which supply bcrypt's salt.
  if (!crypt_gensalt_rn("$2a$", kCost, salt, sizeof salt, setting, sizeof setting))
    throw logging::Abort(std::string("bcrypt salt: ") + std::strerror(errno));
  crypt_data data{};
  const char* hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
  // crypt_rn signals failure either with null or with a text beginning with '*', which is never a
  // valid bcrypt hash.
  if (!hash || hash[0] == '*') throw logging::Abort(std::string("bcrypt: ") + std::strerror(errno));
  return hash;
}

bool passwordMatches(const std::string& password, const std::string& hash) {
  // A bcrypt text is 60 characters long and starts with "$2", a variant letter and "$". Anything
  // else, the empty text included, is refused without running bcrypt.
  const bool bcryptText = hash.size() == 60 && hash[0] == '$' && hash[1] == '2' && hash[3] == '$';
  if (!bcryptText || !validPassword(password)) return false;
  crypt_data data{};
  const char* computed = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
  // crypt_rn hashes again with the salt and cost read from the stored text, so a match yields the
  // same 60 characters. The length check keeps the comparison within both buffers.
  if (!computed || std::strlen(computed) != hash.size()) return false;
  return CRYPTO_memcmp(computed, hash.data(), hash.size()) == 0;
}

std::pair<std::string, logging::Error> CheckToken(const std::string& token) {
  // Every logged-out account holds the empty token: it must never match.
  if (token.empty()) return {"", "invalid token"};
  Lease lease = connect();
  Statement stmt(lease, "select `username` from `user` where `token` = ?");
  // A failed query, a missing row and a null name all get the same refusal.
  if (stmt.execute({tokenDigest(token)}) || !stmt.fetch() || stmt.isNull(0)) return {"", "invalid token"};
  return {std::string(stmt.text(0)), std::nullopt};
}

std::pair<std::string, logging::Error> Login(const std::string& username, const std::string& password) {
  std::string hash;
  {
    Lease lease = connect();
    Statement stmt(lease, "select `password` from `user` where `username` = ?");
    // A failed query is answered as a wrong password; only a missing row gives "no such user".
    if (stmt.execute({username})) return {"", "wrong password"};
    if (!stmt.fetch()) return {"", "no such user"};
    if (stmt.isNull(0)) return {"", "wrong password"};
    hash = stmt.text(0);
  }
  // No connection is held while bcrypt runs: a burst of logins must not
  // take the pool from everyone else.
  if (!passwordMatches(password, hash)) return {"", "wrong password"};
  Lease lease = connect();
  Statement update(lease, "update `user` set `token` = ? where `username` = ?");
  // Drawn on the same lease that the update then uses. The client gets the plain token, and the
  // row gets only its digest.
  const std::string token = generateToken(lease, kTokenLength);
  logging::PanicIfError(update.execute({tokenDigest(token), username}));
  return {token, std::nullopt};
}

logging::Error Logout(const std::string& token) {
  auto [username, err] = CheckToken(token);
  if (err) return err;
  Lease lease = connect();
  // Storing the empty token ends the session, leaving the account in the state it was registered
  // in.
  logging::PanicIfError(change(lease, "update `user` set `token` = ? where `username` = ?", {std::string(), username}));
  return std::nullopt;
}

logging::Error Register(const std::string& name, const std::string& username, const std::string& password) {
  {
    Lease lease = connect();
    if (countOrAbort(lease, "select count(*) from `user` where `username` = ?", {username}) != 0)
      return "username taken";
  }
  // Both names come from the client: neither may start a line of its own.
  logging::out(text::escapeControls(name) + " " + text::escapeControls(username) + "\n");
  // Hashed without holding a connection, as in Login.
  const std::string hash = hashPassword(password);
  Lease lease = connect();
  // The account starts with the empty token, so it is logged out until its first Login.
  Statement insert(lease, "insert into `user` (`name`, `username`, `password`, `token`) values (?, ?, ?, ?)");
  if (logging::Error err = insert.execute({name, username, hash, std::string()})) {
    // Two registrations of one name at once: the unique key refuses the later.
    if (insert.errorNumber() == ER_DUP_ENTRY) return "username taken";
    throw logging::Abort(*err);
  }
  return std::nullopt;
}

}  // namespace database::user
