/*
 * Keeps the queued bytes as pieces of shared or own buffers. Appends extend the last piece when
 * they continue it, Gather hands the pieces in order to a vector write, and Consume drops written
 * bytes from the front, trimming the first piece that is only partly sent.
 */
#include "net/outgoing_queue.h"

#include <algorithm>
#include <utility>

#include "net/frame_codec.h"

namespace posyvaled {

void OutgoingQueue::StartPiece(Piece piece) {
  if (last_.size > 0) earlier_.push_back(std::move(last_));
  last_ = std::move(piece);
}

void OutgoingQueue::AppendFrame(std::string_view body) {
  // A fresh own buffer is started when the last piece is a shared range or is empty, so this queue
  // never appends into a shared buffer.
  if (!last_.own || last_.size == 0) StartPiece(Piece{std::make_shared<std::string>(), 0, 0, true});
  std::size_t before = last_.buffer->size();
  posyvaled::AppendFrame(*last_.buffer, body);
  std::size_t added = last_.buffer->size() - before;
  last_.size += added;
  size_ += added;
}

void OutgoingQueue::AppendShared(const SharedBytes& bytes) {
  if (bytes.size == 0) return;
  size_ += bytes.size;
  // A range at offset 100 of size 20 extends a last piece of the same buffer at offset 40 with
  // size 60, giving one piece of size 80.
  if (last_.buffer == bytes.buffer && last_.offset + last_.size == bytes.offset && last_.size > 0) {
    last_.size += bytes.size;
    return;
  }
  StartPiece(Piece{bytes.buffer, bytes.offset, bytes.size, false});
}

std::size_t OutgoingQueue::Gather(std::span<iovec> pieces) const {
  std::size_t count = 0;
  auto add = [&](const Piece& piece) {
    pieces[count].iov_base = piece.buffer->data() + piece.offset;
    pieces[count].iov_len = piece.size;
    ++count;
  };
  for (const Piece& piece : earlier_) {
    if (count == pieces.size()) return count;
    add(piece);
  }
  if (last_.size > 0 && count < pieces.size()) add(last_);
  return count;
}

void OutgoingQueue::Consume(std::size_t bytes) {
  bytes = std::min(bytes, size_);
  size_ -= bytes;
  consumed_total_ += bytes;
  while (bytes > 0 && !earlier_.empty()) {
    Piece& first = earlier_.front();
    if (bytes < first.size) {
      first.offset += bytes;
      first.size -= bytes;
      return;
    }
    bytes -= first.size;
    earlier_.pop_front();
  }
  last_.offset += bytes;
  last_.size -= bytes;
  // An emptied own buffer is dropped rather than grown without end.
  if (last_.size == 0) last_ = Piece();
}

}  // namespace posyvaled
