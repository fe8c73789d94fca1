#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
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
  // Attempts under `key` that count at `now`: made and not turned out right,
  // and not yet forgotten.
  int Attempts(std::string_view key, Clock::time_point now) const;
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

// The throttle of password checks, for the game server and the web sites
// alike (one object may serve both; it locks itself). An attempt waits for
// the turns of its address and of its login ID from that address; the
// turns of the login ID from all addresses slow only an address that has
// used up its own free attempts on that ID. So wrong passwords sent from
// elsewhere never delay or refuse the owner's right one, while many
// addresses guessing one ID share one queue once each has had its few
// tries.
class LoginThrottle {
 public:
  using Clock = FailureThrottle::Clock;

  LoginThrottle(ThrottleLimits address_limits, ThrottleLimits login_id_limits);

  // When the password of an attempt on `login_id` from `address` may be
  // checked; empty when the turn is too far off and the attempt is to be
  // refused unchecked.
  std::optional<Clock::time_point> Admit(std::string_view address, std::string_view login_id,
                                         Clock::time_point now);
  // The password turned out right: the attempt no longer counts.
  void Succeeded(std::string_view address, std::string_view login_id);

 private:
  static std::string PairKey(std::string_view address, std::string_view login_id);

  std::mutex mutex_;
  int free_attempts_per_login_id_;
  FailureThrottle by_address_;
  FailureThrottle by_login_id_;
  FailureThrottle by_pair_;
};

// Requests allowed per key (an account, an address) at a steady rate with
// some burst: a bucket of `burst` refilled at `per_second`.
class RequestRate {
 public:
  using Clock = std::chrono::steady_clock;

  RequestRate(double per_second, double burst, std::size_t max_keys = 10000);

  // Whether a request under `key` may go ahead at `now`; does not take it.
  bool Allows(std::string_view key, Clock::time_point now);
  // Takes one request under `key`; false when none was left.
  bool Take(std::string_view key, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point refilled;
  };

  Bucket& Refill(std::string_view key, Clock::time_point now);

  double per_second_;
  double burst_;
  std::size_t max_keys_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace posyvaled
