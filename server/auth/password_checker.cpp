/*
 * Hashing runs on worker_, and only the boolean result is posted back to loop_, so each done
 * callback runs on the loop's executor, not on the worker thread.
 */
#include "auth/password_checker.h"

#include "auth/password_hash.h"

namespace posyvaled {

PasswordChecker::PasswordChecker(asio::any_io_executor loop) : loop_(std::move(loop)) {}

void PasswordChecker::Check(std::string password, std::string stored_hash,
                            std::function<void(bool)> done) {
  worker_.Post([this, password = std::move(password), stored_hash = std::move(stored_hash),
                done = std::move(done)]() mutable {
    bool matches = VerifyPassword(password, stored_hash);
    // done is moved into the posted handler.
    asio::post(loop_, [done = std::move(done), matches] { done(matches); });
  });
}

void PasswordChecker::Stop() { worker_.Stop(false); }

}  // namespace posyvaled
