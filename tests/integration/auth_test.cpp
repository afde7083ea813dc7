// Accounts and sessions over HTTP against the real service and database:
// registration, login in every body encoding, the session cookie, logout,
// the token check, and what is kept in the `user` table.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "league.hpp"

using namespace support;

namespace {

// The characters a token may contain: letters of both cases and the digits 1 to 9, without 0.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

// Accounts and sessions: the suite has no session of its own; each test makes
// the accounts it needs.
class AuthTest : public LeagueSuite {
 protected:
  // One service and database for all tests of the suite, so each test uses user names that no
  // other test registers.
  static void SetUpTestSuite() { startLeague("auth"); }

  // The values are joined into the form body as they stand, so callers pass them already
  // form-encoded; "Dave+Smith" binds as "Dave Smith".
  static HttpResponse registerUser(const std::string& username, const std::string& password,
                                   const std::string& name = "Test") {
    return service_->form("/api/auth/register", "name=" + name + "&username=" + username + "&password=" + password);
  }
  static HttpResponse loginUser(const std::string& username, const std::string& password) {
    return service_->form("/api/auth/login", "username=" + username + "&password=" + password);
  }
  // Percent-escapes every byte, even letters, as upper-case %HH; for example "A " becomes
  // "%41%20". This puts arbitrary bytes into a form body unchanged.
  static std::string queryEscaped(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
    return out;
  }
  // Reads the "token" member of a JSON answer; this throws when the answer has none.
  static std::string token(const HttpResponse& r) { return std::string(r.json().at("token").as_string()); }
  // The raw body of GET /api/auth/valid, compared as a whole against kValid, kInvalid or an error
  // body.
  static std::string validity(const Headers& headers) { return service_->get("/api/auth/valid", headers).body; }
  // The name is placed between single quotes as it is, so callers pass names without quotes.
  long long accounts(const std::string& username) {
    return sql_.number("select count(*) from `user` where `username` = '" + username + "'");
  }
};

// The exact bodies of the token check, so that tests compare them byte for byte, member order
// included.
const std::string kValid = R"({"message":"your token is valid","valid":true})";
const std::string kInvalid = R"({"message":"your token is invalid","valid":false})";

// One account is logged into once per body encoding. Each login must answer the same shape, cookie
// and valid token as the others.
TEST_F(AuthTest, LoginAcceptsFormJsonAndMultipartBodies) {
  ASSERT_EQ(registerUser("carol", "pw-carol").status, 200);
  struct Case {
    const char* what;
    Headers headers;
    std::string body;
  } cases[] = {
      {"url-encoded", kForm, "username=carol&password=pw-carol"},
      {"json", kJson, R"({"username":"carol","password":"pw-carol"})"},
      {"json, members in other letter case", kJson, R"({"USERNAME":"carol","PassWord":"pw-carol"})"},
      {"multipart", kMultipart, multipartBody({{"username", "carol"}, {"password", "pw-carol"}})},
  };
  // Collects every token handed out, to show that each login makes a new one.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const HttpResponse r = service_->post("/api/auth/login", c.body, c.headers);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.what;
    const std::string t = token(r);
    EXPECT_EQ(r.body, R"({"token":")" + t + R"("})") << c.what;
    // Together with the next check: 32 characters, all from kAlphabet.
    EXPECT_EQ(t.size(), 32u) << c.what;
    EXPECT_EQ(t.find_first_not_of(kAlphabet), std::string::npos) << c.what << ": " << t;
    // Exactly one Set-Cookie header, carrying the token with a one-hour lifetime.
    EXPECT_EQ(r.headerAll("Set-Cookie"), std::vector<std::string>{"token=" + t + "; Path=/; Max-Age=3600"}) << c.what;
    // Only the latest token is checked. An earlier token has already been ended by the login that
    // followed it.
    EXPECT_EQ(validity(cookie(t)), kValid) << c.what;
    EXPECT_TRUE(seen.insert(t).second) << "a login handed out an earlier token again";
  }
}

