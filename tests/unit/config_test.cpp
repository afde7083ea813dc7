/*
 * Tests the settings loader, which reads a command line with an environment fallback into a Config
 * record, writes a usage text, prints a masked copy of the record, quotes values in messages, and
 * offers a once-only process-wide GetConfig. Most cases are tables fed into value-parameterised
 * suites, and each row's name becomes its test name. The pure parse entry point is driven through
 * run with a lookup over an in-memory map, so those cases never touch the real environment. Only
 * ConfigProcess sets real variables, and it does so inside child processes. Expected records start
 * from defaults, get each case's change applied, and are compared field by field by expectSame.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using config::Config;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// Written out by hand, not built from the code under test, so that a change
// to a default, a usage text, the order or the quoting shows up here.
const std::string kUsage =
    "Usage of league:\n"
    "  -api_addr=\":8080\": api address\n"
    "  -mysql_addr=\"127.0.0.1:3306\": mysql address\n"
    "  -mysql_allow_native_passwords=true: mysql allow native passwords\n"
    "  -mysql_dbname=\"app\": mysql database name\n"
    "  -mysql_net=\"tcp\": mysql network type\n"
    "  -mysql_passwd=\"\": mysql password\n"
    "  -mysql_user=\"root\": mysql username\n";

// Every environment name the settings read, in the upper-case form the cases expect.
// ConfigProcess::init clears each of these before setting a case's own variables, so a value left
// in the test runner's environment cannot reach a child.
const char* const kVariables[] = {"MYSQL_USER", "MYSQL_PASSWD", "MYSQL_ADDR",
                                  "MYSQL_NET",  "MYSQL_DBNAME", "MYSQL_ALLOW_NATIVE_PASSWORDS",
                                  "API_ADDR"};

// The record parse must give when no source sets anything. It has to agree with kUsage, where a
// true boolean prints bare and a text default prints quoted, including the empty password.
Config defaults() {
  Config c;
  c.MySQL.User = "root";
  c.MySQL.Passwd = "";
  c.MySQL.Net = "tcp";
  c.MySQL.Addr = "127.0.0.1:3306";
  c.MySQL.DBName = "app";
  c.MySQL.AllowNativePasswords = true;
  c.API.Addr = ":8080";
  return c;
}

// Compares each field on its own rather than through an equality operator, so a failure names the
// field that differs. A field added to Config is not checked until it is added here.
void expectSame(const Config& want, const Config& got) {
  EXPECT_EQ(want.MySQL.User, got.MySQL.User);
  EXPECT_EQ(want.MySQL.Passwd, got.MySQL.Passwd);
  EXPECT_EQ(want.MySQL.Net, got.MySQL.Net);
  EXPECT_EQ(want.MySQL.Addr, got.MySQL.Addr);
  EXPECT_EQ(want.MySQL.DBName, got.MySQL.DBName);
  EXPECT_EQ(want.MySQL.AllowNativePasswords, got.MySQL.AllowNativePasswords);
  EXPECT_EQ(want.API.Addr, got.API.Addr);
}

// Calls the pure parser under the program name used in kUsage, with a lookup that reads only env.
// An absent name gives nullopt, so a missing variable differs from one set to empty, and the
// EmptyEnvironment cases rely on that difference. The lambda captures env by reference, so env
// must outlive the call.
config::ParseOutcome run(const Args& args, const Env& env) {
  return config::parse("league", args, [&env](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

// ---------------------------------------------------------------------------
// Settings that parse: the resulting record against the defaults plus a change.

struct Accepted {
  std::string name;
  Args args;
  Env env;
  // Applied to a copy of defaults() to build the expected record. A case that expects the defaults
  // unchanged passes the no-op none.
  std::function<void(Config&)> change;
};

// Makes gtest print a failing parameter by its case name instead of dumping the struct's bytes.
// The later PrintTo overloads do the same for their own case types.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

std::vector<Accepted> acceptedCases() {
  const auto none = [](Config&) {};
  // Precedence is decided per setting: a command-line value wins, otherwise a set environment
  // variable, otherwise the default. An empty environment value counts as set for text but reads
  // as true for the boolean. Lower-case or mixed-case environment names are ignored. A bare
  // boolean flag takes no next argument. So in BareBooleanLeavesNextArgumentAndStops the word
  // false is a non-option that ends parsing, -mysql_user=bob is never read, and the user comes
  // from the environment.
  std::vector<Accepted> cases = {
      {"NothingGivenKeepsDefaults", {}, {}, none},
      {"CommandLineBeatsEnvironment",
       {"-api_addr=:9000"},
       {{"API_ADDR", ":7000"}},
       [](Config& c) { c.API.Addr = ":9000"; }},
      {"EnvironmentAlone", {}, {{"API_ADDR", ":7000"}}, [](Config& c) { c.API.Addr = ":7000"; }},
      {"EmptyEnvironmentBooleanIsTrue", {}, {{"MYSQL_ALLOW_NATIVE_PASSWORDS", ""}}, none},
      {"EmptyEnvironmentTextIsKept", {}, {{"MYSQL_USER", ""}}, [](Config& c) { c.MySQL.User = ""; }},
      {"EnvironmentNamesAreUpperCaseOnly",
       {},
       {{"mysql_user", "lower"}, {"Mysql_User", "mixed"}, {"api_addr", ":1"}},
       none},
      {"EnvironmentIgnoredForBooleanGivenOnCommandLine",
       {"-mysql_allow_native_passwords=true"},
       {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}},
       none},
      {"BareBooleanLeavesNextArgumentAndStops",
       {"-mysql_allow_native_passwords", "false", "-mysql_user=bob"},
       {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "false"}, {"MYSQL_USER", "fromenv"}},
       [](Config& c) { c.MySQL.User = "fromenv"; }},
      {"TextTakesNextArgumentBeginningWithDash", {"-mysql_user", "-x"}, {}, [](Config& c) { c.MySQL.User = "-x"; }},
      {"TextTakesNextArgumentThatLooksLikeHelp", {"-mysql_user", "-h"}, {}, [](Config& c) { c.MySQL.User = "-h"; }},
      {"TextTakesNextArgumentThatLooksLikeEndOfOptions",
       {"--mysql_passwd", "--", "-mysql_net=x"},
       {},
       [](Config& c) {
         // The -- is consumed as the value of --mysql_passwd, not read as the end of options, so
         // the -mysql_net=x after it is still parsed.
         c.MySQL.Passwd = "--";
         c.MySQL.Net = "x";
       }},
      {"TextTakesEmptyNextArgument", {"-mysql_user", ""}, {}, [](Config& c) { c.MySQL.User = ""; }},
      {"JoinedEmptyTextBeatsEnvironment",
       {"-mysql_user="},
       {{"MYSQL_USER", "fromenv"}},
       [](Config& c) { c.MySQL.User = ""; }},
      {"JoinedValueKeepsLaterEquals", {"-mysql_passwd=a=b="}, {}, [](Config& c) { c.MySQL.Passwd = "a=b="; }},
      {"DoubleDashForms",
       {"--mysql_dbname", "league", "--mysql_net=unix"},
       {},
       [](Config& c) {
         // One or two leading dashes are both accepted, with the value either joined by = or given
         // as the next argument.
         c.MySQL.DBName = "league";
         c.MySQL.Net = "unix";
       }},
      {"LastTextValueWins",
       {"-mysql_user=a", "--mysql_user", "b", "-mysql_user=c"},
       {},
       [](Config& c) { c.MySQL.User = "c"; }},
      {"LastBooleanValueWinsBare", {"-mysql_allow_native_passwords=false", "-mysql_allow_native_passwords"}, {}, none},
      {"LastBooleanValueWinsJoined",
       {"--mysql_allow_native_passwords", "-mysql_allow_native_passwords=0"},
       {},
       [](Config& c) { c.MySQL.AllowNativePasswords = false; }},
      {"EverySettingFromCommandLine",
       {"-mysql_user=u", "-mysql_passwd", "p", "--mysql_addr=db:3307", "-mysql_net", "unix", "-mysql_dbname=d",
        "-mysql_allow_native_passwords=F", "-api_addr", "localhost:1"},
       {},
       [](Config& c) {
         // Fields are assigned in aggregate order: User, Passwd, Net, Addr, DBName,
         // AllowNativePasswords. The F spelling on the command line gives false.
         c.MySQL = {"u", "p", "unix", "db:3307", "d", false};
         c.API.Addr = "localhost:1";
       }},
      {"EverySettingFromEnvironment",
       {},
       {{"MYSQL_USER", "u"},
        {"MYSQL_PASSWD", "p"},
        {"MYSQL_ADDR", "db:3307"},
        {"MYSQL_NET", "unix"},
        {"MYSQL_DBNAME", "d"},
        {"MYSQL_ALLOW_NATIVE_PASSWORDS", "false"},
        {"API_ADDR", "localhost:1"}},
       [](Config& c) {
         // This expects the same record as the command-line case, so each setting can come equally
         // from either source.
         c.MySQL = {"u", "p", "unix", "db:3307", "d", false};
         c.API.Addr = "localhost:1";
       }},
      {"SourcesMixPerSetting",
       {"-mysql_user=cli"},
       {{"MYSQL_USER", "env"}, {"MYSQL_DBNAME", "envdb"}},
       [](Config& c) {
         // MYSQL_USER loses to the command line, while MYSQL_DBNAME is not given there and is
         // still taken from the environment.
         c.MySQL.User = "cli";
         c.MySQL.DBName = "envdb";
       }},
      {"DoubleDashAloneStopsAtStart", {"--", "-mysql_user=bob"}, {}, none},
      {"DoubleDashAloneStopsLater", {"-mysql_user=a", "--", "-port=1"}, {}, [](Config& c) { c.MySQL.User = "a"; }},
      {"SingleDashAloneStops", {"-", "-port=1"}, {}, none},
      {"EmptyArgumentStops", {"-mysql_dbname=x", "", "-port=1"}, {}, [](Config& c) { c.MySQL.DBName = "x"; }},
      {"NonOptionStops", {"serve", "-port=1", "---x"}, {}, none},
      {"TestNameStops", {"-test.v", "-port=1"}, {}, none},
      {"TestNameWithValueStops",
       {"-mysql_user=a", "--test.run=X", "-mysql_user=b"},
       {},
       [](Config& c) { c.MySQL.User = "a"; }},
      {"StoppedCommandLineStillFallsBackToEnvironment",
       {"-test.v", "-api_addr=:1"},
       {{"API_ADDR", ":2"}},
       [](Config& c) { c.API.Addr = ":2"; }},
  };
  // Every accepted spelling, from both sources. A false spelling is checked
  // against the default true; a true one against a false from the environment,
  // which the command line must override.
  for (const char* spelling : {"0", "f", "F", "FALSE", "false", "False"}) {
    // The default is true, so a false spelling that failed to apply would leave true and fail the
    // case.
    cases.push_back({std::string("CommandLineFalse_") + spelling,
                     {std::string("-mysql_allow_native_passwords=") + spelling},
                     {},
                     [](Config& c) { c.MySQL.AllowNativePasswords = false; }});
    // The same false spellings must also be accepted from the environment alone, with an empty
    // command line.
    cases.push_back(
        {std::string("EnvironmentFalse_") + spelling, {}, {{"MYSQL_ALLOW_NATIVE_PASSWORDS", spelling}}, [](Config& c) {
           c.MySQL.AllowNativePasswords = false;
         }});
  }
  for (const char* spelling : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The environment sets false here, so the unchanged defaults are expected only if the
    // command-line true overrides it.
    cases.push_back({std::string("CommandLineTrue_") + spelling,
                     {std::string("--mysql_allow_native_passwords=") + spelling},
                     {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "false"}},
                     none});
    // The -mysql_user=x argument makes the command line non-empty, which shows that the
    // environment boolean is still read when other flags are given.
    cases.push_back({std::string("EnvironmentTrue_") + spelling,
                     {"-mysql_user=x"},
                     {{"MYSQL_ALLOW_NATIVE_PASSWORDS", spelling}},
                     [](Config& c) { c.MySQL.User = "x"; }});
  }
  return cases;
}

class ConfigAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(ConfigAccepted, GivesRecord) {
  const Accepted& c = GetParam();
  const config::ParseOutcome outcome = run(c.args, c.env);
  // The diagnostics are streamed into the failure message, so an unexpectedly rejected case shows
  // why.
  ASSERT_TRUE(outcome.config.has_value()) << outcome.diagnostics;
  // An accepted parse must write nothing at all, not even usage.
  EXPECT_EQ(outcome.diagnostics, "");
  Config want = defaults();
  c.change(want);
  expectSame(want, *outcome.config);
}

// The last argument names each instance after its case name. Names must therefore be unique and
// made only of letters, digits and underscores, which is why the spelling loops append only
// alphanumeric spellings.
INSTANTIATE_TEST_SUITE_P(Config, ConfigAccepted, testing::ValuesIn(acceptedCases()),
                         [](const testing::TestParamInfo<Accepted>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Settings that do not parse, and requests for help: exactly what reaches
// standard error.

struct Rejected {
  std::string name;
  Args args;
  Env env;
  // The full text expected on standard error: one message line followed by the usage, or the usage
  // alone for a help request.
  std::string diagnostics;
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

// The environment error names the setting in its lower-case flag form, not as
// MYSQL_ALLOW_NATIVE_PASSWORDS, and ends like the command-line boolean errors.
const std::string kBadEnvNo =
    "invalid boolean value \"no\" for environment variable mysql_allow_native_passwords: "
    "parse error\n" +
    kUsage;

// The first failure ends parsing, and command-line failures are reported before any environment
// value is read. Help gives the usage alone, even after good settings, with a value, or with a bad
// environment. Flag names are case sensitive. Messages must match byte for byte, including the two
// spaces after for in command-line boolean errors. The bad value is shown through quote, so
// BadBooleanIsQuoted expects escaped quotes, backslash and newline. An environment boolean is
// still checked after parsing stops at -test.v.
std::vector<Rejected> rejectedCases() {
  return {
      {"UnknownSetting", {"-port=1"}, {}, "flag provided but not defined: -port\n" + kUsage},
      {"UnknownSettingWithSeparateValue", {"--port", "1"}, {}, "flag provided but not defined: -port\n" + kUsage},
      {"UnknownSettingAfterGoodOnes",
       {"-mysql_user=a", "-mysql_usr=b"},
       {},
       "flag provided but not defined: -mysql_usr\n" + kUsage},
      {"SettingNamesAreCaseSensitive", {"-MYSQL_USER=x"}, {}, "flag provided but not defined: -MYSQL_USER\n" + kUsage},
      {"NearTestNameIsNotSpecial", {"-test=1"}, {}, "flag provided but not defined: -test\n" + kUsage},
      {"FirstFailureWins", {"-port=1", "-h", "---x"}, {}, "flag provided but not defined: -port\n" + kUsage},
      {"CommandLineFailureBeforeEnvironment",
       {"-port=1"},
       {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}},
       "flag provided but not defined: -port\n" + kUsage},
      {"ThreeDashes", {"---x"}, {}, "bad flag syntax: ---x\n" + kUsage},
      {"ThreeDashesAlone", {"---"}, {}, "bad flag syntax: ---\n" + kUsage},
      {"DashEquals", {"-=x"}, {}, "bad flag syntax: -=x\n" + kUsage},
      {"DoubleDashEquals", {"--=x"}, {}, "bad flag syntax: --=x\n" + kUsage},
      {"MissingTextValue", {"-mysql_user"}, {}, "flag needs an argument: -mysql_user\n" + kUsage},
      {"MissingTextValueDoubleDash",
       {"-mysql_net=unix", "--api_addr"},
       {},
       "flag needs an argument: -api_addr\n" + kUsage},
      {"BadBooleanOnCommandLine",
       {"-mysql_allow_native_passwords=yes"},
       {},
       "invalid boolean value \"yes\" for  -mysql_allow_native_passwords: parse error\n" + kUsage},
      {"EmptyJoinedBooleanOnCommandLine",
       {"--mysql_allow_native_passwords="},
       {},
       "invalid boolean value \"\" for  -mysql_allow_native_passwords: parse error\n" + kUsage},
      {"BadBooleanIsQuoted",
       {"-mysql_allow_native_passwords=\"on\"\\\n"},
       {},
       "invalid boolean value \"\\\"on\\\"\\\\\\n\" for  -mysql_allow_native_passwords: parse "
       "error\n" +
           kUsage},
      {"BadBooleanInEnvironment", {}, {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}}, kBadEnvNo},
      {"BadBooleanInEnvironmentAfterStop",
       {"-test.v", "-mysql_allow_native_passwords"},
       {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}},
       kBadEnvNo},
      {"BooleanSpellingIsExact",
       {},
       {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "tRUE"}},
       "invalid boolean value \"tRUE\" for environment variable mysql_allow_native_passwords: "
       "parse error\n" +
           kUsage},
      {"HelpShort", {"-h"}, {}, kUsage},
      {"HelpLong", {"-help"}, {}, kUsage},
      {"HelpShortDoubleDash", {"--h"}, {}, kUsage},
      {"HelpLongDoubleDash", {"--help"}, {}, kUsage},
      {"HelpAfterGoodSettings", {"-mysql_user=a", "-help"}, {}, kUsage},
      {"HelpWithValue", {"-h=1"}, {}, kUsage},
      {"HelpBeforeBadEnvironment", {"-h"}, {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}}, kUsage},
  };
}

class ConfigRejected : public testing::TestWithParam<Rejected> {};

TEST_P(ConfigRejected, WritesDiagnostics) {
  const Rejected& c = GetParam();
  const config::ParseOutcome outcome = run(c.args, c.env);
  // A rejected parse, help requests included, yields no record.
  EXPECT_FALSE(outcome.config.has_value());
  EXPECT_EQ(outcome.diagnostics, c.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigRejected, testing::ValuesIn(rejectedCases()),
                         [](const testing::TestParamInfo<Rejected>& p) { return p.param.name; });

// usage writes the name it is given verbatim, a full path included, and only the first line
// depends on that name.
TEST(ConfigUsage, ListsSettingsInNameOrderUnderTheProgramName) {
  EXPECT_EQ(config::usage("league"), kUsage);
  const std::string path = "/opt/league/bin/league";
  EXPECT_EQ(config::usage(path),
            "Usage of /opt/league/bin/league:\n" + kUsage.substr(std::string("Usage of league:\n").size()));
}

// ---------------------------------------------------------------------------
// The printout.

struct Printed {
  std::string name;
  std::function<void(Config&)> change;
  // The exact printout expected after change is applied to the defaults.
  std::string text;
};

void PrintTo(const Printed& c, std::ostream* os) { *os << c.name; }

// The printout lists Addr before Net and labels the database DBname. User, Addr and Net take a
// space and a tab after the colon, Passwd and DBname only a space, and the API Addr only a tab.
// Each byte of the password becomes one asterisk, so an empty password prints nothing after its
// label. Values are written raw, without quoting.
std::vector<Printed> printedCases() {
  return {
      {"Defaults", [](Config&) {},
       "Config{\n\tMySQL{\n\t\tUser: \troot\n\t\tPasswd: \n\t\tAddr: \t127.0.0.1:3306\n"
       "\t\tNet: \ttcp\n\t\tDBname: app\n\t}\n\tAPI{\n\t\tAddr:\t:8080\n\t}\n}\n"},
      {"FourBytePasswordAndFieldOrder",
       [](Config& c) {
         // Every field differs from the defaults, so a value printed under the wrong label would
         // show. The four-byte password gives four asterisks.
         c.MySQL = {"u", "abcd", "unix", "/run/mysqld.sock", "d", false};
         c.API.Addr = "localhost:1";
       },
       "Config{\n\tMySQL{\n\t\tUser: \tu\n\t\tPasswd: ****\n\t\tAddr: \t/run/mysqld.sock\n"
       "\t\tNet: \tunix\n\t\tDBname: d\n\t}\n\tAPI{\n\t\tAddr:\tlocalhost:1\n\t}\n}\n"},
      // "ä" takes two bytes: eight letters, nine bytes.
      {"PasswordMaskedPerByte", [](Config& c) { c.MySQL.Passwd = "p\xc3\xa4sswort"; },
       "Config{\n\tMySQL{\n\t\tUser: \troot\n\t\tPasswd: *********\n\t\tAddr: \t127.0.0.1:3306\n"
       "\t\tNet: \ttcp\n\t\tDBname: app\n\t}\n\tAPI{\n\t\tAddr:\t:8080\n\t}\n}\n"},
      {"ValuesAreWrittenUnquoted",
       [](Config& c) {
         // Quotes inside a value are printed as they are, and empty values leave nothing after
         // their label.
         c.MySQL.User = "a \"b\"";
         c.MySQL.DBName = "";
         c.API.Addr = "";
       },
       "Config{\n\tMySQL{\n\t\tUser: \ta \"b\"\n\t\tPasswd: \n\t\tAddr: \t127.0.0.1:3306\n"
       "\t\tNet: \ttcp\n\t\tDBname: \n\t}\n\tAPI{\n\t\tAddr:\t\n\t}\n}\n"},
  };
}

class ConfigPrintout : public testing::TestWithParam<Printed> {};

TEST_P(ConfigPrintout, IsExact) {
  Config c = defaults();
  GetParam().change(c);
  EXPECT_EQ(c.printout(), GetParam().text);
}

TEST_P(ConfigPrintout, PrintWritesItAndReturnsTheRecord) {
  Config c = defaults();
  GetParam().change(c);
  testing::internal::CaptureStdout();
  // CaptureStdout must start before Print writes, and GetCapturedStdout collects exactly what
  // Print wrote to standard output.
  const Config returned = c.Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().text);
  expectSame(c, returned);
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigPrintout, testing::ValuesIn(printedCases()),
                         [](const testing::TestParamInfo<Printed>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Quoting of values in messages.

struct Quoted {
  std::string name;
  std::string input;
  std::string output;
};

void PrintTo(const Quoted& c, std::ostream* os) { *os << c.name; }

class ConfigQuote : public testing::TestWithParam<Quoted> {};

TEST_P(ConfigQuote, MatchesGoPercentQ) { EXPECT_EQ(config::quote(GetParam().input), GetParam().output); }

// After an invalid byte, scanning resumes at the next byte. So TruncatedBeforeGoodRune expects two
// escaped bytes followed by the valid sequence kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigQuote,
    testing::Values(
        Quoted{"Empty", "", R"("")"}, Quoted{"PlainAscii", "no way", R"("no way")"},
        Quoted{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"}, Quoted{"SingleQuoteStays", "it's", R"("it's")"},
        Quoted{"NamedControls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        Quoted{"OtherControlsAsHex", std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
        Quoted{"PrintableUtf8Stays", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80",
               "\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\""},
        Quoted{"EncodedReplacementCharacterStays", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        Quoted{"C1ControlAsU", "\xc2\x85", R"("\u0085")"}, Quoted{"NoBreakSpaceAsU", "\xc2\xa0", R"("\u00a0")"},
        Quoted{"SoftHyphenAsU", "\xc2\xad", R"("\u00ad")"}, Quoted{"ZeroWidthSpaceAsU", "\xe2\x80\x8b", R"("\u200b")"},
        Quoted{"LineSeparatorAsU", "\xe2\x80\xa8", R"("\u2028")"},
        Quoted{"ByteOrderMarkAsU", "\xef\xbb\xbf", R"("\ufeff")"},
        Quoted{"PrivateUseAsU", "\xee\x80\x80", R"("\ue000")"}, Quoted{"UnassignedAsU", "\xcd\xb8", R"("\u0378")"},
        Quoted{"AstralFormatAsBigU", "\xf3\xa0\x80\x81", R"("\U000e0001")"},
        Quoted{"LastCodePointAsBigU", "\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
        Quoted{"StrayByteAsHex",
               "a\xff"
               "b",
               R"("a\xffb")"},
        Quoted{"LoneContinuationAsHex", "\x80", R"("\x80")"},
        Quoted{"TruncatedSequenceByteByByte", "\xe2\x82", R"("\xe2\x82")"},
        Quoted{"TruncatedBeforeGoodRune", "\xe2\x82\xc3\xa4", "\"\\xe2\\x82\xc3\xa4\""},
        Quoted{"OverlongAsHex", "\xc0\xaf", R"("\xc0\xaf")"},
        Quoted{"OverlongThreeByteAsHex", "\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
        Quoted{"SurrogateAsHex", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
        Quoted{"PastLastCodePointAsHex", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"}),
    [](const testing::TestParamInfo<Quoted>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// GetConfig keeps process-wide state and may end the process, so each case
// runs in a fresh child process of its own.

class ConfigProcess : public testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for each death test instead of forking the
  // running process. Every EXPECT_EXIT body therefore starts with fresh process-wide state.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // In the child: start from an environment without any of the settings.
  static void init(Args args, const Env& env) {
    // Clears every known variable before setting the case's own. The last argument 1 makes setenv
    // overwrite an existing value.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // The strings and the pointer array are static, so the char pointers handed to Init stay valid
    // after init returns. A second init in the same child reassigns both.
    static std::vector<std::string> storage;
    storage = std::move(args);
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& s : storage) argv.push_back(s.data());
    // A null entry ends argv as in a main argument vector, and the count passed to Init leaves it
    // out.
    argv.push_back(nullptr);
    config::Init(static_cast<int>(storage.size()), argv.data());
  }
};

// The second init passes an unknown flag and a bad boolean, either of which would fail a fresh
// parse. The test expects GetConfig to return the first values anyway, so only the first call
// parses. The child exits 0 only if every check holds, and it must write nothing to standard
// error.
TEST_F(ConfigProcess, FirstCallParsesLaterCallsReturnTheSameValues) {
  EXPECT_EXIT(
      {
        init({"league", "-api_addr=:9000"}, {{"API_ADDR", ":7000"}, {"MYSQL_USER", "first"}});
        const Config first = config::GetConfig();
        init({"league", "-port=1"}, {{"MYSQL_USER", "second"}, {"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}});
        const Config later = config::GetConfig();
        const bool ok = first.API.Addr == ":9000" && first.MySQL.User == "first" && first.MySQL.DBName == "app" &&
                        later.API.Addr == ":9000" && later.MySQL.User == "first" && later.MySQL.AllowNativePasswords;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), testing::Eq(std::string()));
}

// GetConfig writes the same diagnostics that parse would give, then ends the process with status
// 2.
TEST_F(ConfigProcess, FailureWritesMessageAndUsageAndExitsWithTwo) {
  EXPECT_EXIT(
      {
        init({"league", "-port=1"}, {});
        config::GetConfig();
      },
      testing::ExitedWithCode(2), testing::Eq("flag provided but not defined: -port\n" + kUsage));
}

// An environment error also ends the process with status 2, after writing the message and usage.
TEST_F(ConfigProcess, BadEnvironmentExitsWithTwo) {
  EXPECT_EXIT(
      {
        init({"league"}, {{"MYSQL_ALLOW_NATIVE_PASSWORDS", "no"}});
        config::GetConfig();
      },
      testing::ExitedWithCode(2), testing::Eq(kBadEnvNo));
}

// A help request ends the process with status 2 as well, writing only the usage.
TEST_F(ConfigProcess, HelpWritesUsageAloneAndExitsWithTwo) {
  EXPECT_EXIT(
      {
        init({"league", "--help"}, {});
        config::GetConfig();
      },
      testing::ExitedWithCode(2), testing::Eq(kUsage));
}

}  // namespace
