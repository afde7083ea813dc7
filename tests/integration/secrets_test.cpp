// What a client sends and the service's output: its session token and its
// passwords never reach the output (not the request log, not the
// registration line, not a recovery report), and nothing it sends can write
// a line of its own there or act on a terminal.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace support;

TEST(Secrets, TokensAndPasswordsStayOutOfEveryLog) {
  Service service({.database = freshDatabase("secrets")});
  const std::string password = "pw-9c1f4e";
  const std::string token = login(service, "keeper", password);
  const Headers session = cookie(token);

  // The token travels in the cookie and, by mistake, in a query string.
  ASSERT_EQ(service.form("/api/location/add", "country=Secretland", session).status, 200);
  EXPECT_EQ(service.get("/api/auth/valid", session).status, 200);
  EXPECT_EQ(service.get("/api/location/get?token=" + token).status, 200);
  // A request that aborts, with the cookie and an Authorization header.
  const std::string longPassword(73, 'q');
  const HttpResponse aborted = service.form("/api/auth/register", "username=other&password=" + longPassword,
                                            {{"Cookie", "token=" + token}, {"Authorization", "Bearer " + token}});
  EXPECT_EQ(aborted.status, 500);
  EXPECT_EQ(service.post("/api/auth/logout", "", session).status, 200);
  // A password sent in the query string instead of the body.
  EXPECT_EQ(service.post("/api/auth/login?username=keeper&password=" + password).status, 200);

  const std::string out = service.out(), err = service.err();
  EXPECT_NE(out.find("/api/location/get?token=*"), std::string::npos) << out;
  EXPECT_NE(out.find("/api/auth/login?username=keeper&password=*"), std::string::npos) << out;
  EXPECT_NE(err.find("Cookie: *"), std::string::npos) << err;
  for (const std::string& secret : {token, password, longPassword}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << "standard output holds " << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << "standard error holds " << secret;
  }
}

TEST(Secrets, TheRequestLogEscapesClientBytesAndNamesTheClientTheProxySaw) {
  Service service({.database = freshDatabase("logline")});
  // A C1 control (CSI) in the target, which the HTTP parser lets through as
  // a byte above 0x7F.
  EXPECT_EQ(rawExchange(service.port(),
                        "GET /api/x\xc2\x9b"
                        "31m HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                .rfind("HTTP/1.1 404", 0),
            0u);
  // Behind a proxy on this machine: the client is the entry the proxy
  // appended, not what the client wrote before it.
  EXPECT_EQ(service.get("/api/endpoints", {{"X-Forwarded-For", "6.6.6.6, 203.0.113.9"}}).status, 200);
  EXPECT_EQ(service.get("/api/endpoints", {{"X-Forwarded-For", "6.6.6.7"}, {"X-Forwarded-For", "198.51.100.4"}}).status,
            200);
  const std::string out = service.out();
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
  EXPECT_NE(out.find("GET \"/api/x\\xc2\\x9b31m\""), std::string::npos) << out;
  EXPECT_NE(out.find("| 203.0.113.9 | GET \"/api/endpoints\""), std::string::npos) << out;
  EXPECT_NE(out.find("| 198.51.100.4 | GET \"/api/endpoints\""), std::string::npos) << out;
  EXPECT_EQ(out.find("6.6.6."), std::string::npos) << out;
}
