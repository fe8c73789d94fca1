/*
 * Runs posted jobs one at a time on its own thread. Post queues a job under the mutex and wakes
 * the thread, Work runs each job outside the lock, and Stop sets the flag, may clear the queue,
 * then joins.
 */
#include "base/worker_thread.h"

namespace posyvaled {

// thread_ is declared last, so the mutex, the queue and the flag exist before Work starts.
WorkerThread::WorkerThread() : thread_([this] { Work(); }) {}

WorkerThread::~WorkerThread() { Stop(false); }

bool WorkerThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerThread::Stop(bool finish_queued) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!finish_queued) jobs_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace posyvaled
