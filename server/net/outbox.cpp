#include "net/outbox.h"


namespace posyvaled {
namespace {

// Below this many connections to write, waking the helper costs more than
// it saves.
constexpr std::size_t kHelperMinimum = 64;

// A buffer emptied for reuse keeps at most this much memory.
constexpr std::size_t kKeptBufferCapacity = 256 * 1024;

}  // namespace

Outbox::Outbox(asio::any_io_executor loop, std::chrono::milliseconds interval)
    : loop_(loop), interval_(interval), turn_timer_(std::move(loop)) {}

SharedBytes Outbox::Share(std::optional<int> map, std::string_view frame) {
  std::shared_ptr<std::string>& buffer = map ? map_buffers_[*map].bytes : everyone_buffer_.bytes;
  SharedBytes shared{buffer, buffer->size(), frame.size()};
  buffer->append(frame);
  // Even a frame nobody queues must be dropped at the end of the turn.
  PostTurnEnd();
  return shared;
}

void Outbox::Schedule(std::shared_ptr<QueuedWriter> connection) {
  scheduled_.push_back(std::move(connection));
  PostTurnEnd();
}

void Outbox::PostTurnEnd() {
  if (turn_end_posted_) return;
  turn_end_posted_ = true;
  auto end_turn = [weak = weak_from_this()] {
    if (std::shared_ptr<Outbox> self = weak.lock()) self->EndTurn();
  };
  auto due = last_turn_end_ + interval_;
  // With no interval every turn writes at once; otherwise writing may take
  // at most half of the loop's time.
  if (interval_.count() > 0) {
    due = std::max(due, last_write_end_ + (last_write_end_ - last_turn_end_));
  }
  if (std::chrono::steady_clock::now() >= due) {
    asio::post(loop_, end_turn);
    return;
  }
  turn_timer_.expires_at(due);
  turn_timer_.async_wait([end_turn](const asio::error_code& error) {
    if (!error) end_turn();
  });
}

void Outbox::EndTurn() {
  turn_end_posted_ = false;
  last_turn_end_ = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<QueuedWriter>> connections;
  connections.swap(scheduled_);
  WriteAll(connections);
  last_write_end_ = std::chrono::steady_clock::now();
  // Only the loop's thread from here on: what a connection does after its
  // write may queue and schedule again, for the next turn.
  for (const auto& connection : connections) connection->AfterWrite();
  RenewBuffers();
}

void Outbox::WriteAll(const std::vector<std::shared_ptr<QueuedWriter>>& connections) {
  if (connections.size() < kHelperMinimum) {
    for (const auto& connection : connections) connection->WriteQueued();
    return;
  }
  helper_.RunBatch(connections.size(),
                   [&connections](std::size_t i) { connections[i]->WriteQueued(); });
}

void Outbox::RenewBuffers() {
  auto renew = [](TurnBuffer& buffer) {
    if (buffer.bytes.use_count() > 1) {
      buffer.bytes = std::make_shared<std::string>();
    } else if (buffer.bytes->capacity() > kKeptBufferCapacity) {
      std::string().swap(*buffer.bytes);
    } else {
      buffer.bytes->clear();
    }
  };
  for (auto it = map_buffers_.begin(); it != map_buffers_.end();) {
    // A map nobody spoke on this turn is forgotten.
    if (it->second.bytes->empty() && it->second.bytes.use_count() == 1) {
      it = map_buffers_.erase(it);
      continue;
    }
    renew(it->second);
    ++it;
  }
  renew(everyone_buffer_);
}

}  // namespace posyvaled
