/*
 * Tests the multipart/form-data reader and the media-type and Content-Disposition parsers it uses.
 * parseMultipart takes the whole body and the boundary, and for a malformed body it returns
 * nothing. Otherwise it returns the ordered name/value list of plain form fields, dropping file
 * parts, parts without a form-data disposition and parts without a usable name. The body helper
 * builds bodies from Part records so one sample can be written with CRLF or bare LF. The later
 * tests truncate, mutate and grow that sample to check the size and part-count limits and that
 * every returned value occurs in the body.
 */
#include "endpoints/http/multipart.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "endpoints/http/mediatype.hpp"

namespace {

using endpoints::FormValues;
using endpoints::parseMultipart;

// The value is cut at the first space or ';' with no trimming or lower-casing, so a leading space
// gives an empty result and case is kept.
TEST(MediaTypeOf, TakesTheValueUpToABlankOrSemicolon) {
  const struct {
    std::string contentType, expected;
  } cases[] = {
      {"", ""},
      {"application/json", "application/json"},
      {"application/json; charset=utf-8", "application/json"},
      {"application/json;charset=utf-8", "application/json"},
      {"Application/JSON", "Application/JSON"},
      {"text/plain x", "text/plain"},
      {" text/plain", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints::mediaTypeOf(c.contentType), c.expected);
}

// The whole value is trimmed, and the type and parameter names are lower-cased while values keep
// their case. Quotes and backslash escapes are removed from quoted values, and blanks are allowed
// around ';' and '='. Empty segments are tolerated only at the end: "a/b; x=1; ;" passes while
// "a/b;;x=1" is refused below.
TEST(ParseMediaType, AcceptsTypesWithParameters) {
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  const struct {
    std::string text, type;
    Parameters parameters;
  } cases[] = {
      {"text/plain", "text/plain", {}},
      {"  Text/Plain \t", "text/plain", {}},
      {"Multipart/Form-Data; Boundary=AbC", "multipart/form-data", {{"boundary", "AbC"}}},
      {"text/plain;charset=\"utf-8\"", "text/plain", {{"charset", "utf-8"}}},
      {"a/b; x = y ;z=\"\"", "a/b", {{"x", "y"}, {"z", ""}}},
      {"a/b; x=\"q\\\"u;o=te\"", "a/b", {{"x", "q\"u;o=te"}}},
      {"a/b;", "a/b", {}},
      {"a/b; x=1; ;", "a/b", {{"x", "1"}}},
      {"application/vnd.api+json", "application/vnd.api+json", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = endpoints::parseMediaType(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->type, c.type);
    EXPECT_EQ(parsed->parameters, c.parameters) << c.text;
  }
}

// Refused: a missing or extra slash part, blanks inside the type, a parameter without name or
// value, and a repeated name regardless of case. So are an unterminated quote, CR or LF inside
// quotes, text after a value, and a backslash that ends the quoted string.
TEST(ParseMediaType, RefusesMalformedValues) {
  for (const char* text : {"", " ", "text", "text/", "/plain", "te xt/plain", "text/plain x", "text/plain; charset",
                           "text/plain; charset=", "text/plain; =utf-8", "a/b; x=1; X=2", "a/b; x=\"open", "a/b;;x=1",
                           "a/b; x=1 y", "a/b; x=\"a\r\nb\"", "a/b/c", "a/b; x=\"\\"}) {
    EXPECT_FALSE(endpoints::parseMediaType(text)) << text;
  }
}

// A disposition is a single token with no slash, lower-cased along with parameter names.
// parameter() looks names up only in lower-case, so asking for "NAME" finds nothing.
TEST(ParseDisposition, TakesOneTokenAndParameters) {
  const auto parsed = endpoints::parseDisposition("Form-Data; NAME=\"a b\"; filename=f.txt");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->type, "form-data");
  ASSERT_TRUE(parsed->parameter("name"));
  EXPECT_EQ(*parsed->parameter("name"), "a b");
  EXPECT_EQ(*parsed->parameter("filename"), "f.txt");
  EXPECT_EQ(parsed->parameter("NAME"), nullptr);
  EXPECT_FALSE(endpoints::parseDisposition("form-data/x; name=a"));
}

// A multipart body made of parts, each its header lines and its content.
struct Part {
  // Header lines are stored without line ends; body adds them.
  std::vector<std::string> headers;
  std::string content;
};

// Each part is written as "--" and the boundary, its headers, a blank line and its content, each
// followed by newline, and the body ends with the close delimiter. The newline before a delimiter
// belongs to the delimiter, so content keeps none of it.
std::string body(const std::vector<Part>& parts, std::string_view newline = "\r\n", std::string_view boundary = "XyZ") {
  std::string out;
  for (const auto& part : parts) {
    out.append("--").append(boundary).append(newline);
    for (const auto& header : part.headers) out.append(header).append(newline);
    out.append(newline).append(part.content).append(newline);
  }
  out.append("--").append(boundary).append("--").append(newline);
  return out;
}

// A plain form field: a quoted name and no Content-Type, so it is never taken for a file.
Part value(std::string name, std::string content) {
  return {{"Content-Disposition: form-data; name=\"" + name + "\""}, std::move(content)};
}

// Seven parts of which three are plain fields; the upload, the part without a disposition, the
// attachment and the nameless part must all be dropped. "country" occurs twice to show that
// repeats keep their order.
const std::vector<Part> kSample = {
    value("country", "Hungary"),
    {{"Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"", "Content-Type: text/plain"},
     "file content\r\nspanning lines"},
    value("city", "Buda\r\npest"),
    {{"Content-Type: text/plain"}, "no disposition"},
    {{"Content-Disposition: attachment; name=\"x\""}, "not form-data"},
    {{"Content-Disposition: form-data"}, "no name"},
    value("country", "Austria"),
};
const FormValues kSampleValues = {{"country", "Hungary"}, {"city", "Buda\r\npest"}, {"country", "Austria"}};

// The second call uses bare LF line ends, yet the CRLF inside the city value comes back unchanged.
TEST(Multipart, ValuesInOrderFilesAndNamelessPartsDropped) {
  EXPECT_EQ(parseMultipart(body(kSample), "XyZ"), kSampleValues);
  EXPECT_EQ(parseMultipart(body(kSample, "\n"), "XyZ"), kSampleValues) << "LF line ends";
}

// Preamble and epilogue are ignored, blanks may follow a delimiter, and a line that starts with
// the boundary but goes on, or a delimiter not at a line start, is content. Header names ignore
// case and folded lines are joined. An empty filename still counts as a field, a filename*
// parameter makes a file, and an empty or unparseable name drops the part.
TEST(Multipart, WellFormedVariants) {
  const std::string form = "Content-Disposition: form-data; name=\"a\"\r\n";
  const struct {
    std::string body;
    FormValues values;
  } cases[] = {
      {"preamble\r\nmore --XyZ\r\n--XyZ\r\n" + form + "\r\nv\r\n--XyZ--\r\nepilogue", {{"a", "v"}}},
      {"--XyZ \t\r\n" + form + "\r\nv\r\n--XyZ-- \r\n", {{"a", "v"}}},  // padding after delimiters
      {"--XyZ\r\n" + form + "\r\nv\r\n--XyZ--", {{"a", "v"}}},          // no line end at the close
      {"--XyZ\r\n" + form + "\r\n\r\n--XyZ--\r\n", {{"a", ""}}},        // empty value
      {"--XyZ\r\n\r\n--XyZ--\r\n", {}},                                 // a part without headers
      {"--XyZ--\r\n", {}},                                              // no part at all
      {"--XyZ\r\n" + form + "\r\nx\r\n--XyZz\r\n--XyZ--", {{"a", "x\r\n--XyZz"}}},
      {"--XyZ\r\n" + form + "\r\nx --XyZ--\r\n--XyZ--", {{"a", "x --XyZ--"}}},  // not after a line end
      {"--XyZ\r\ncontent-disposition: FORM-DATA; NAME=b\r\n\r\nv\r\n--XyZ--", {{"b", "v"}}},
      {"--XyZ\r\nContent-Disposition: form-data;\r\n name=\"c\"\r\n\r\nv\r\n--XyZ--", {{"c", "v"}}},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"q\\\"\"\r\n\r\nv\r\n--XyZ--", {{"q\"", "v"}}},
      {"--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"\"\r\n\r\nv\r\n--XyZ--", {{"f", "v"}}},
      {"--XyZ\r\nContent-Disposition: form-data; name=f; filename*=UTF-8''a.txt\r\n\r\nv\r\n--XyZ--", {}},
      {"--XyZ\r\nContent-Disposition: form-data; name=\r\n\r\nv\r\n--XyZ--", {}},  // unparseable: skipped
      {"--XyZ\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nv\r\n--XyZ--", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMultipart(c.body, "XyZ"), c.values) << c.body;
}

// Failing cases include a missing opening or close delimiter, a body ending after a delimiter or
// inside headers, and headers without a following blank line. So do a header without ':' or with
// an empty or spaced name, a continuation line first, and text other than blanks after a
// delimiter. The boundary must match exactly and be nonempty.
TEST(Multipart, RefusesMalformedBodies) {
  const std::string form = "Content-Disposition: form-data; name=\"a\"\r\n";
  const std::string cases[] = {
      "",
      "no delimiter at all",
      "--XyZ",                                    // delimiter without line end
      "--XyZ\r\n" + form + "\r\nv",               // no final delimiter
      "--XyZ\r\n" + form + "\r\nv\r\n--XyZ\r\n",  // ends after a delimiter
      "--XyZ\r\n" + form + "\r\nv\r\n--XyZ",      // cut inside the delimiter line
      "--XyZ\r\n" + form,                         // ends inside the headers
      "--XyZ\r\n" + form + "v\r\n--XyZ--",        // no empty line after headers
      "--XyZ\r\nno colon here\r\n\r\nv\r\n--XyZ--",
      "--XyZ\r\n: empty name\r\n\r\nv\r\n--XyZ--",
      "--XyZ\r\nBad Name: x\r\n\r\nv\r\n--XyZ--",
      "--XyZ\r\n folded first\r\n\r\nv\r\n--XyZ--",
      "--XyZ\r\n" + form + "\r\nv\r\n--XyZ x\r\n" + form + "\r\nw\r\n--XyZ--",
      "--XyZ\r\n" + form + "\r\nv\r\n--XyZ--x",
  };
  for (const auto& text : cases) EXPECT_FALSE(parseMultipart(text, "XyZ")) << text;
  EXPECT_FALSE(parseMultipart(body(kSample), ""));
  EXPECT_FALSE(parseMultipart(body(kSample), "Other"));
}

// The limit bounds the bytes of names and values kept, here 2+5+1+3 = 11. The 1000-byte file part
// is not counted, so 11 passes while 10 fails the whole parse.
TEST(Multipart, MemoryLimitCountsNamesAndValuesNotFiles) {
  const std::string text = body({value("ab", "12345"),
                                 {{"Content-Disposition: form-data; name=f; filename=big"}, std::string(1000, 'x')},
                                 value("c", "678")});
  const size_t held = 2 + 5 + 1 + 3;
  EXPECT_EQ(parseMultipart(text, "XyZ", held), (FormValues{{"ab", "12345"}, {"c", "678"}}));
  EXPECT_FALSE(parseMultipart(text, "XyZ", held - 1));
}

// Cut anywhere before the close delimiter is complete, the body fails; from
// there on the epilogue may be cut anywhere.
TEST(Multipart, EveryTruncationFailsUntilTheCloseDelimiter) {
  // complete is the index just past "--XyZ--"; every shorter prefix must fail, and longer ones
  // differ only in how much of the final newline they keep.
  const std::string text = body(kSample);
  const size_t complete = text.rfind("--XyZ--") + 7;
  for (size_t n = 0; n <= text.size(); ++n) {
    const auto parsed = parseMultipart(std::string_view(text).substr(0, n), "XyZ");
    if (n < complete)
      EXPECT_FALSE(parsed) << n;
    else
      EXPECT_EQ(parsed, kSampleValues) << n;
  }
}

// Hostile bodies: whatever comes back is made of slices of the body.
TEST(Multipart, MutatedBodiesStayInBounds) {
  // Each round makes one to six random replacements, deletions or insertions of pieces of the
  // original, and the fixed seed repeats the same rounds every run. Bodies that no longer parse
  // are skipped; for the rest, every returned value must occur in the mutated text.
  const std::string original = body(kSample);
  std::mt19937 random(20240611);
  const char alphabet[] = {'\r', '\n', '-', 'X', 'y', 'Z', ':', ';', '"', '=', ' ', 'a', '\0', '\xFF'};
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % sizeof alphabet];
          break;
        case 1:
          text.erase(at, 1 + random() % 8);
          break;
        default:
          text.insert(at, original.substr(random() % original.size(), 1 + random() % 12));
      }
    }
    const auto parsed = parseMultipart(text, "XyZ");
    if (!parsed) continue;
    for (const auto& [name, content] : *parsed) EXPECT_NE(text.find(content), std::string::npos) << round;
  }
}

}  // namespace

// Fields and files count alike toward the limit of a thousand parts. 999 fields plus one file make
// exactly a thousand and pass, returning only the 999 values, while 1001 fields, or one field and
// 1000 files, fail.
TEST(Multipart, AtMostAThousandPartsOfAnyKind) {
  auto body = [](int fields, int files) {
    std::string b;
    for (int i = 0; i < fields; ++i) b += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
    for (int i = 0; i < files; ++i)
      b += "--b\r\nContent-Disposition: form-data; name=\"up\"; filename=\"x\"\r\n\r\ndata\r\n";
    return b + "--b--\r\n";
  };
  const auto thousand = endpoints::parseMultipart(body(999, 1), "b");
  ASSERT_TRUE(thousand);
  EXPECT_EQ(thousand->size(), 999u);
  EXPECT_FALSE(endpoints::parseMultipart(body(1001, 0), "b"));
  EXPECT_FALSE(endpoints::parseMultipart(body(1, 1000), "b")) << "files count as parts";
}
