/*
 * Tests reading a named cookie from a request's Cookie headers and writing a session cookie
 * string. A round-trip case checks that any written value reads back unchanged.
 */
#include "endpoints/http/cookies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using endpoints::Request;

// Builds a GET request for / with version argument 11 and one Cookie field per entry, in order, so
// the multi-header cases check that headers are searched in sequence.
Request withCookies(const std::vector<std::string>& headers) {
  Request request{endpoints::http::verb::get, "/", 11};
  for (const auto& header : headers) request.insert(endpoints::http::field::cookie, header);
  return request;
}

// Names match exactly and case sensitively, and the first acceptable cookie wins across both pairs
// and headers. Surrounding spaces and tabs, a space before =, and one pair of enclosing quotes are
// dropped. The value is unescaped with + read as a space.
TEST(ReadCookie, FindsTheFirstAcceptableCookieOfTheName) {
  const struct {
    std::vector<std::string> headers;
    std::optional<std::string> token;
  } cases[] = {
      {{}, std::nullopt},
      {{"other=1"}, std::nullopt},
      {{"tokens=1; tok=2"}, std::nullopt},
      {{"Token=1"}, std::nullopt},
      {{"token=abc"}, "abc"},
      {{"a=1; token=first; token=second"}, "first"},
      {{"token=first", "token=second"}, "first"},
      {{"other=1", "token=second"}, "second"},
      {{"  token=x \t;"}, "x"},
      {{";;token=x"}, "x"},
      {{"token =x"}, "x"},
      {{"token=\"quoted\""}, "quoted"},
      {{"token=\"\""}, ""},
      {{"token=\""}, std::nullopt},  // a lone quote is not a value
      {{"token=a+b%20c"}, "a b c"},
      {{"token=a=b"}, "a=b"},
      {{"token=in side"}, "in side"},
      // Missing and empty differ: an empty value is a cookie that is present.
      {{"token="}, ""},
      {{"token"}, ""},
      // A value that cannot be unescaped reads as empty, not as missing.
      {{"token=%zz"}, ""},
      {{"token=%"}, ""},
      // Bytes a cookie value may not hold skip that cookie only.
      {{"token=a\\b; token=good"}, "good"},
      {{"token=\"a\"b\"; token=good"}, "good"},
      {{"token=caf\xC3\xA9", "token=good"}, "good"},
      {{"token=a\x01", "token=good"}, "good"},
      {{"token=a\x7F"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto request = withCookies(c.headers);
    // On failure, the first header is printed to identify the case.
    EXPECT_EQ(endpoints::readCookie(request, "token"), c.token)
        << (c.headers.empty() ? std::string("(none)") : c.headers.front());
  }
}

// The value is escaped, with a space as + and / and ; as percent codes. A maxAge of 0 leaves out
// Max-Age, and a negative one writes Max-Age=0.
TEST(SessionCookie, WritesNameValuePathAndMaxAge) {
  const struct {
    std::string value;
    int maxAge;
    std::string expected;
  } cases[] = {
      {"abcXYZ123", 3600, "token=abcXYZ123; Path=/; Max-Age=3600"},
      {"", 3600, "token=; Path=/; Max-Age=3600"},
      {"a b/c;d", 3600, "token=a+b%2Fc%3Bd; Path=/; Max-Age=3600"},
      {"v", 0, "token=v; Path=/"},
      {"v", -1, "token=v; Path=/; Max-Age=0"},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::sessionCookie("token", c.value, c.maxAge), c.expected);
}

TEST(SessionCookie, ReadsBackAsTheValueWritten) {
  for (const std::string value : {"abc", "", "a b", "x;y\"z\\", "caf\xC3\xA9", "%zz"}) {
    const std::string cookie = endpoints::sessionCookie("token", value, 3600);
    // Only the name=value part before the first ; is sent back. Quotes, backslashes, non-ASCII
    // bytes and a literal %zz must all survive escaping and unescaping unchanged.
    const auto request = withCookies({cookie.substr(0, cookie.find(';'))});
    EXPECT_EQ(endpoints::readCookie(request, "token"), value) << cookie;
  }
}

}  // namespace
