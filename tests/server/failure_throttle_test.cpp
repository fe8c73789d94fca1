// The login throttle on its own, with made-up times.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "auth/failure_throttle.h"

namespace posyvaled {
namespace {

using std::chrono::milliseconds;
using Clock = FailureThrottle::Clock;

ThrottleLimits Limits() {
  ThrottleLimits limits;
  limits.free_attempts = 2;
  limits.first_delay = milliseconds(100);
  limits.longest_delay = milliseconds(400);
  limits.longest_wait = milliseconds(1000);
  limits.forget_after = milliseconds(60000);
  limits.max_keys = 3;
  return limits;
}

// Milliseconds from `start` to the turn handed out, or -1 for a refusal.
long long TurnAfter(FailureThrottle& throttle, const std::string& key, Clock::time_point start,
                    Clock::time_point now) {
  auto turn = throttle.Admit(key, now);
  return turn ? std::chrono::duration_cast<milliseconds>(*turn - start).count() : -1;
}

TEST(FailureThrottle, AttemptsSideBySideAreSpacedAndTheFarOnesRefused) {
  FailureThrottle throttle(Limits());
  Clock::time_point t0 = Clock::now();
  // Two free, then waits of 100, 200, 400, 400 ms after the turn before;
  // a turn more than 1000 ms off is refused and takes no turn.
  const long long expected[] = {0, 0, 100, 300, 700, -1, -1};
  for (long long turn : expected) EXPECT_EQ(TurnAfter(throttle, "1.2.3.4", t0, t0), turn);
  // Another key is not held up.
  EXPECT_EQ(TurnAfter(throttle, "5.6.7.8", t0, t0), 0);
  // Later on, the next turn is the last one's plus the longest delay.
  EXPECT_EQ(TurnAfter(throttle, "1.2.3.4", t0, t0 + milliseconds(500)), 1100);
  // Long after the last turn, an attempt waits one longest delay at most.
  EXPECT_EQ(TurnAfter(throttle, "1.2.3.4", t0, t0 + milliseconds(5000)), 5000);
  EXPECT_EQ(TurnAfter(throttle, "1.2.3.4", t0, t0 + milliseconds(5000)), 5400);
}

TEST(FailureThrottle, RightAttemptsAreRefundedAndQuietKeysForgotten) {
  FailureThrottle throttle(Limits());
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(TurnAfter(throttle, "hana", t0, t0), 0);
    throttle.Succeeded("hana");
  }
  for (int i = 0; i < 2; ++i) TurnAfter(throttle, "taro", t0, t0);
  EXPECT_EQ(TurnAfter(throttle, "taro", t0, t0), 100);
  // A minute after its last turn a key starts afresh.
  EXPECT_EQ(TurnAfter(throttle, "taro", t0, t0 + milliseconds(60200)), 60200);
  EXPECT_EQ(TurnAfter(throttle, "taro", t0, t0 + milliseconds(60200)), 60200);

  // No more keys are kept than allowed; the quietest goes first.
  FailureThrottle small(Limits());
  for (const char* key : {"a", "b", "c", "d"}) small.Admit(key, t0);
  EXPECT_EQ(small.KeyCount(), 3u);
  small.Admit("d", t0);
  EXPECT_EQ(TurnAfter(small, "d", t0, t0), 100) << "the newest key was kept";
}

TEST(LoginThrottle, OthersFailuresSlowOnlyAddressesThatUsedTheirOwnTries) {
  ThrottleLimits address_limits = Limits();
  address_limits.free_attempts = 100;
  LoginThrottle throttle(address_limits, Limits());
  Clock::time_point t0 = Clock::now();
  struct Attempt {
    const char* address;
    long long turn;  // ms after t0; -1 refused unchecked
  };
  // Two tries per address and ID are free; beyond them an address waits for
  // its own turn and for the ID's, which every address's tries push back.
  const Attempt attempts[] = {
      {"10.0.0.1", 0}, {"10.0.0.1", 0}, {"10.0.0.1", 100},
      {"10.0.0.2", 0}, {"10.0.0.2", 0}, {"10.0.0.2", -1},  // the ID's turn is too far off
      {"10.0.0.3", 0},                                       // the owner, never failed
      {"10.0.0.1", -1},
  };
  for (const Attempt& attempt : attempts) {
    auto turn = throttle.Admit(attempt.address, "hana", t0);
    long long after = turn ? std::chrono::duration_cast<milliseconds>(*turn - t0).count() : -1;
    EXPECT_EQ(after, attempt.turn) << attempt.address;
  }
  // The owner's right passwords never start to count against it.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(throttle.Admit("10.0.0.3", "hana", t0), t0);
    throttle.Succeeded("10.0.0.3", "hana");
  }
}

TEST(RequestRate, ABurstThenASteadyRatePerKey) {
  RequestRate rate(2, 3);
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Take("a", t0));
  EXPECT_FALSE(rate.Allows("a", t0));
  EXPECT_FALSE(rate.Take("a", t0));
  EXPECT_TRUE(rate.Take("b", t0));
  EXPECT_TRUE(rate.Allows("a", t0 + milliseconds(500)));
  EXPECT_TRUE(rate.Take("a", t0 + milliseconds(500)));
  EXPECT_FALSE(rate.Take("a", t0 + milliseconds(600)));
}

}  // namespace
}  // namespace posyvaled
