// The request target as the logs write it.
#include <gtest/gtest.h>

#include "endpoints/http/pipeline.hpp"
#include "endpoints/http/requestlog.hpp"

// Only the values of token and password become '*', matched after percent-decoding but
// case-sensitively, so the escaped name is masked and "Password" is kept. A bare name without '='
// and empty segments pass through untouched.
TEST(LoggableTarget, MasksCredentialsInTheQueryAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"/api/endpoints", "/api/endpoints"},
      {"/api/auth/login?username=ann&password=s3cret", "/api/auth/login?username=ann&password=*"},
      {"/api/x?token=abc&pass%77ord=x&other=1", "/api/x?token=*&pass%77ord=*&other=1"},
      {"/api/x?password", "/api/x?password"},
      {"/api/x?a=1&&password=&b", "/api/x?a=1&&password=*&b"},
      {"/api/x?Password=kept", "/api/x?Password=kept"},
  };
  for (const auto& [target, logged] : cases) EXPECT_EQ(endpoints::loggableTarget(target), logged) << target;
}

// The path is percent-decoded while the query is returned raw, and an absolute-form target keeps
// only its path and query. A bad escape, a relative path or an empty target sets ok false, and the
// other fields are then not checked.
TEST(SplitTarget, DecodesThePathAndKeepsTheQueryRaw) {
  struct Case {
    const char* target;
    bool ok;
    const char* path;
    const char* query;
  } cases[] = {
      {"/api/x?a=%20", true, "/api/x", "a=%20"},
      {"/api/%78", true, "/api/x", ""},
      {"http://host:8080/api/x?q", true, "/api/x", "q"},
      {"/api/%zz", false, "", ""},
      {"/api/%4", false, "", ""},
      {"api/x", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const endpoints::Target t = endpoints::splitTarget(c.target);
    EXPECT_EQ(t.ok, c.ok) << c.target;
    if (!c.ok) continue;
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.query, c.query) << c.target;
  }
}

// The Origin header is compared with the request's own scheme, host and port. Hosts compare
// without case, a missing port takes the scheme default (80 for http, 443 for https), and the
// origin must be exactly an origin, so a longer host, a path, a missing scheme or an empty Host
// counts as cross-site. When trusted is true, the first comma-separated entry of X-Forwarded-Host
// and X-Forwarded-Proto stands in for Host and the scheme. Otherwise the scheme is taken as http
// and those headers are ignored.
TEST(CrossSite, OriginsCompareBySchemeHostAndPortWithDefaultsFilledIn) {
  struct Case {
    const char* host;
    const char* origin;
    bool trusted;
    const char* forwardedHost;
    const char* forwardedProto;
    bool cross;
  } cases[] = {
      {"localhost:8080", "http://localhost:8080", false, nullptr, nullptr, false},
      {"LocalHost:8080", "http://localhost:8080", false, nullptr, nullptr, false},
      {"localhost", "http://localhost:80", false, nullptr, nullptr, false},
      {"localhost:80", "http://localhost", false, nullptr, nullptr, false},
      {"[::1]:8080", "http://[::1]:8080", false, nullptr, nullptr, false},
      {"[::1]:8080", "http://[::1]:8081", false, nullptr, nullptr, true},
      {"localhost:8080", "http://localhost:8080.evil.example", false, nullptr, nullptr, true},
      {"localhost:8080", "http://evil.example/localhost:8080", false, nullptr, nullptr, true},
      {"localhost:8080", "localhost:8080", false, nullptr, nullptr, true},
      {"", "http://localhost", false, nullptr, nullptr, true},
      // Forwarding headers count only from a proxy on this machine.
      {"127.0.0.1:9000", "https://league.example", true, "league.example", "https", false},
      {"127.0.0.1:9000", "https://league.example", false, "league.example", "https", true},
      {"127.0.0.1:9000", "https://league.example:443", true, "league.example, other", "https, http", false},
      {"127.0.0.1:9000", "http://league.example", true, "league.example", "https", true},
  };
  for (const Case& c : cases) {
    // Each case is an HTTP/1.1 POST; Host is set only when the row gives one, so the empty-host
    // row sends no Host header at all.
    endpoints::Request request(boost::beast::http::verb::post, "/api/location/add", 11);
    if (*c.host) request.set(boost::beast::http::field::host, c.host);
    request.set(boost::beast::http::field::origin, c.origin);
    if (c.forwardedHost) request.set("X-Forwarded-Host", c.forwardedHost);
    if (c.forwardedProto) request.set("X-Forwarded-Proto", c.forwardedProto);
    EXPECT_EQ(endpoints::crossSite(request, c.trusted), c.cross) << c.host << " / " << c.origin;
  }
}