// A user holds at most one session: a new login ends the old one, and logout ends the current one.
TEST_F(AuthTest, ASecondLoginEndsTheFirstSessionAndLogoutEndsTheSecond) {
  ASSERT_EQ(registerUser("erin", "pw-erin").status, 200);
  const std::string first = token(loginUser("erin", "pw-erin"));
  const std::string second = token(loginUser("erin", "pw-erin"));
  EXPECT_EQ(validity(cookie(first)), kInvalid);
  EXPECT_EQ(validity(cookie(second)), kValid);

  const HttpResponse out = service_->post("/api/auth/logout", "", cookie(second));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"message":"successful logout"})");
  // Logout clears the cookie by sending an empty value, still with Max-Age=3600.
  EXPECT_EQ(out.headerAll("Set-Cookie"), std::vector<std::string>{"token=; Path=/; Max-Age=3600"});
  // Logout stores the empty string in the token column, so no token is left for the user.
  EXPECT_EQ(sql_.value("select `token` from `user` where `username` = 'erin'"), "");
  EXPECT_EQ(validity(cookie(second)), kInvalid);

  // Both tokens have been ended by now, the first by the second login, the second by the logout.
  // Each is refused with 401 and no cookie.
  for (const std::string& stale : {second, first}) {
    const HttpResponse again = service_->post("/api/auth/logout", "", cookie(stale));
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body, R"({"error":"invalid token"})");
    EXPECT_TRUE(again.headerAll("Set-Cookie").empty());
  }
}

// Only the token cookie that comes first counts, across headers as well as within one header. An
// absent token cookie gives "missing token"; one that is present but empty or unknown gives
// "invalid token".
TEST_F(AuthTest, AMissingCookieDiffersFromAnEmptyOneAndTheFirstTokenCookieDecides) {
  const std::string good = login(*service_, "frank");
  struct Case {
    const char* what;
    Headers headers;
    std::string valid;        // the body of GET /api/auth/valid
    std::string logoutError;  // the 401 body of logout, empty when it would succeed
  } cases[] = {
      {"no cookie", {}, R"({"error":"missing token","valid":false})", R"({"error":"missing token"})"},
      {"another cookie only",
       {{"Cookie", "session=" + good}},
       R"({"error":"missing token","valid":false})",
       R"({"error":"missing token"})"},
      {"empty token", {{"Cookie", "token="}}, kInvalid, R"({"error":"invalid token"})"},
      {"unknown token", {{"Cookie", "token=" + std::string(32, 'a')}}, kInvalid, R"({"error":"invalid token"})"},
      {"broken escape", {{"Cookie", "token=%zz"}}, kInvalid, R"({"error":"invalid token"})"},
      {"empty, then good", {{"Cookie", "token=; token=" + good}}, kInvalid, R"({"error":"invalid token"})"},
      {"bad, then good", {{"Cookie", "token=bad; token=" + good}}, kInvalid, R"({"error":"invalid token"})"},
      {"bad, then good, in two headers",
       {{"Cookie", "token=bad"}, {"Cookie", "token=" + good}},
       kInvalid,
       R"({"error":"invalid token"})"},
      {"good, then bad, in two headers", {{"Cookie", "token=" + good}, {"Cookie", "token=bad"}}, kValid, ""},
      {"good, then bad", {{"Cookie", "other=1; token=" + good + "; token=bad"}}, kValid, ""},
      {"good, quoted", {{"Cookie", "token=\"" + good + "\""}}, kValid, ""},
  };
  // The cases with a valid cookie skip logout, so the session of good stays alive through the
  // loop.
  for (const Case& c : cases) {
    EXPECT_EQ(validity(c.headers), c.valid) << c.what;
    if (c.logoutError.empty()) continue;  // a logout here would end the session the later cases need
    const HttpResponse r = service_->post("/api/auth/logout", "", c.headers);
    EXPECT_EQ(r.status, 401) << c.what;
    EXPECT_EQ(r.body, c.logoutError) << c.what;
  }
  // None of the refused logouts above may have ended the session.
  EXPECT_EQ(validity(cookie(good)), kValid) << "no refused logout may end the session";
  // The first token cookie is good, so this logout succeeds even though a bad token follows it.
  EXPECT_EQ(service_->post("/api/auth/logout", "", {{"Cookie", "token=" + good + "; token=bad"}}).status, 200);
  EXPECT_EQ(validity(cookie(good)), kInvalid);
}

