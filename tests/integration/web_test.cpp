// The console's files beside the API, and the refusal of changes that a
// browser sends from another site.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "league.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

// A directory to serve, and beside it things that must never be served: a
// sibling whose name starts like the directory's, and links leading out.
class WebDir {
 public:
  // The pid in the base name keeps parallel suites apart, and remove_all clears what an earlier
  // process with the same pid left. The served root is base/web. web-sibling shares the prefix
  // "web", so a bare prefix check on paths would reach it. secret.txt lies one level above the
  // root.
  WebDir() : base_(fs::temp_directory_path() / ("league-web-" + std::to_string(::getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(root() / "sub");
    fs::create_directories(base_ / "web-sibling");
    write("index.html", "<!doctype html><title>console</title>");
    write("app.js", "export const answer = 42;\n");
    write("style.css", "body { margin: 0 }\n");
    write("sub/page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write("a b.txt", "spaced");
    write(".hidden", "hidden");
    std::ofstream(base_ / "web-sibling" / "secret.txt") << "sibling secret";
    std::ofstream(base_ / "secret.txt") << "parent secret";
    // escape and outside point out of the tree by absolute paths, and sib climbs to the sibling by
    // a relative one. inner.js points inside the root, and the first test expects it to be served.
    fs::create_symlink("/etc/passwd", root() / "escape");
    fs::create_directory_symlink("/etc", root() / "outside");
    fs::create_directory_symlink("../web-sibling", root() / "sib");
    fs::create_symlink("app.js", root() / "inner.js");
  }
  // remove_all removes the links themselves, not what they point to.
  ~WebDir() { fs::remove_all(base_); }
  fs::path root() const { return base_ / "web"; }
  // Binary mode writes the text byte for byte, replacing any earlier file. The tests use it to
  // change files under the running service.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(root() / name, std::ios::binary) << text;
  }

 private:
  fs::path base_;
};

// One service for the whole suite, with LEAGUE_WEB_DIR at the served root, and a session for
// "webmaster" in token_.
class Web : public LeagueSuite {
 protected:
  // The directory must exist before the service starts: a start-up with a directory that cannot be
  // served ends with status 2, as the last test checks.
  static void SetUpTestSuite() {
    web_ = new WebDir;
    database_ = freshDatabase("web");
    service_ = std::make_unique<Service>(
        Service::Options{.database = database_, .env = {{"LEAGUE_WEB_DIR", web_->root().string()}}});
    token_ = login(*service_, "webmaster");
  }
  // The base teardown stops the service first, so the directory never disappears under a running
  // service.
  static void TearDownTestSuite() {
    LeagueSuite::TearDownTestSuite();
    delete web_;
  }
  // request() tells its parser to skip the body for HEAD, so the answer is read from its headers
  // alone.
  static HttpResponse head(const std::string& target) { return request(service_->port(), "HEAD", target); }
  // The suite owns this pointer; TearDownTestSuite deletes it.
  static inline WebDir* web_;
};

// "/" stands for index.html, an encoded slash still reaches sub/page.svg, %20 is decoded, and the
// query string plays no part in the lookup.
TEST_F(Web, FilesInsideTheDirectoryAreServedWithTheirType) {
  struct Case {
    const char* target;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>console</title>"},
      {"/index.html", "text/html; charset=utf-8", "<!doctype html><title>console</title>"},
      {"/app.js", "text/javascript; charset=utf-8", "export const answer = 42;\n"},
      {"/inner.js", "text/javascript; charset=utf-8", "export const answer = 42;\n"},
      {"/style.css", "text/css; charset=utf-8", "body { margin: 0 }\n"},
      {"/sub/page.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/sub%2Fpage.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/a%20b.txt?v=2", "text/plain; charset=utf-8", "spaced"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r.header("Cache-Control"), "no-cache") << c.target;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.target;
    EXPECT_TRUE(r.header("ETag")) << c.target;
    EXPECT_TRUE(r.header("Last-Modified")) << c.target;
  }
  // 26 is the byte length of app.js's text, counting the final newline. HEAD sends the same length
  // and tag as GET, with no body.
  const HttpResponse headOnly = head("/app.js");
  EXPECT_EQ(headOnly.status, 200);
  EXPECT_EQ(headOnly.body, "");
  EXPECT_EQ(headOnly.header("Content-Length"), "26");
  EXPECT_EQ(headOnly.header("ETag"), get("/app.js").header("ETag"));
}

// Every target gets the same plain 404. They include parent steps (raw, percent-encoded and with
// backslashes), links out of the tree, a dot file, a directory with or without a slash, doubled
// slashes, an encoded NUL, "./" and an absolute-form target.
TEST_F(Web, NothingOutsideTheDirectoryIsReachable) {
  for (const char* target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/..%2f..%2fsecret.txt", "/sub/%2e%2e/%2e%2e/secret.txt",
        "/..%2fweb-sibling/secret.txt", "/escape", "/outside/passwd", "/sib/secret.txt", "/.hidden", "/sub/", "/sub",
        "//app.js", "/sub//page.svg", "/app.js%00.png", "/app.js/", "/nope.html", "/%5c..%5csecret.txt", "/./app.js",
        "http://elsewhere/../secret.txt"}) {
    const HttpResponse r = get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found") << target;
  }
  // The API keeps its own answers: its paths are never files.
  web_->write("api", "not the API");
  EXPECT_EQ(get("/api").status, 404);
  EXPECT_EQ(get("/api/nope").body, "404 page not found");
  EXPECT_EQ(get("/api/endpoints").json().as_array().size(), 30u);
  // The listing answers GET, yet HEAD on it is 404: API routes answer only their own methods.
  EXPECT_EQ(head("/api/endpoints").status, 404);
  EXPECT_EQ(service_->post("/index.html").status, 404) << "files are read, never posted to";
}

// The nine cases cover a tag matched exactly, in its weak form, in a list or by "*"; a date at or
// before the file's last change; a non-matching tag winning over a matching date; and an
// unparseable date being ignored. Every answer carries the same ETag.
TEST_F(Web, ConditionalRequestsAreAnswered304) {
  const HttpResponse first = get("/style.css");
  const std::string tag = *first.header("ETag"), modified = *first.header("Last-Modified");
  struct Case {
    std::string what;
    Headers headers;
    int status;
  } cases[] = {
      {"same tag", {{"If-None-Match", tag}}, 304},
      {"weak form of the tag", {{"If-None-Match", "W/" + tag}}, 304},
      {"one of several tags", {{"If-None-Match", "\"other\", " + tag}}, 304},
      {"any tag", {{"If-None-Match", "*"}}, 304},
      {"another tag", {{"If-None-Match", "\"other\""}}, 200},
      {"not modified since", {{"If-Modified-Since", modified}}, 304},
      {"modified since", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
      {"a tag decides over a date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
      {"a date that is no date", {{"If-Modified-Since", "yesterday"}}, 200},
  };
  for (const Case& c : cases) {
    const HttpResponse r = service_->get("/style.css", c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.status == 304 ? "" : "body { margin: 0 }\n") << c.what;
    EXPECT_EQ(r.header("ETag"), tag) << c.what;
  }
  // A changed file is a new version.
  web_->write("style.css", "body { margin: 1px }\n");
  const HttpResponse changed = service_->get("/style.css", {{"If-None-Match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "body { margin: 1px }\n");
  EXPECT_NE(changed.header("ETag"), tag);
}

// clearLeague empties the tables, so the final row count sees only this test's adds.
TEST_F(Web, ChangesABrowserSendsFromAnotherSiteAreRefused) {
  clearLeague();
  const std::string own = "http://127.0.0.1:" + std::to_string(service_->port());
  struct Case {
    std::string what;
    Headers headers;
    bool refused;
  } cases[] = {
      {"marked cross-site", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"foreign origin", {{"Origin", "http://evil.example"}}, true},
      {"own host, other port", {{"Origin", "http://127.0.0.1:1"}}, true},
      {"own host and port, other scheme", {{"Origin", "https://127.0.0.1:" + std::to_string(service_->port())}}, true},
      {"opaque origin", {{"Origin", "null"}}, true},
      {"cross-site with the own origin", {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"forwarded host of another proxy client",
       {{"Origin", "https://league.example"}, {"X-Forwarded-Host", "other.example"}, {"X-Forwarded-Proto", "https"}},
       true},
      {"neither header", {}, false},
      {"own origin", {{"Origin", own}}, false},
      {"own origin, letter case aside", {{"Origin", "HTTP://127.0.0.1:" + std::to_string(service_->port())}}, false},
      {"same origin", {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {"same site", {{"Sec-Fetch-Site", "same-site"}}, false},
      {"typed by the user", {{"Sec-Fetch-Site", "none"}}, false},
      {"behind the local proxy",
       {{"Origin", "https://league.example"}, {"X-Forwarded-Host", "league.example"}, {"X-Forwarded-Proto", "https"}},
       false},
  };
  // Used as the city, so each accepted add differs from the last. At the end it must equal the
  // Crossland row count, proving that refused adds wrote nothing.
  int allowed = 0;
  for (const Case& c : cases) {
    // Each case carries the session cookie, so a refusal comes from the origin checks and not from
    // a missing login.
    Headers headers = cookie(token_);
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    const HttpResponse r =
        service_->form("/api/location/add", "country=Crossland&city=" + std::to_string(allowed), headers);
    if (c.refused) {
      EXPECT_EQ(r.status, 403) << c.what;
      EXPECT_EQ(r.body, R"({"error":"cross-site request refused"})") << c.what;
      EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.what;
    } else {
      EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
      ++allowed;
    }
  }
  EXPECT_EQ(sql_.number("select count(*) from `location` where `country` = 'Crossland'"), allowed);

  // A login from another site sets no cookie; reading from anywhere stays open.
  const HttpResponse login =
      service_->form("/api/auth/login", "username=webmaster&password=secret", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(login.status, 403);
  // A refused login must not set a cookie either.
  EXPECT_TRUE(login.headerAll("Set-Cookie").empty());
  EXPECT_EQ(service_->get("/api/location/get", {{"Sec-Fetch-Site", "cross-site"}}).status, 200);
  // Refused from the header block alone: a body announced but never sent is not awaited.
  const RawAnswer early = rawSend(service_->port(),
                                  "POST /api/location/add HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n"
                                  "Cookie: token=" +
                                      token_ + "\r\nContent-Length: 60000000\r\n\r\n");
  // rfind from position 0 tests only whether the answer begins with this status line.
  EXPECT_EQ(early.bytes.rfind("HTTP/1.1 403 ", 0), 0u) << early.bytes;
  EXPECT_TRUE(early.closed);
}

// Without LEAGUE_WEB_DIR, even "/" gets the plain 404.
TEST(WebOff, WithoutTheDirectoryNothingButTheApiIsServed) {
  Service service({.database = freshDatabase("weboff")});
  for (const char* target : {"/", "/index.html", "/web/index.html"}) {
    const HttpResponse r = service.get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found") << target;
    EXPECT_EQ(r.header("Content-Type"), "text/plain") << target;
  }
}

// runService waits for the process to exit instead of for serving. The error names the directory
// and the system's message.
TEST(WebOff, ADirectoryThatCannotBeServedEndsStartUp) {
  const RunResult r = runService({"-mysql_addr=" + DbServer::address(), "-mysql_dbname=" + freshDatabase("webbad"),
                                  "-api_addr=127.0.0.1:" + std::to_string(freePort())},
                                 {{"LEAGUE_WEB_DIR", "/nonexistent/web"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("web directory /nonexistent/web: No such file or directory"), std::string::npos) << r.err;
}

}  // namespace
