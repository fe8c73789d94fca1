#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace posyvaled {

// A thread of its own that runs jobs one at a time, in the order they were
// handed in: work that must not hold up the thread that asks for it (a
// password hash, a database round trip).
class WorkerThread {
 public:
  WorkerThread();
  // Stops as Stop(false) does.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues `job`; once stopping, it is dropped (false).
  bool Post(std::function<void()> job);
  // Ends the thread: with `finish_queued` once every job queued so far has
  // run, else once the one running has (the others are dropped).
  void Stop(bool finish_queued);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace posyvaled
