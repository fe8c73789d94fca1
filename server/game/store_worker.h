#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <asio.hpp>

#include "base/worker_thread.h"
#include "store/store.h"

namespace posyvaled {

// Runs the game's store calls on a thread of its own, one at a time in the
// order asked, and hands each outcome back on the loop's executor. With a
// database server every call is a round trip over the network; the loop
// serves everyone else meanwhile. Since the jobs run in order, a job sees
// everything the jobs asked before it wrote.
class StoreWorker {
 public:
  StoreWorker(asio::any_io_executor loop, GameStore& store) : loop_(std::move(loop)), store_(store) {}

  // Runs `job(store)` on the worker, then on the loop `done(result)`, or
  // `failed(what)` when the job threw; neither once Stop has run. Called on
  // the loop's thread.
  template <typename Job, typename Done, typename Failed>
  void Run(Job job, Done done, Failed failed) {
    bool queued = worker_.Post([this, job = std::move(job), done = std::move(done),
                  failed = std::move(failed)]() mutable {
      try {
        auto result = job(store_);
        asio::post(loop_, [this, done = std::move(done), result = std::move(result)]() mutable {
          --pending_;
          if (!stopped_) done(std::move(result));
        });
      } catch (const std::exception& error) {
        asio::post(loop_, [this, failed = std::move(failed), what = std::string(error.what())] {
          --pending_;
          if (!stopped_) failed(what);
        });
      }
    });
    if (queued) ++pending_;
  }

  // Jobs asked whose outcome has not reached the loop yet.
  std::size_t Pending() const { return pending_; }

  // Runs the jobs asked so far, then ends the thread; their outcomes are
  // dropped, as nobody is left to tell.
  void Stop() {
    worker_.Stop(true);
    stopped_ = true;
  }

 private:
  asio::any_io_executor loop_;
  GameStore& store_;
  std::size_t pending_ = 0;
  bool stopped_ = false;
  // Last, so that it stops before the rest goes.
  WorkerThread worker_;
};

}  // namespace posyvaled
