/*
 * Keeps, per key, a count of attempts and the latest turn handed out, and answers each attempt
 * with the time it may be judged. Admit forgets a key that has been quiet for forget_after and
 * makes room when the map is full. It places each attempt beyond the free ones a doubling delay
 * after the key's previous turn. Succeeded gives one attempt back.
 */
#include "failure_throttle.h"

#include <algorithm>

namespace posyvaled {

FailureThrottle::FailureThrottle(ThrottleLimits limits) : limits_(limits) {}

FailureThrottle::Clock::duration FailureThrottle::DelayAfter(int attempts) const {
  // With the defaults, attempts 4, 5, 6 and 7 wait 1, 2, 4 and 8 s, and later ones stay at 8 s.
  int doublings = attempts - limits_.free_attempts - 1;
  Clock::duration delay = limits_.first_delay;
  for (int i = 0; i < doublings && delay < limits_.longest_delay; ++i) delay *= 2;
  return std::min<Clock::duration>(delay, limits_.longest_delay);
}

std::optional<FailureThrottle::Clock::time_point> FailureThrottle::Admit(std::string_view key,
                                                                         Clock::time_point now) {
  auto it = entries_.find(std::string(key));
  // last_turn may lie ahead of now, which keeps a busy key from being forgotten.
  if (it != entries_.end() && now - it->second.last_turn > limits_.forget_after) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    if (entries_.size() >= limits_.max_keys) ForgetQuietKeys(now);
    it = entries_.emplace(std::string(key), Entry{0, now}).first;
  }
  Entry& entry = it->second;
  Clock::time_point turn = now;
  if (entry.attempts >= limits_.free_attempts) {
    // Example with the defaults, four attempts at once on a new key: the fourth is given a turn 1
    // s later and the fifth 3 s later. The sixth's turn at 7 s is still within longest_wait; a
    // seventh would fall at 15 s and is refused without being counted.
    turn = std::max(now, entry.last_turn + DelayAfter(entry.attempts + 1));
    if (turn - now > limits_.longest_wait) return std::nullopt;
  }
  ++entry.attempts;
  entry.last_turn = std::max(entry.last_turn, turn);
  return turn;
}

void FailureThrottle::Succeeded(std::string_view key) {
  auto it = entries_.find(std::string(key));
  // Never below zero; a key whose attempts all succeeded still has an entry until it is forgotten.
  if (it != entries_.end() && it->second.attempts > 0) --it->second.attempts;
}

void FailureThrottle::ForgetQuietKeys(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) {
    return now - item.second.last_turn > limits_.forget_after;
  });
  // Runs only when a new key is about to be added, and stops one below max_keys so that the new
  // key fits.
  while (entries_.size() >= limits_.max_keys) {
    auto quietest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a,
                                                                          const auto& b) {
      return a.second.last_turn < b.second.last_turn;
    });
    entries_.erase(quietest);
  }
}

}  // namespace posyvaled
