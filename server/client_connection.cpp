/*
 * Runs one client's socket. A read loop passes the bytes to the frame decoder and hands each whole
 * body to GameServer::HandleRequest, after paying for it from a request-rate bucket. An idle timer
 * closes a connection that sends nothing for idle_timeout. Output is appended to queued_output_,
 * and one posted FlushQueued per turn writes it straight away; only what the socket does not take
 * moves to output_in_flight_ for a single async_write, and the callbacks waiting on those bytes
 * move with it. Each pending handler holds a shared_ptr to the connection and returns without
 * acting once closed_ is set.
 */
#include "client_connection.h"

#include <algorithm>

#include "game_server.h"

namespace posyvaled {

using Clock = std::chrono::steady_clock;

// The rate bucket starts full, at request_burst tokens, and its refill clock starts with the idle
// clock, so a new client may send a whole burst at once.
ClientConnection::ClientConnection(GameServer& server, asio::ip::tcp::socket socket,
                                   int connection_id, const ConnectionLimits& limits)
    : server_(server),
      socket_(std::move(socket)),
      connection_id_(connection_id),
      limits_(limits),
      idle_timer_(socket_.get_executor()),
      delay_timer_(socket_.get_executor()),
      last_request_(Clock::now()),
      request_tokens_(limits.request_burst),
      last_refill_(last_request_) {
  asio::error_code error;
  // The endpoint query fails when the peer is already gone; then peer_address_ stays empty, which
  // PeerAddress documents as unknown.
  auto peer = socket_.remote_endpoint(error);
  if (!error) peer_address_ = peer.address().to_string();
  peer_text_ = error ? "unknown peer" : peer_address_ + ":" + std::to_string(peer.port());
  // Moves are small and must not wait for more to fill a segment.
  socket_.set_option(asio::ip::tcp::no_delay(true), error);
  socket_.set_option(asio::socket_base::send_buffer_size(limits_.socket_send_buffer_bytes), error);
  // Writes that the socket cannot take at once must not block the server.
  socket_.non_blocking(true, error);
}

// The connection must already be owned by a shared_ptr, because both calls use shared_from_this.
// The first idle deadline counts from construction.
void ClientConnection::Start() {
  WatchIdleTime(last_request_ + limits_.idle_timeout);
  ReadSome();
}

void ClientConnection::ReadSome() {
  // Only one read is outstanding at a time: the next one starts only at the end of OnRead, after
  // every body from this read has been handled.
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](const asio::error_code& error,
                                                      std::size_t size) {
                            self->OnRead(error, size);
                          });
}

// Bodies decoded from this read are handled before a bad prefix is acted on, so requests that
// arrived whole ahead of it still count. closed_ is checked after each one because a handler may
// close the connection.
void ClientConnection::OnRead(const asio::error_code& error, std::size_t size) {
  if (closed_) return;
  if (error) {
    Close(error == asio::error::eof ? "closed by the client" : "read failed");
    return;
  }
  std::vector<std::string> bodies;
  bool well_formed = decoder_.Feed(std::string_view(read_buffer_.data(), size), bodies);
  for (const std::string& body : bodies) {
    if (!PayForRequest()) {
      Close("more requests than allowed per second");
      return;
    }
    server_.HandleRequest(*this, body);
    if (closed_) return;
  }
  if (!well_formed) {
    Close("malformed frame prefix");
    return;
  }
  ReadSome();
}

// A token bucket: the time since the last call refills it at requests_per_second, up to
// request_burst. With the defaults, a client idle for one second gets 200 tokens back, and 401
// requests in one read empty a full bucket and close the connection on the last. The call also
// stamps last_request_, which is the only thing the idle timer reads.
bool ClientConnection::PayForRequest() {
  Clock::time_point now = Clock::now();
  last_request_ = now;
  std::chrono::duration<double> elapsed = now - last_refill_;
  last_refill_ = now;
  request_tokens_ = std::min(limits_.request_burst,
                             request_tokens_ + elapsed.count() * limits_.requests_per_second);
  if (request_tokens_ < 1) return false;
  request_tokens_ -= 1;
  return true;
}

void ClientConnection::CountFaultyRequest() {
  // With the default limit of 10, the eleventh faulty request closes the connection; the count is
  // never lowered.
  if (++faulty_requests_ > limits_.faulty_requests) Close("too many faulty requests");
}

void ClientConnection::After(Clock::duration delay, std::function<void()> then) {
  // Re-arming the timer cancels a pending wait, whose handler then gets an error and skips its
  // callback.
  delay_timer_.expires_after(delay);
  delay_timer_.async_wait([self = shared_from_this(), then = std::move(then)](
                              const asio::error_code& error) {
    if (!error && !self->closed_) then();
  });
}

