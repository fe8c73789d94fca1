#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "net/helper_thread.h"
#include "net/outgoing_queue.h"

namespace posyvaled {

// Something whose queued bytes the Outbox writes: a client's connection.
class QueuedWriter {
 public:
  virtual ~QueuedWriter() = default;
  // Hands as much of the queue to the system as it takes now; may run on
  // the Outbox's helper thread and touches only this writer.
  virtual void WriteQueued() = 0;
  // Back on the loop's thread once every writer of the turn has written.
  virtual void AfterWrite() = 0;
};

// Writes what the connections have queued once per turn of the loop, and
// keeps the buffers that messages for many users are encoded into.
//
// A connection that queues something is scheduled; the write of all
// scheduled connections waits behind the handlers that are ready now, so
// every frame they queue for one client goes out in one system call. Turns
// end at most once per interval: under load a client gets one larger write
// instead of many small ones, which saves the system far more work (each
// write is a packet to send and receive) than the wait costs. When the
// writes of a turn take longer than the interval, as with thousands of busy
// clients, the next turn waits as long as they took, so the loop keeps at
// least half of its time for reading and handling requests. With
// many connections to write, a helper thread writes some of them while the
// loop's thread writes the rest; the loop goes on once both are done, so
// the rest of the server stays single-threaded.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  Outbox(asio::any_io_executor loop, std::chrono::milliseconds interval);

  // Appends `frame` to the turn's buffer for `map` (for everyone when
  // none) and returns its range, for each recipient to queue.
  SharedBytes Share(std::optional<int> map, std::string_view frame);
  // Writes the writer's queue at the end of this turn.
  void Schedule(std::shared_ptr<QueuedWriter> connection);

 private:
  struct TurnBuffer {
    std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  };

  void PostTurnEnd();
  void EndTurn();
  void WriteAll(const std::vector<std::shared_ptr<QueuedWriter>>& connections);
  // Starts the next turn's buffers: one that no connection holds any more
  // is emptied for reuse, one still held is left to its holders.
  void RenewBuffers();

  asio::any_io_executor loop_;
  std::chrono::milliseconds interval_;
  asio::steady_timer turn_timer_;
  bool turn_end_posted_ = false;
  std::chrono::steady_clock::time_point last_turn_end_;
  // When the last turn's writes were done; they began at last_turn_end_,
  // and the next turn waits at least as long again.
  std::chrono::steady_clock::time_point last_write_end_;
  std::vector<std::shared_ptr<QueuedWriter>> scheduled_;
  std::unordered_map<int, TurnBuffer> map_buffers_;
  TurnBuffer everyone_buffer_;
  HelperThread helper_;
};

}  // namespace posyvaled
