#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace posyvaled {

struct ThrottleLimits {
  // Attempts under one key that are judged at once.
  int free_attempts = 3;
  // The wait before the first attempt beyond them; it doubles with each
  // further attempt up to `longest_delay`.
  std::chrono::milliseconds first_delay{1000};
  std::chrono::milliseconds longest_delay{8000};
  // An attempt that would wait longer than this is refused at once instead:
  // a client stops waiting for its login answer after about ten seconds.
  std::chrono::milliseconds longest_wait{8000};
  // A key's attempts are forgotten this long after its last one.
  std::chrono::milliseconds forget_after{std::chrono::minutes(10)};
  // Keys kept at most; beyond, the longest-quiet ones are forgotten first.
  std::size_t max_keys = 10000;
};

// Slows down password guessing under one kind of key (a peer address, a
// login ID). Every attempt counts until it turns out right; once a key has
// used its free attempts, each further one is judged only after a wait that
// doubles from attempt to attempt, and its turn comes after the turns
// already handed out, so attempts made side by side are spaced as well.
// Knows nothing of sockets or hashes: callers hand in the key and the time.
class FailureThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FailureThrottle(ThrottleLimits limits = {});

  // When an attempt under `key` made at `now` may be judged; empty when it
  // would have to wait longer than the limit and is to be refused unjudged.
  std::optional<Clock::time_point> Admit(std::string_view key, Clock::time_point now);
  // The attempt turned out right: it no longer counts against the key.
  void Succeeded(std::string_view key);

  std::size_t KeyCount() const { return entries_.size(); }

 private:
  struct Entry {
    int attempts = 0;
    // The latest turn handed out.
    Clock::time_point last_turn;
  };

  Clock::duration DelayAfter(int attempts) const;
  void ForgetQuietKeys(Clock::time_point now);

  ThrottleLimits limits_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace posyvaled
