#pragma once
// The abort path: unexpected failures are raised as one exception type that
// carries the failure's text. During start-up nothing catches it and the
// process ends; during a request the server's recovery layer answers 500.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace logging {

class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& what);
  // Where the abort was raised, one frame per line; captured at construction
  // because the stack is gone by the time the recovery layer catches it.
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

// An expected failure travels as its message text; an absent text is success.
using Error = std::optional<std::string>;

// Aborts with the error's text unchanged when there is one.
void PanicIfError(const Error& err);

// Writes one whole line (the caller supplies the line end) to standard output
// or standard error without interleaving with other threads' lines.
void out(std::string_view line);
void err(std::string_view line);

}  // namespace logging
