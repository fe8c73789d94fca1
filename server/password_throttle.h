#pragma once

#include <chrono>
#include <map>
#include <string>

namespace posyvaled {

// Slows down password guessing from one address: after a few wrong
// passwords every further check from that address must wait, twice as long
// after each new failure up to a minute. A right password does not clear
// the count (one's own account would otherwise reset the guessing of
// another's); an address without failures for a quarter hour is forgotten.
class WrongPasswordThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Seconds the address must wait before its password is checked again;
  // 0 when it may be checked now.
  int SecondsToWait(const std::string& address, Clock::time_point now);
  void RecordFailure(const std::string& address, Clock::time_point now);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point next_check;
    Clock::time_point last_failure;
  };

  void ForgetQuietAddresses(Clock::time_point now);

  std::map<std::string, Entry> entries_;
};

}  // namespace posyvaled
