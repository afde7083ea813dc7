// Tokens, password hashes and token digests, without a database.
#include <gtest/gtest.h>

#include <map>

#include "database/user/user.hpp"
#include "logging/logging.hpp"

using namespace database::user;

// Draws 20000 tokens, checks that only alphabet characters occur and that all 61 do, then compares
// the counts with a uniform spread of 640000 / 61, about 10492 each. The alphabet has no '0'. The
// lower bound of 25 rejects counts too close to equal to come from a random source.
TEST(Tokens, CharactersAreUniformOverTheAlphabet) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
  std::map<char, long> seen;
  constexpr int kTokens = 20000;
  for (int i = 0; i < kTokens; ++i) {
    const std::string token = drawToken(kTokenLength);
    ASSERT_EQ(token.size(), 32u);
    for (char c : token) ++seen[c];
  }
  for (const auto& [c, n] : seen) ASSERT_NE(alphabet.find(c), std::string::npos) << "unexpected character " << c;
  ASSERT_EQ(seen.size(), alphabet.size()) << "every character occurs";
  // Chi-square over 61 characters (60 degrees of freedom): a uniform source
  // stays below 110 except with a probability of about one in 100,000.
  const double expected = static_cast<double>(kTokens) * kTokenLength / alphabet.size();
  double chiSquare = 0;
  for (const auto& [c, n] : seen) chiSquare += (n - expected) * (n - expected) / expected;
  EXPECT_LT(chiSquare, 110.0);
  EXPECT_GT(chiSquare, 25.0) << "too even to be random";
}

// The digest must be exactly 64 lower-case hex digits of the SHA-256 of the token, checked here on
// two fixed inputs.
TEST(Tokens, TheStoredDigestIsTheLowerCaseHexSha256) {
  EXPECT_EQ(tokenDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(tokenDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A hash is 60 characters starting with the version and cost prefix. Hashing one password twice
// gives different strings because each gets a new salt, and passwordMatches returns false rather
// than throwing for a wrong or empty password or for text that is not a hash.
TEST(Passwords, HashesAreBcryptCostTwelveAndMatchOnlyTheirPassword) {
  const std::string hash = hashPassword("correct horse");
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.rfind("$2a$12$", 0), 0u);
  EXPECT_NE(hashPassword("correct horse"), hash) << "a fresh salt each time";
  EXPECT_TRUE(passwordMatches("correct horse", hash));
  EXPECT_FALSE(passwordMatches("correct horsE", hash));
  EXPECT_FALSE(passwordMatches("", hash));
  EXPECT_FALSE(passwordMatches("correct horse", "not a hash"));
  EXPECT_FALSE(passwordMatches("correct horse", ""));
}

// Exactly 72 bytes hash and match. hashPassword throws logging::Abort for longer input or an
// embedded NUL, and passwordMatches rejects such input instead of comparing a cut-down copy, so
// "ab\0cd" does not match the hash of "ab".
TEST(Passwords, SeventyTwoBytesAreTheLimitAndNulIsRefused) {
  const std::string limit(72, 'p');
  const std::string hash = hashPassword(limit);
  EXPECT_TRUE(passwordMatches(limit, hash));
  // bcrypt would ignore the 73rd byte: such a password must never match.
  EXPECT_FALSE(passwordMatches(limit + "x", hash));
  EXPECT_THROW(hashPassword(limit + "x"), logging::Abort);
  const std::string withNul("ab\0cd", 5);
  EXPECT_THROW(hashPassword(withNul), logging::Abort);
  EXPECT_FALSE(passwordMatches(withNul, hashPassword("ab")));
}
