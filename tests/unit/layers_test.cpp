// The request target as the logs write it.
#include <gtest/gtest.h>

#include "endpoints/layers.hpp"

// Only the values of token and password are replaced by '*'. Names are matched after
// percent-decoding but case-sensitively, so the escaped spelling is masked and "Password" is not.
// A name without '=' has no value and stays as it is, and empty segments are copied unchanged.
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

// The path is percent-decoded, the query after '?' is kept raw, and an absolute-form target loses
// its scheme and authority. A bad escape, a path not starting with '/' or an empty target sets ok
// false, and then path and query are not checked.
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
