/*
 * Sleeps a random 1 to 5·2^attempt milliseconds between conflict retries, drawn from a generator
 * seeded once per thread.
 */
#include "database/operation.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace database {

void conflictPause(int attempt) {
  thread_local std::mt19937 rng{std::random_device{}()};
  const int ceiling = 5 << attempt;  // 10, 20, 40, 80 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, ceiling)(rng)));
}

}  // namespace database
