#pragma once

#include <functional>
#include <string>

#include <asio.hpp>

#include "base/worker_thread.h"

namespace posyvaled {

// Checks passwords on a thread of its own: a check costs tens of
// milliseconds of hashing, which the game loop must not spend while other
// users wait for their moves. Checks run one at a time in the order asked;
// each result is handed back on the loop's executor.
class PasswordChecker {
 public:
  explicit PasswordChecker(asio::any_io_executor loop);
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Posts `done(matches)` to the loop once `password` has been checked
  // against `stored_hash`.
  void Check(std::string password, std::string stored_hash, std::function<void(bool)> done);
  // Drops the checks not begun, waits for the one running and ends the
  // thread.
  void Stop();

 private:
  asio::any_io_executor loop_;
  // Last, so that it stops before the executor goes.
  WorkerThread worker_;
};

}  // namespace posyvaled