// Logins refused for an unknown user, a wrong password or an undecodable body set no cookie, and
// the session already open stays valid.
TEST_F(AuthTest, RefusedLoginsAnswerTheirErrorAndLeaveTheSessionAlone) {
  const std::string session = login(*service_, "grace", "pw-grace");
  struct Case {
    const char* what;
    Headers headers;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"unknown user", kForm, "username=nobody&password=pw-grace", 401, R"({"error":"no such user"})"},
      {"wrong password", kForm, "username=grace&password=pw-other", 401, R"({"error":"wrong password"})"},
      {"password in other letter case", kJson, R"({"username":"grace","password":"PW-GRACE"})", 401,
       R"({"error":"wrong password"})"},
      {"empty JSON body", kJson, "", 400, R"({"error":"missing arguments"})"},
      {"malformed JSON", kJson, R"({"username":"grace")", 400, R"({"error":"missing arguments"})"},
      {"JSON number for a text", kJson, R"({"username":"grace","password":5})", 400,
       R"({"error":"missing arguments"})"},
      {"JSON boolean for a text", kJson, R"({"username":true})", 400, R"({"error":"missing arguments"})"},
      {"broken escape in a form", kForm, "username=grace&password=%zz", 400, R"({"error":"missing arguments"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = service_->post("/api/auth/login", c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.answer) << c.what;
    // A refused login must neither hand out a new token nor end the old one.
    EXPECT_TRUE(r.headerAll("Set-Cookie").empty()) << c.what;
  }
  // Still valid after every refusal above.
  EXPECT_EQ(validity(cookie(session)), kValid);
}

// A successful registration writes one output line, name then user name, and stores a bcrypt
// digest. A second registration under the same name changes neither the table nor the output.
TEST_F(AuthTest, RegistrationWritesOneLineAndATakenNameChangesNothing) {
  const HttpResponse first = registerUser("dave", "pw-Q7dave", "Dave+Smith");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"message":"successful register"})");
  EXPECT_TRUE(first.headerAll("Set-Cookie").empty()) << "registration does not log in";
  // The form's "Dave+Smith" decodes to "Dave Smith". The line is checked between newlines, so it
  // must be the whole line.
  EXPECT_NE(service_->out().find("\nDave Smith dave\n"), std::string::npos) << service_->out();
  // Expects an empty token and a password column starting with the bcrypt prefix "$2a$12$" (cost
  // 12), 60 characters long.
  EXPECT_EQ(sql_.value("select concat(`name`, '|', `token`, '|', left(`password`, 7), '|', length(`password`)) "
                       "from `user` where `username` = 'dave'"),
            "Dave Smith||$2a$12$|60");

  const HttpResponse taken = registerUser("dave", "pw-Q7other", "Impostor");
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.body, R"({"error":"username taken"})");
  EXPECT_TRUE(taken.headerAll("Set-Cookie").empty());
  EXPECT_EQ(accounts("dave"), 1);
  EXPECT_EQ(service_->out().find("Impostor"), std::string::npos) << "a refused registration writes no line";
  EXPECT_EQ(loginUser("dave", "pw-Q7dave").status, 200) << "the first account is kept as it was";
  EXPECT_EQ(loginUser("dave", "pw-Q7other").status, 401);

  // No password, accepted or refused, may appear in either output stream.
  const std::string out = service_->out(), err = service_->err();
  for (const char* password : {"pw-Q7dave", "pw-Q7other"}) {
    EXPECT_EQ(out.find(password), std::string::npos) << password;
    EXPECT_EQ(err.find(password), std::string::npos) << password;
  }
}

