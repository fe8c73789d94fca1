#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace posyvaled {

// A range of a buffer that several connections may hold at once: a message
// for many users is encoded once, and each of them queues the range.
struct SharedBytes {
  std::shared_ptr<std::string> buffer;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The bytes waiting to be written to one connection, in the order they were
// queued: frames encoded for this connection alone, and ranges of shared
// buffers. A range that continues the last one queued from the same buffer
// is joined to it, so the moves a connection is sent in one turn of the
// loop usually make a single piece. Shared buffers are only appended to
// while a range of them is queued, so a range stays valid.
class OutgoingQueue {
 public:
  OutgoingQueue() = default;
  // A copy would append to the same buffers of its own.
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  // Encodes `body` as a frame of this connection's own (see AppendFrame).
  void AppendFrame(std::string_view body);
  void AppendShared(const SharedBytes& bytes);

  // Bytes queued and not yet consumed.
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Bytes ever consumed, and ever queued, since the queue was made.
  std::uint64_t ConsumedTotal() const { return consumed_total_; }
  std::uint64_t QueuedTotal() const { return consumed_total_ + size_; }

  // Points up to `pieces.size()` entries at the queued bytes from the
  // front; returns how many it filled.
  std::size_t Gather(std::span<iovec> pieces) const;
  // Drops `bytes` (at most Size()) from the front.
  void Consume(std::size_t bytes);

 private:
  struct Piece {
    std::shared_ptr<std::string> buffer;
    std::size_t offset = 0;
    std::size_t size = 0;
    // The buffer belongs to this queue alone and may be appended to while
    // the piece is the last one.
    bool own = false;
  };

  // Ends the last piece and starts `piece` as the new last one.
  void StartPiece(Piece piece);

  // The pieces before the last, from the front.
  std::deque<Piece> earlier_;
  // The last piece, kept here rather than in earlier_ because most
  // frames extend it: a broadcast to many connections then touches each
  // connection's own memory only. Empty (size 0) when nothing is queued.
  Piece last_;
  std::size_t size_ = 0;
  std::uint64_t consumed_total_ = 0;
};

}  // namespace posyvaled
