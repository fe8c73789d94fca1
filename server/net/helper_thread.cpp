/*
 * Runs a batch of jobs on the calling thread and one helper. Both threads claim indices from the
 * shared atomic counter next_ until it passes count_. After its own share, the caller closes the
 * batch and waits until the helper is not busy, so job_ stays valid while either thread uses it.
 */
#include "net/helper_thread.h"

namespace posyvaled {

HelperThread::HelperThread() : thread_([this] { Work(); }) {}

HelperThread::~HelperThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HelperThread::RunBatch(std::size_t count, const std::function<void(std::size_t)>& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    batch_open_ = true;
    ++batches_;
  }
  wake_.notify_one();
  TakeJobs();
  std::unique_lock lock(mutex_);
  // Closed, the batch takes no helper that wakes from now on; one that is
  // inside finishes the job it took.
  batch_open_ = false;
  helper_done_.wait(lock, [this] { return !helper_busy_; });
  job_ = nullptr;
}

void HelperThread::TakeJobs() {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    (*job_)(i);
  }
}

void HelperThread::Work() {
  unsigned long joined = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    // Comparing batches_ with joined stops the helper from entering a batch twice, and batch_open_
    // keeps it out of one the caller has closed.
    wake_.wait(lock, [&] { return stopping_ || (batch_open_ && batches_ != joined); });
    if (stopping_) return;
    joined = batches_;
    helper_busy_ = true;
    lock.unlock();
    TakeJobs();
    lock.lock();
    helper_busy_ = false;
    helper_done_.notify_one();
  }
}

}  // namespace posyvaled
