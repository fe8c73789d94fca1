#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace posyvaled {

// A second thread that shares a batch of independent jobs with the thread
// that asks for them. The caller works on the batch too and returns once
// every job has run, so nothing the jobs touch is used by two threads
// outside a batch. A helper that is slow to wake (the machine is busy)
// holds nobody up: the caller takes the jobs it has not started.
class HelperThread {
 public:
  HelperThread();
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs job(0) ... job(count - 1), each once, on this thread and the
  // helper; returns when all have finished. Jobs must not throw.
  void RunBatch(std::size_t count, const std::function<void(std::size_t)>& job);

 private:
  void Work();
  // Runs jobs of the current batch until none is left.
  void TakeJobs();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable helper_done_;
  // Guarded by mutex_: a batch is open for the helper to join, the helper
  // is working on one, and batches so far (so it joins each at most once).
  bool batch_open_ = false;
  bool helper_busy_ = false;
  unsigned long batches_ = 0;
  bool stopping_ = false;
  // The batch itself, set before it opens.
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::thread thread_;
};

}  // namespace posyvaled
