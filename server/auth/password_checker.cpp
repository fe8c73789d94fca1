#include "auth/password_checker.h"

#include "auth/password_hash.h"

namespace posyvaled {

PasswordChecker::PasswordChecker(asio::any_io_executor loop)
    : loop_(std::move(loop)), thread_([this] { Work(); }) {}

PasswordChecker::~PasswordChecker() { Stop(); }

void PasswordChecker::Check(std::string password, std::string stored_hash,
                            std::function<void(bool)> done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(Job{std::move(password), std::move(stored_hash), std::move(done)});
  }
  wake_.notify_one();
}

void PasswordChecker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PasswordChecker::Work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    bool matches = VerifyPassword(job.password, job.stored_hash);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    asio::post(loop_, [done = std::move(job.done), matches] { done(matches); });
  }
}

}  // namespace posyvaled
