#include "logging/logging.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace logging {
namespace {

std::string captureTrace() {
  void* frames[48];
  int n = ::backtrace(frames, 48);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string trace;
  // Frame 0 is this function and frame 1 the constructor of Abort.
  for (int i = 2; i < n && names; ++i) {
    trace += '\t';
    trace += names.get()[i];
    trace += '\n';
  }
  return trace;
}

void writeAll(int fd, std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failure of the log itself
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Abort::Abort(const std::string& what) : std::runtime_error(what), trace_(captureTrace()) {}

void PanicIfError(const Error& err) {
  if (err) throw Abort(*err);
}

void out(std::string_view line) { writeAll(STDOUT_FILENO, line); }
void err(std::string_view line) { writeAll(STDERR_FILENO, line); }

}  // namespace logging
