#include "endpoints/auth/throttle.hpp"
#include "text/text.hpp"

#include <algorithm>

namespace endpoints::auth {

std::string LoginThrottle::keyOf(std::string_view username) {
  // The user name column compares without regard to letter case and to
  // trailing blanks; "Ann " and "ann" are one account, and must be one count.
  while (!username.empty() && username.back() == ' ') username.remove_suffix(1);
  return text::lowered(username);
}

void LoginThrottle::dropExpired(Failures& failures, Clock::time_point now) const {
  const auto first =
      std::find_if(failures.begin(), failures.end(), [&](Clock::time_point t) { return now - t < limits_.window; });
  failures.erase(failures.begin(), first);
}

std::chrono::seconds LoginThrottle::retryAfter(std::string_view username, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(keyOf(username));
  if (it == failures_.end()) return std::chrono::seconds(0);
  dropExpired(it->second, now);
  if (it->second.size() < limits_.failures) return std::chrono::seconds(0);
  // Until the oldest failure in the window leaves it, rounded up.
  const auto wait = it->second.front() + limits_.window - now;
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
}

void LoginThrottle::failed(std::string_view username, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::string key = keyOf(username);
  auto it = failures_.find(key);
  if (it == failures_.end()) {
    makeRoom(now);
    it = failures_.emplace(std::move(key), Failures{}).first;
  }
  Failures& failures = it->second;
  dropExpired(failures, now);
  if (failures.size() >= limits_.failures) failures.erase(failures.begin());
  failures.push_back(now);
}

void LoginThrottle::succeeded(std::string_view username) {
  std::lock_guard lock(mutex_);
  failures_.erase(keyOf(username));
}

// Many names guessed once each must not grow the table without end: names
// whose failures have all expired go first, then the one failed longest ago.
void LoginThrottle::makeRoom(Clock::time_point now) {
  if (failures_.size() < limits_.names) return;
  for (auto it = failures_.begin(); it != failures_.end();) {
    dropExpired(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
  if (failures_.size() < limits_.names) return;
  const auto stalest = std::min_element(failures_.begin(), failures_.end(),
                                        [](const auto& a, const auto& b) { return a.second.back() < b.second.back(); });
  failures_.erase(stalest);
}

}  // namespace endpoints::auth
