/*
 * Runs one client's TCP connection on an asio loop: bytes read lose an optional PROXY header, are
 * cut into frames, and each body is charged to a token bucket before going to the RequestHandler.
 * Outgoing frames wait in an OutgoingQueue until the Outbox calls WriteQueued, which uses sendmsg
 * on the raw socket, and then AfterWrite, which waits for room if bytes remain and runs
 * WhenWritten callbacks by byte count. Every async handler holds a shared_ptr to the connection
 * and checks closed_, which Abandon sets before shutting the socket.
 */
#include "net/client_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "net/proxy_header.h"

namespace posyvaled {

using Clock = std::chrono::steady_clock;

ClientConnection::ClientConnection(RequestHandler& handler, Outbox& outbox,
                                   asio::ip::tcp::socket socket, int connection_id,
                                   const ConnectionLimits& limits, bool from_proxy)
    : handler_(handler),
      outbox_(outbox),
      limits_(limits),
      socket_(std::move(socket)),
      connection_id_(connection_id),
      awaiting_proxy_header_(from_proxy),
      idle_timer_(socket_.get_executor()),
      delay_timer_(socket_.get_executor()),
      login_timer_(socket_.get_executor()),
      accepted_at_(Clock::now()),
      last_request_(accepted_at_),
      request_tokens_(limits.request_burst),
      last_refill_(last_request_) {
  asio::error_code error;
  auto peer = socket_.remote_endpoint(error);
  if (!error) peer_address_ = peer.address().to_string();
  // When remote_endpoint fails the connection is still built, with an empty address and the text
  // "unknown peer".
  peer_text_ = error ? "unknown peer" : peer_address_ + ":" + std::to_string(peer.port());
  // Moves are small and must not wait for more to fill a segment.
  socket_.set_option(asio::ip::tcp::no_delay(true), error);
  // The same error object is reused and never checked, so an option the system refuses leaves its
  // default.
  socket_.set_option(asio::socket_base::send_buffer_size(limits_.socket_send_buffer_bytes), error);
  // Writes that the socket cannot take at once must not block the server.
  socket_.non_blocking(true, error);
}

void ClientConnection::Start() {
  WatchIdleTime(last_request_ + limits_.idle_timeout);
  WatchLoginDeadline();
  ReadSome();
}

void ClientConnection::ReadSome() {
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](const asio::error_code& error,
                                                      std::size_t size) {
                            self->OnRead(error, size);
                          });
}

// A read still pending when Close ran completes with an error afterwards; closed_ makes it return
// before reporting a second close.
void ClientConnection::OnRead(const asio::error_code& error, std::size_t size) {
  if (closed_) return;
  if (error) {
    Close(error == asio::error::eof ? "closed by the client" : "read failed");
    return;
  }
  std::string_view received(read_buffer_.data(), size);
  std::string after_header;
  if (awaiting_proxy_header_) {
    // False means either ReadSome was already called for the rest of the header or the connection
    // is closing, so this path must not read again.
    if (!TakeProxyHeader(received, after_header)) return;
    received = after_header;
  }
  std::vector<std::string> bodies;
  bool well_formed = decoder_.Feed(received, bodies);
  for (const std::string& body : bodies) {
    // Each body pays separately, so a batch that empties the bucket closes midway, after the
    // bodies before it were handled.
    if (!PayForRequest()) {
      Close("more requests than allowed per second");
      return;
    }
    handler_.HandleRequest(*this, body);
    if (closed_) return;
  }
  // Checked after the loop, so the bodies decoded before the bad byte are still handled.
  if (!well_formed) {
    Close("malformed frame prefix");
    return;
  }
  ReadSome();
}

bool ClientConnection::TakeProxyHeader(std::string_view received, std::string& rest) {
  proxy_header_.append(received);
  ProxyHeader header = ReadProxyHeader(proxy_header_);
  if (header.status == ProxyHeader::Status::kIncomplete) {
    ReadSome();
    return false;
  }
  if (header.status == ProxyHeader::Status::kInvalid) {
    Close("no valid PROXY header from the balancer");
    return false;
  }
  rest = proxy_header_.substr(header.size);
  // Assigning a fresh string releases the header's buffer, which clear() might keep.
  proxy_header_ = std::string();
  awaiting_proxy_header_ = false;
  // Without an address (the balancer's own check) the balancer's counts.
  if (!header.source_address.empty()) {
    peer_address_ = header.source_address;
    peer_text_ = peer_address_ + " port " + std::to_string(header.source_port) + " through " +
                 peer_text_;
  }
  // Called even when the header carried no address; the handler may close the connection, hence
  // the closed_ check.
  handler_.OnPeerAddressKnown(*this);
  return !closed_;
}

bool ClientConnection::PayForRequest() {
  Clock::time_point now = Clock::now();
  // Set before the bucket check, so even a refused request counts for the idle timer.
  last_request_ = now;
  std::chrono::duration<double> elapsed = now - last_refill_;
  last_refill_ = now;
  // Example with 200 per second: 0.5 s after the last refill an empty bucket holds 100 tokens,
  // never more than request_burst.
  request_tokens_ = std::min(limits_.request_burst,
                             request_tokens_ + elapsed.count() * limits_.requests_per_second);
  if (request_tokens_ < 1) return false;
  request_tokens_ -= 1;
  return true;
}

void ClientConnection::CountFaultyRequest() {
  // With the default of 10, the eleventh faulty request closes the connection.
  if (++faulty_requests_ > limits_.faulty_requests) Close("too many faulty requests");
}