TEST_F(AuthTest, RegistrationLineEscapesControlBytesFromTheClient) {
  // A name that would otherwise end the line and forge a request-log line,
  // and a user name that would colour the terminal.
  const std::string forged = "2026/01/01 - 00:00:00 | 200 |      1ms | 10.0.0.1 | POST \"/api/location/remove/1\"";
  // %0A is a newline, %1B%5B is ESC [, and %C2%9B is the UTF-8 form of the C1 control U+009B. The
  // forged log line follows the newline inside the name.
  ASSERT_EQ(service_
                ->form("/api/auth/register",
                       "name=Eve%0A" + queryEscaped(forged) + "&username=e%1B%5B31mve%C2%9B&password=pw")
                .status,
            200);
  const std::string out = service_->out();
  // The forged text must not start a line of its own.
  EXPECT_EQ(out.find("\n" + forged), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  // The whole line as escapeControls writes it: the newline, the ESC and both bytes of U+009B
  // appear as \xHH, and the printable rest is copied.
  EXPECT_NE(out.find("\nEve\\x0a" + forged + " e\\x1b[31mve\\xc2\\x9b\n"), std::string::npos) << out;
  // Only the log line is escaped. The stored user name keeps the raw bytes, so logging in with the
  // same escapes finds it.
  EXPECT_EQ(loginUser("e%1B%5B31mve%C2%9B", "pw").status, 200) << "the account itself keeps its name";
}

TEST_F(AuthTest, RepeatedFailedLoginsForOneNameAreRefusedForAWhile) {
  ASSERT_EQ(registerUser("oscar", "pw-right").status, 200);
  // Ten wrong passwords in a row reach the limit.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(loginUser("oscar", "pw-wrong" + std::to_string(i)).status, 401) << i;
  // Now even the right password waits, under every spelling of the name.
  for (const char* name : {"oscar", "OSCAR", "Oscar%20%20"}) {
    const HttpResponse refused = loginUser(name, "pw-right");
    EXPECT_EQ(refused.status, 429) << name;
    EXPECT_EQ(refused.body, R"({"error":"too many failed logins"})") << name;
    ASSERT_TRUE(refused.header("Retry-After")) << name;
    // Retry-After must be present and hold whole seconds between 1 and 300.
    const int wait = std::stoi(*refused.header("Retry-After"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 300);
    EXPECT_TRUE(refused.headerAll("Set-Cookie").empty());
  }
  // A name without an account is refused alike, so the refusal tells nothing.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(loginUser("nobody-here", "x").body, R"({"error":"no such user"})");
  EXPECT_EQ(loginUser("nobody-here", "x").status, 429);
  // Other names are not touched; a success clears the count of its name.
  ASSERT_EQ(registerUser("trent", "pw-trent").status, 200);
  // Nine failures, one short of the limit, then a success. If the success did not reset the count,
  // the second failure below would be the eleventh and would get 429.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(loginUser("trent", "pw-no").status, 401);
  EXPECT_EQ(loginUser("trent", "pw-trent").status, 200);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(loginUser("trent", "pw-no").status, 401) << "the count started again";
}

// bcrypt reads at most 72 bytes and stops at a NUL. Logins must still compare the bytes beyond,
// and registrations with such passwords are refused.
TEST_F(AuthTest, PasswordsBcryptWouldCutShortAreRefused) {
  const std::string limit(72, 'p');
  ASSERT_EQ(registerUser("heidi", limit).status, 200);
  EXPECT_EQ(loginUser("heidi", limit).status, 200);
  // A 73-byte password that shares its first 72 bytes must not log in.
  EXPECT_EQ(loginUser("heidi", limit + "x").body, R"({"error":"wrong password"})") << "byte 73 must count";

  ASSERT_EQ(registerUser("ivan", "ab").status, 200);
  // %00 is a NUL byte, so the password sent is "ab", NUL, "cd".
  EXPECT_EQ(loginUser("ivan", "ab%00cd").body, R"({"error":"wrong password"})") << "bytes after a NUL must count";

  struct Case {
    const char* username;
    Headers headers;
    std::string body;
  } refused[] = {
      {"judy", kForm, "username=judy&password=" + limit + "Z"},
      {"kim", kForm, "username=kim&password=ab%00cd"},
      {"leo", kJson, R"({"username":"leo","password":"ab\u0000cd"})"},
  };
  for (const Case& c : refused) {
    Headers headers = c.headers;
    // These two headers show that the error report masks credentials: the value written for each
    // is "*".
    headers.emplace_back("Cookie", "token=cookie-value-to-mask");
    headers.emplace_back("Authorization", "Basic credentials-to-mask");
    const HttpResponse r = service_->post("/api/auth/register", c.body, headers);
    // A refused registration answers 500 with an empty body and creates no row.
    EXPECT_EQ(r.status, 500) << c.username;
    EXPECT_EQ(r.body, "") << c.username;
    EXPECT_EQ(accounts(c.username), 0) << c.username;
  }
  const std::string err = service_->err();
  EXPECT_NE(err.find("Cookie: *\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("cookie-value-to-mask"), std::string::npos);
  EXPECT_EQ(err.find("credentials-to-mask"), std::string::npos);
  // The 72-byte part of the password is searched for, so no part of the password may be reported.
  EXPECT_EQ(err.find(limit), std::string::npos) << "the password must not be reported";
  EXPECT_EQ(service_->get("/api/auth/valid").status, 200) << "the service goes on serving";
}

TEST_F(AuthTest, SimultaneousRegistrationsOfOneNameLeaveOneAccount) {
  constexpr int kClients = 5;
  // All clients wait at the latch, so the five registrations reach the service together.
  std::latch start(kClients);
  std::vector<HttpResponse> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = registerUser("racer", "pw-racer" + std::to_string(i));
    });
  for (auto& t : clients) t.join();
  int registered = 0;
  for (const HttpResponse& r : answers) {
    if (r.status == 200) {
      ++registered;
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"username taken"})");
  }
  // Exactly one client succeeds; every other one gets "username taken".
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(accounts("racer"), 1);
}

TEST_F(AuthTest, TheUserTableHoldsOnlyDigestsOfTokens) {
  std::vector<std::string> tokens;
  for (const char* name : {"mallory", "niaj"}) tokens.push_back(login(*service_, name));
  // A second login for mallory, so tokens[0] is no longer stored.
  tokens.push_back(token(loginUser("mallory", "secret")));  // replaces mallory's first token
  for (const std::string& t : tokens) {
    EXPECT_EQ(sql_.number("select count(*) from `user` where `token` = '" + t + "'"), 0) << "token kept in clear";
    // The column holds the SHA-256 of the token in hexadecimal. tokens[0] has been replaced, so it
    // matches no row; each other token matches one.
    EXPECT_EQ(sql_.number("select count(*) from `user` where binary `token` = sha2('" + t + "', 256)"),
              t == tokens[0] ? 0 : 1);
  }
  // Every non-empty token column is 64 lower-case hexadecimal digits, the length of a SHA-256
  // digest.
  EXPECT_EQ(sql_.number("select count(*) from `user` where `token` <> '' and "
                        "binary `token` not regexp '^[0-9a-f]{64}$'"),
            0);
}

TEST_F(AuthTest, ChangesNeedATokenBeforeTheirArgumentsAreRead) {
  const std::string stale = login(*service_, "olivia");
  // The token is made stale by logging out, so it names no session.
  ASSERT_EQ(service_->post("/api/auth/logout", "", cookie(stale)).status, 200);
  const long long before = sql_.number("select count(*) from `location`");
  struct Case {
    const char* target;
    Headers headers;
    std::string error;
  } cases[] = {
      {"/api/location/add", {}, "missing token"},
      {"/api/location/modify/abc", {}, "missing token"},
      {"/api/location/remove/abc", {}, "missing token"},
      {"/api/location/add", {{"Cookie", "token="}}, "invalid token"},
      {"/api/location/add", cookie(stale), "invalid token"},
      {"/api/location/add", cookie("not-a-token"), "invalid token"},
  };
  for (const Case& c : cases) {
    Headers headers = c.headers;
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // "%zz" cannot be decoded. The 401 answer shows that the token is checked before the arguments
    // are read.
    const HttpResponse r = service_->post(c.target, "country=%zz", headers);
    EXPECT_EQ(r.status, 401) << c.target;
    EXPECT_EQ(r.body, errorBody(c.error)) << c.target;
  }
  // No refused request may add a location.
  EXPECT_EQ(sql_.number("select count(*) from `location`"), before);
}

// Its own database: the empty user name must not exist before it is registered.
TEST(AuthEmptyAccount, EmptyNameUserNameAndPasswordRegisterAndLogIn) {
  // A fresh database, so the empty user name has no account yet at the first login.
  const std::string database = freshDatabase("auth_empty");
  Service service({.database = database});
  // With no body at all, both fields bind as empty texts, so the lookup is for the empty user
  // name.
  EXPECT_EQ(service.post("/api/auth/login").body, R"({"error":"no such user"})") << "no fields: two empty texts";

  const HttpResponse r = service.form("/api/auth/register", "name=&username=&password=");
  EXPECT_EQ(r.status, 200) << r.body;
  // The name and the user name are both empty, so the line is one blank between two newlines.
  EXPECT_NE(service.out().find("\n \n"), std::string::npos)
      << "the line is the empty name, a blank, the empty user name";
  // Both an empty body and an empty JSON object bind empty texts, and both log into the empty
  // account.
  for (const auto& [body, headers] : std::vector<std::pair<std::string, Headers>>{{"", {}}, {"{}", kJson}}) {
    const HttpResponse in = service.post("/api/auth/login", body, headers);
    EXPECT_EQ(in.status, 200) << body << ": " << in.body;
  }
  // One row: the empty registration.
  EXPECT_EQ(Sql(database).number("select count(*) from `user`"), 1);
}

}  // namespace
