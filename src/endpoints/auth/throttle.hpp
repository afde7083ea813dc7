#pragma once
// Slows down the guessing of one account's password: after a run of failed
// logins for a user name, further attempts for it are refused for a while
// without asking the database or hashing anything. Held in this process's
// memory: each instance behind a load balancer counts its own attempts.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace endpoints::auth {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    size_t failures = 10;                                   // this many failures...
    std::chrono::seconds window = std::chrono::minutes(5);  // ...within this long stop the guessing
    size_t names = 100'000;                                 // user names tracked at most
  };

  LoginThrottle() : LoginThrottle(Limits{}) {}
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  // How long attempts for the user name must wait; zero when it may be tried.
  std::chrono::seconds retryAfter(std::string_view username, Clock::time_point now);
  void failed(std::string_view username, Clock::time_point now);
  // A successful login forgets the failures before it.
  void succeeded(std::string_view username);

 private:
  // The failures of one name, oldest first, the last `failures` at most.
  using Failures = std::vector<Clock::time_point>;

  // Names that the database takes for the same account count as one.
  static std::string keyOf(std::string_view username);
  void dropExpired(Failures& failures, Clock::time_point now) const;
  void makeRoom(Clock::time_point now);

  const Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
};

}  // namespace endpoints::auth
