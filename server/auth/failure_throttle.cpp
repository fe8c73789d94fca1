/*
 * Implements the throttles declared with it. FailureThrottle keeps, per key, the attempts that
 * have not turned out right and the latest turn handed out, so attempts beyond the free ones queue
 * one after another with doubling delays. LoginThrottle combines three such throttles, by address,
 * login ID and pair, under one mutex. RequestRate is a separate token bucket per key.
 */
#include "auth/failure_throttle.h"

#include <algorithm>

namespace posyvaled {

FailureThrottle::FailureThrottle(ThrottleLimits limits) : limits_(limits) {}

FailureThrottle::Clock::duration FailureThrottle::DelayAfter(int attempts) const {
  // With the defaults (3 free, 1 s first, 8 s longest), attempt 4 gets 1 s, 5 gets 2 s, 6 gets 4
  // s, and 7 or later gets 8 s; the loop stops at the cap, so large counts do not keep doubling.
  int doublings = attempts - limits_.free_attempts - 1;
  Clock::duration delay = limits_.first_delay;
  for (int i = 0; i < doublings && delay < limits_.longest_delay; ++i) delay *= 2;
  return std::min<Clock::duration>(delay, limits_.longest_delay);
}

std::optional<FailureThrottle::Clock::time_point> FailureThrottle::Admit(std::string_view key,
                                                                         Clock::time_point now) {
  auto it = entries_.find(std::string(key));
  // A key quiet longer than forget_after starts over at zero attempts.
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
    // Turns queue after the latest turn, not after now: with last_turn t and 3 attempts, a 4th
    // arriving at t+0.2 s gets t+1 s, and a 5th arriving at the same moment gets t+3 s.
    turn = std::max(now, entry.last_turn + DelayAfter(entry.attempts + 1));
    // A refused attempt returns before the count and last_turn change.
    if (turn - now > limits_.longest_wait) return std::nullopt;
  }
  ++entry.attempts;
  // max keeps last_turn from moving back when a free attempt, possible again after Succeeded,
  // arrives before an earlier queued turn.
  entry.last_turn = std::max(entry.last_turn, turn);
  return turn;
}

int FailureThrottle::Attempts(std::string_view key, Clock::time_point now) const {
  auto it = entries_.find(std::string(key));
  // Expired entries read as zero here without being erased, since this method is const.
  if (it == entries_.end() || now - it->second.last_turn > limits_.forget_after) return 0;
  return it->second.attempts;
}

void FailureThrottle::Succeeded(std::string_view key) {
  auto it = entries_.find(std::string(key));
  // Only one attempt is taken back; last_turn stays as it was.
  if (it != entries_.end() && it->second.attempts > 0) --it->second.attempts;
}

void FailureThrottle::ForgetQuietKeys(Clock::time_point now) {
  // Drops every expired key first; if the map is still full, removes the key with the oldest
  // last_turn, one linear scan each.
  std::erase_if(entries_, [&](const auto& item) {
    return now - item.second.last_turn > limits_.forget_after;
  });
  while (entries_.size() >= limits_.max_keys) {
    auto quietest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a,
                                                                          const auto& b) {
      return a.second.last_turn < b.second.last_turn;
    });
    entries_.erase(quietest);
  }
}

LoginThrottle::LoginThrottle(ThrottleLimits address_limits, ThrottleLimits login_id_limits)
    : free_attempts_per_login_id_(login_id_limits.free_attempts),
      by_address_(address_limits),
      by_login_id_(login_id_limits),
      by_pair_(login_id_limits) {}

std::string LoginThrottle::PairKey(std::string_view address, std::string_view login_id) {
  // Login IDs never hold a line feed.
  return std::string(login_id) + "\n" + std::string(address);
}

std::optional<LoginThrottle::Clock::time_point> LoginThrottle::Admit(std::string_view address,
                                                                     std::string_view login_id,
                                                                     Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::string pair = PairKey(address, login_id);
  // Read before by_pair_ counts this attempt, so it tells whether this address had already used
  // its free attempts on this ID.
  bool tried_here = by_pair_.Attempts(pair, now) >= free_attempts_per_login_id_;
  // Once the address admits the attempt, it counts there even if the pair then refuses it.
  std::optional<Clock::time_point> turn = by_address_.Admit(address, now);
  if (!turn) return std::nullopt;
  std::optional<Clock::time_point> pair_turn = by_pair_.Admit(pair, now);
  if (!pair_turn) return std::nullopt;
  // Every attempt counts against the ID, but only an address that has used
  // up its own tries waits for the ID's turn.
  std::optional<Clock::time_point> id_turn = by_login_id_.Admit(login_id, now);
  if (tried_here && !id_turn) return std::nullopt;
  // The turn is the latest of those that apply: an address turn of now and a pair turn of now+2 s
  // give now+2 s.
  turn = std::max(*turn, *pair_turn);
  if (tried_here) turn = std::max(*turn, *id_turn);
  return turn;
}

void LoginThrottle::Succeeded(std::string_view address, std::string_view login_id) {
  std::lock_guard lock(mutex_);
  by_address_.Succeeded(address);
  by_login_id_.Succeeded(login_id);
  by_pair_.Succeeded(PairKey(address, login_id));
}

RequestRate::RequestRate(double per_second, double burst, std::size_t max_keys)
    : per_second_(per_second), burst_(burst), max_keys_(max_keys) {}

// New keys start with a full bucket. When the map is full, buckets that would be full by now are
// dropped, and if none is, the map's first entry is removed.
RequestRate::Bucket& RequestRate::Refill(std::string_view key, Clock::time_point now) {
  auto it = buckets_.find(std::string(key));
  if (it == buckets_.end()) {
    // Full buckets carry nothing worth keeping.
    if (buckets_.size() >= max_keys_) {
      std::erase_if(buckets_, [&](const auto& item) {
        std::chrono::duration<double> idle = now - item.second.refilled;
        return item.second.tokens + idle.count() * per_second_ >= burst_;
      });
    }
    if (buckets_.size() >= max_keys_) buckets_.erase(buckets_.begin());
    it = buckets_.emplace(std::string(key), Bucket{burst_, now}).first;
  }
  Bucket& bucket = it->second;
  std::chrono::duration<double> elapsed = now - bucket.refilled;
  // Tokens grow with elapsed time up to burst: 0 tokens after 1.5 s at 2 per second gives 3.
  bucket.tokens = std::min(burst_, bucket.tokens + elapsed.count() * per_second_);
  bucket.refilled = now;
  return bucket;
}

bool RequestRate::Allows(std::string_view key, Clock::time_point now) {
  // Still creates or refills the key's bucket, though it takes nothing.
  return Refill(key, now).tokens >= 1;
}

bool RequestRate::Take(std::string_view key, Clock::time_point now) {
  Bucket& bucket = Refill(key, now);
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

}  // namespace posyvaled
