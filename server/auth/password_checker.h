#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <asio.hpp>

namespace posyvaled {

// Checks passwords on a thread of its own: a check costs tens of
// milliseconds of hashing, which the game loop must not spend while other
// users wait for their moves. Checks run one at a time in the order asked;
// each result is handed back on the loop's executor.
class PasswordChecker {
 public:
  explicit PasswordChecker(asio::any_io_executor loop);
  ~PasswordChecker();
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Posts `done(matches)` to the loop once `password` has been checked
  // against `stored_hash`.
  void Check(std::string password, std::string stored_hash, std::function<void(bool)> done);
  // Drops the checks not begun, waits for the one running and ends the
  // thread; its result is dropped too.
  void Stop();

 private:
  struct Job {
    std::string password;
    std::string stored_hash;
    std::function<void(bool)> done;
  };

  void Work();

  asio::any_io_executor loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace posyvaled
