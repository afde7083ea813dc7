#pragma once
// multipart/form-data bodies (RFC 7578): the form fields they carry, in order.
#include <cstddef>
#include <optional>
#include <string_view>

#include "endpoints/http/form.hpp"

namespace endpoints {

inline constexpr size_t kMultipartMemoryLimit = size_t{32} << 20;
// Each part costs a header parse and, for a field, an entry to search; no
// form of this service has more than a handful.
inline constexpr size_t kMultipartPartLimit = 1000;

// Parts with a name and no file name are form values; parts with a file name
// are files, passed over; parts without a form-data name are skipped. Bytes
// before the first delimiter are ignored, and so is everything after the
// final one. Fails on a missing final delimiter, a malformed part header or
// delimiter line, when names and values together exceed memoryLimit, and
// when the body holds more than kMultipartPartLimit parts of any kind.
// Lines may end in CRLF or, when the first delimiter line does, in LF alone.
std::optional<FormValues> parseMultipart(std::string_view body, std::string_view boundary,
                                         size_t memoryLimit = kMultipartMemoryLimit);

}  // namespace endpoints
