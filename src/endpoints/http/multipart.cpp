#include "endpoints/http/multipart.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "endpoints/http/mediatype.hpp"
#include "text/text.hpp"

namespace endpoints {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  return text.substr(i);
}

bool headerNameChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(ch) == std::string_view::npos;
}

// The line starting at pos without its "\n" (nor a "\r" before it); pos moves
// past the "\n". False when no "\n" is left.
bool nextLine(std::string_view body, size_t& pos, std::string_view& line) {
  const size_t eol = body.find('\n', pos);
  if (eol == std::string_view::npos) return false;
  line = body.substr(pos, eol - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = eol + 1;
  return true;
}

struct PartHeaders {
  std::optional<std::string> disposition;
};

// Reads header lines up to and including the empty line that ends them.
bool readHeaders(std::string_view body, size_t& pos, PartHeaders& headers) {
  bool inDisposition = false, any = false;
  std::string_view line;
  for (;;) {
    if (!nextLine(body, pos, line)) return false;
    if (line.empty()) return true;
    if (blank(line[0])) {  // an old-style folded continuation of the line before
      if (!any) return false;
      if (inDisposition) *headers.disposition += ' ' + std::string(text::trimBlanks(line));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), headerNameChar)) return false;
    any = true;
    inDisposition = false;
    if (!headers.disposition && text::iequals(name, "Content-Disposition")) {
      headers.disposition = std::string(text::trimBlanks(line.substr(colon + 1)));
      inDisposition = true;
    }
  }
}

}  // namespace

std::optional<FormValues> parseMultipart(std::string_view body, std::string_view boundary, size_t memoryLimit) {
  if (boundary.empty()) return std::nullopt;
  const std::string dash = "--" + std::string(boundary);

  // The preamble: lines up to the first delimiter line, whose line end sets
  // the line end of every later delimiter.
  size_t pos = 0;
  std::string newline;
  for (std::string_view line;;) {
    const size_t start = pos;
    if (!nextLine(body, pos, line)) {
      // Only a close delimiter may end the body without a line end.
      const std::string_view rest = body.substr(start);
      if (rest.substr(0, dash.size()) == dash && rest.substr(dash.size(), 2) == "--" &&
          skipBlanks(rest.substr(dash.size() + 2)).empty())
        return FormValues{};
      return std::nullopt;
    }
    if (line.substr(0, dash.size()) != dash) continue;
    const std::string_view rest = line.substr(dash.size());
    if (rest.substr(0, 2) == "--" && skipBlanks(rest.substr(2)).empty()) return FormValues{};
    if (!skipBlanks(rest).empty()) continue;  // a line that merely begins like a delimiter
    newline = pos - start >= 2 && body[pos - 2] == '\r' ? "\r\n" : "\n";
    break;
  }

  const std::string delimiter = newline + dash;
  const std::boyer_moore_horspool_searcher searcher(delimiter.begin(), delimiter.end());
  FormValues values;
  size_t held = 0, parts = 0;
  for (;;) {
    if (++parts > kMultipartPartLimit) return std::nullopt;
    PartHeaders headers;
    if (!readHeaders(body, pos, headers)) return std::nullopt;

    // The line end before a delimiter belongs to it. A part with an empty
    // content has its delimiter straight after the header block, whose last
    // line end then serves as the delimiter's.
    size_t from = pos;
    if (pos >= newline.size() && body.substr(pos - newline.size(), newline.size()) == newline)
      from = pos - newline.size();
    size_t found, after;
    bool last = false;
    for (;;) {
      const auto hit = std::search(body.begin() + from, body.end(), searcher);
      if (hit == body.end()) return std::nullopt;  // no final delimiter
      found = static_cast<size_t>(hit - body.begin());
      after = found + delimiter.size();
      if (after < body.size() && (blank(body[after]) || body[after] == '\r' || body[after] == '\n')) break;
      if (body.substr(after, 2) == "--") {
        last = true;
        after += 2;
        break;
      }
      if (after >= body.size()) return std::nullopt;  // cut off inside the delimiter line
      from = found + 1;                               // the boundary text inside content
    }

    // The rest of the delimiter line: padding, then the line end; after the
    // close delimiter also the end of the body.
    std::string_view rest = skipBlanks(body.substr(after));
    if (!rest.empty() && rest[0] == '\r') rest.remove_prefix(1);
    if (last) {
      if (!rest.empty() && rest[0] != '\n') return std::nullopt;
    } else {
      if (rest.empty() || rest[0] != '\n') return std::nullopt;
    }

    const std::string_view content = found > pos ? body.substr(pos, found - pos) : std::string_view{};
    if (headers.disposition) {
      const auto disposition = parseDisposition(*headers.disposition);
      const std::string* name =
          disposition && disposition->type == "form-data" ? disposition->parameter("name") : nullptr;
      const std::string* filename = disposition ? disposition->parameter("filename") : nullptr;
      const std::string* extended = disposition ? disposition->parameter("filename*") : nullptr;
      const bool file = (filename && !filename->empty()) || (extended && !extended->empty());
      if (name && !name->empty() && !file) {
        held += name->size() + content.size();
        if (held > memoryLimit) return std::nullopt;
        values.emplace_back(*name, std::string(content));
      }
    }
    if (last) return values;
    pos = static_cast<size_t>(rest.data() - body.data()) + 1;
  }
}

}  // namespace endpoints