void ClientConnection::After(Clock::duration delay, std::function<void()> then) {
  // Resetting the expiry cancels any earlier wait, whose handler then gets an error and skips its
  // action.
  delay_timer_.expires_after(delay);
  delay_timer_.async_wait([self = shared_from_this(), then = std::move(then)](
                              const asio::error_code& error) {
    if (!error && !self->closed_) then();
  });
}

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
      // Example: with a 60 s idle time and the last request 50 s after acceptance, the first
      // firing at 60 s waits again until 110 s.
      self->WatchIdleTime(due);
    }
  });
}

void ClientConnection::WatchLoginDeadline() {
  login_timer_.expires_at(accepted_at_ + limits_.login_deadline);
  login_timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // Only logged_in_user counts, so a connection whose login is still pending when the deadline
    // passes is closed as well.
    if (error || self->closed_ || self->logged_in_user) return;
    self->Close("not logged in in time");
  });
}

void ClientConnection::Send(std::string_view body) {
  // After an overflow, later frames are dropped silently until the posted Close runs.
  if (closed_ || overflowing_) return;
  output_.AppendFrame(body);
  AfterQueued();
}

void ClientConnection::SendShared(const SharedBytes& frame) {
  if (closed_ || overflowing_) return;
  output_.AppendShared(frame);
  AfterQueued();
}

void ClientConnection::AfterQueued() {
  if (output_.Size() > limits_.queued_output_bytes) {
    // overflowing_ blocks further queueing, so only one Close is ever posted.
    overflowing_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->Close("the client does not read what it is sent");
    });
    return;
  }
  // While the socket has no room, the wait for room schedules the write.
  if (!awaiting_room_) ScheduleWrite();
}

void ClientConnection::ScheduleWrite() {
  // One Outbox entry per turn; AfterWrite clears the flag.
  if (write_scheduled_) return;
  write_scheduled_ = true;
  outbox_.Schedule(shared_from_this());
}

void ClientConnection::WriteQueued() {
  if (closed_) return;
  // The most pieces one system call takes.
  constexpr std::size_t kMaxPieces = 1024;
  std::array<iovec, kMaxPieces> pieces;
  // Loops until the queue is empty or the socket takes less than it was offered.
  while (!output_.Empty()) {
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = output_.Gather(pieces);
    std::size_t offered = 0;
    for (std::size_t i = 0; i < message.msg_iovlen; ++i) offered += pieces[i].iov_len;
    // MSG_NOSIGNAL makes a vanished peer yield EPIPE instead of raising SIGPIPE; MSG_DONTWAIT
    // keeps the call from waiting.
    ssize_t written = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A full socket is no error, since AfterWrite sees the bytes left and waits for room; any
      // other errno is kept for AfterWrite to close on the loop's thread.
      if (errno != EAGAIN && errno != EWOULDBLOCK) write_error_ = errno;
      return;
    }
    output_.Consume(static_cast<std::size_t>(written));
    // A short write means the socket is full; another would fail.
    if (static_cast<std::size_t>(written) < offered) return;
  }
}

void ClientConnection::AfterWrite() {
  write_scheduled_ = false;
  if (closed_) return;
  if (write_error_ != 0) {
    Close("write failed");
    return;
  }
  // The wait is set up before the callbacks run, since one of them may close the connection.
  if (!output_.Empty()) WaitUntilWritable();
  std::uint64_t written_total = output_.ConsumedTotal();
  std::size_t ready = 0;
  // Totals only grow, so the callbacks are in order and the ready ones form a prefix; one
  // registered at total 500 runs once 500 bytes have been consumed.
  while (ready < when_written_.size() && when_written_[ready].written_total <= written_total) {
    ++ready;
  }
  if (ready > 0) {
    // Moved out first because a callback may call WhenWritten or Send and change when_written_
    // while the others run.
    std::vector<WrittenCallback> done(std::make_move_iterator(when_written_.begin()),
                                      std::make_move_iterator(when_written_.begin() + ready));
    when_written_.erase(when_written_.begin(), when_written_.begin() + ready);
    for (const WrittenCallback& callback : done) {
      if (closed_) return;
      callback.done();
    }
  }
}

void ClientConnection::WaitUntilWritable() {
  if (awaiting_room_) return;
  awaiting_room_ = true;
  socket_.async_wait(asio::socket_base::wait_write,
                     [self = shared_from_this()](const asio::error_code& error) {
                       // Cleared before the closed_ check so the flag is never left set once the
                       // wait ends.
                       self->awaiting_room_ = false;
                       if (self->closed_) return;
                       if (error) return self->Close("write failed");
                       self->ScheduleWrite();
                     });
}

void ClientConnection::WhenWritten(std::function<void()> done) {
  if (closed_) return;
  if (output_.Empty()) {
    // Posted rather than run at once, so `done` never runs inside the caller.
    asio::post(socket_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
      if (!self->closed_) done();
    });
    return;
  }
  when_written_.push_back(WrittenCallback{output_.QueuedTotal(), std::move(done)});
}

void ClientConnection::Close(const char* reason) {
  if (closed_) return;
  // closed_ is set before the handler hears of the close, so Send and Close calls it makes return
  // at once.
  Abandon();
  handler_.OnConnectionClosed(*this, reason);
}

void ClientConnection::Abandon() {
  closed_ = true;
  asio::error_code ignored;
  idle_timer_.cancel();
  delay_timer_.cancel();
  login_timer_.cancel();
  // Closing the socket ends the pending read and write wait with errors; their handlers return on
  // closed_.
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace posyvaled
