/*
 * Keeps, for each address, a count of wrong passwords and the time its next check may come.
 * Failures beyond the free ones push that time forward, and each new failure first drops addresses
 * that have been quiet for over fifteen minutes.
 */
#include "password_throttle.h"

#include <algorithm>

namespace posyvaled {
namespace {

// Typing mistakes cost nothing; guessing does.
constexpr int kFreeFailures = 3;
constexpr int kLongestWaitSeconds = 60;
constexpr auto kForgetAfter = std::chrono::minutes(15);

}  // namespace

int WrongPasswordThrottle::SecondsToWait(const std::string& address, Clock::time_point now) {
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.next_check <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::seconds>(it->second.next_check - now);
  return static_cast<int>(left.count());
}

void WrongPasswordThrottle::RecordFailure(const std::string& address, Clock::time_point now) {
  ForgetQuietAddresses(now);
  Entry& entry = entries_[address];
  ++entry.failures;
  entry.last_failure = now;
  if (entry.failures > kFreeFailures) {
    // The fourth failure waits 1 second, the fifth 2 and the seventh 8. From the tenth on, the
    // doublings stop at 6, and the resulting 64 seconds are cut to 60.
    int doublings = std::min(entry.failures - kFreeFailures - 1, 6);
    int seconds = std::min(kLongestWaitSeconds, 1 << doublings);
    entry.next_check = now + std::chrono::seconds(seconds);
  }
}

void WrongPasswordThrottle::ForgetQuietAddresses(Clock::time_point now) {
  std::erase_if(entries_, [now](const auto& entry) {
    return now - entry.second.last_failure > kForgetAfter;
  });
}

}  // namespace posyvaled