// Example with the 60 s default: if a request arrives 50 s after the deadline was set, the timer
// fires at 60 s and waits again until 110 s.
void ClientConnection::WatchIdleTime(Clock::time_point deadline) {
  idle_timer_.expires_at(deadline);
  idle_timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (error || self->closed_) return;
    // Requests do not touch the timer; it looks at the last one when it
    // fires and waits again for the rest of the time.
    Clock::time_point due = self->last_request_ + self->limits_.idle_timeout;
    if (Clock::now() >= due) {
      self->Close("no request within the idle time");
    } else {
      self->WatchIdleTime(due);
    }
  });
}

void ClientConnection::Send(std::string_view body) {
  // Once overflowing_ is set nothing more is queued; the posted Close follows.
  if (closed_ || overflowing_) return;
  AppendFrame(queued_output_, body);
  AfterQueued();
}

void ClientConnection::SendFrame(std::string_view frame) {
  if (closed_ || overflowing_) return;
  queued_output_.append(frame);
  AfterQueued();
}

void ClientConnection::AfterQueued() {
  // Example: with the 256 KiB limit, a queue one byte over it marks the connection overflowing.
  // The close is posted so that it never runs inside Send or SendFrame.
  if (queued_output_.size() > limits_.queued_output_bytes) {
    overflowing_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->Close("the client does not read what it is sent");
    });
    return;
  }
  // When a write is in flight, OnWritten picks up the queue itself; when a flush is already
  // posted, it is still to come. Either way no second write starts.
  if (!output_in_flight_.empty() || write_posted_) return;
  // The write waits behind the handlers that are ready now, so that every
  // frame they queue for this client goes out in the same write: one
  // system call per client and turn instead of one per frame.
  write_posted_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->FlushQueued(); });
}

void ClientConnection::FlushQueued() {
  // Cleared first, so that sends made by the callbacks below post a new flush.
  write_posted_ = false;
  if (closed_ || !output_in_flight_.empty() || queued_output_.empty()) return;
  // Most of the time the socket takes everything at once; only what it
  // does not take waits for an asynchronous write.
  asio::error_code error;
  std::size_t written = socket_.write_some(asio::buffer(queued_output_), error);
  // On would_block or try_again nothing was taken, so written is 0 and the whole queue goes to the
  // asynchronous write.
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    Close("write failed");
    return;
  }
  // WriteQueued moves after_queued_ along with the remaining bytes, so those callbacks wait until
  // the rest is written.
  if (written < queued_output_.size()) {
    queued_output_.erase(0, written);
    WriteQueued();
    return;
  }
  queued_output_.clear();
  std::vector<std::function<void()>> done;
  // Swapped out before running, as a callback may call WhenWritten and append to after_queued_.
  done.swap(after_queued_);
  for (const auto& callback : done) callback();
}

// Picks the list by where the newest bytes are: still queued, in flight, or already handed over.
// In the last case done is posted, so it never runs inside this call.
void ClientConnection::WhenWritten(std::function<void()> done) {
  if (closed_) return;
  if (!queued_output_.empty()) {
    after_queued_.push_back(std::move(done));
  } else if (!output_in_flight_.empty()) {
    after_in_flight_.push_back(std::move(done));
  } else {
    asio::post(socket_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
      if (!self->closed_) done();
    });
  }
}

void ClientConnection::WriteQueued() {
  // The in-flight buffer must stay untouched until async_write completes; after the swap, new
  // frames go to the now-empty queue. Both callers reach this with output_in_flight_ and
  // after_in_flight_ empty.
  output_in_flight_.swap(queued_output_);
  after_in_flight_.swap(after_queued_);
  asio::async_write(socket_, asio::buffer(output_in_flight_),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      self->OnWritten(error);
                    });
}

void ClientConnection::OnWritten(const asio::error_code& error) {
  if (closed_) return;
  if (error) {
    Close("write failed");
    return;
  }
  output_in_flight_.clear();
  std::vector<std::function<void()>> done;
  done.swap(after_in_flight_);
  // The next batch starts before the callbacks run, so frames they send join the queue behind it.
  if (!queued_output_.empty()) WriteQueued();
  for (const auto& callback : done) callback();
}

void ClientConnection::Close(const char* reason) {
  // Abandon sets closed_ before the server is told, so the server's handling cannot reach Close
  // again for this connection.
  if (closed_) return;
  Abandon();
  server_.OnConnectionClosed(*this, reason);
}

void ClientConnection::Abandon() {
  // Cancelled timers and the closed socket complete their pending handlers with errors, and each
  // handler returns on closed_.
  closed_ = true;
  asio::error_code ignored;
  idle_timer_.cancel();
  delay_timer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace posyvaled
