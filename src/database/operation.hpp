#pragma once
// What a store operation gives back, and how one that met a conflict with a
// concurrent transaction runs again. Callers of the stores see this much of
// the database and no more.
#include <cstdint>

#include "logging/logging.hpp"

namespace database {

inline constexpr int kConflictAttempts = 5;
// A short, growing, randomised pause before the next attempt.
void conflictPause(int attempt);

// A statement or commit refused for a conflict with a concurrent
// transaction. Not an answer for the client: the operation runs again.
class Conflict : public logging::Abort {
 public:
  using logging::Abort::Abort;
};

// Runs a whole store operation, again when it met a conflict, a few times
// at most; a conflict that persists aborts like any unexpected failure.
template <class Operation>
auto retrying(Operation operation) {
  for (int attempt = 1;; ++attempt) {
    try {
      return operation();
    } catch (const Conflict&) {
      if (attempt == kConflictAttempts) throw;
      conflictPause(attempt);
    }
  }
}

// An insert and the identifier it produced.
struct Inserted {
  int64_t id = -1;
  logging::Error error;
};

}  // namespace database
