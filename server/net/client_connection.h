#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "net/frame_codec.h"
#include "net/outbox.h"
#include "net/outgoing_queue.h"
#include "net/request_handler.h"

namespace posyvaled {

class Outbox;

// What one connection may do before the server drops it.
struct ConnectionLimits {
  // No request at all for this long ends the connection. The client sends
  // "keepAlive" after 15 s of silence, so a live client never comes close.
  std::chrono::milliseconds idle_timeout{60000};
  // A connection not logged in this long after it was accepted is closed,
  // whatever it sends meanwhile: the client sends its login at once and
  // gives up on the answer after about ten seconds.
  std::chrono::milliseconds login_deadline{10000};
  // Requests are paid from a bucket that holds `request_burst` and refills
  // at `requests_per_second`; a request finding it empty ends the
  // connection. A person walking with auto-repeat sends about 30 a second.
  double requests_per_second = 200;
  double request_burst = 400;
  // Malformed, unknown or forged requests a connection may send in all;
  // the next one ends it.
  int faulty_requests = 10;
  // Bytes queued for a client that does not read; more ends the connection
  // instead of buffering without end.
  std::size_t queued_output_bytes = 256 * 1024;
  // The socket's own send buffer, fixed so that the system does not grow it
  // to megabytes for a client that does not read (the system doubles it).
  int socket_send_buffer_bytes = 64 * 1024;
};

// One client's TCP connection: reads frames, hands each message body to the
// server, and queues the frames it is sent; the Outbox writes the queue
// once per turn of the loop, so frames queued while the server handles one
// batch of reads go out together. What the socket does not take waits for
// it to drain. Lives as long as an operation on it is pending.
class ClientConnection : public QueuedWriter, public std::enable_shared_from_this<ClientConnection> {
 public:
  // A connection `from_proxy` comes from a trusted load balancer and
  // begins with its PROXY header, which names the user's address.
  ClientConnection(RequestHandler& handler, Outbox& outbox, asio::ip::tcp::socket socket,
                   int connection_id, const ConnectionLimits& limits, bool from_proxy = false);

  void Start();
  // Queues one message body for sending. When the queue outgrows its limit
  // the connection is closed soon after, never inside this call, so callers
  // may send while walking the list of connections.
  void Send(std::string_view body);
  // Queues a frame encoded once for many users (see Outbox::Share), as
  // Send does.
  void SendShared(const SharedBytes& frame);
  // Runs `done` once every frame queued so far has been handed to the
  // system; never when the connection closes first.
  void WhenWritten(std::function<void()> done);
  // Closes the socket and tells the server, once.
  void Close(const char* reason);
  // Closes the socket without telling the server (the server is stopping).
  void Abandon();
  // Counts a request the server refused as faulty; closes the connection
  // when there have been too many.
  void CountFaultyRequest();
  // Runs `then` after `delay` unless the connection has closed by then. One
  // at a time: a second call replaces the first.
  void After(std::chrono::steady_clock::duration delay, std::function<void()> then);

  int Id() const { return connection_id_; }
  std::chrono::steady_clock::time_point AcceptedAt() const { return accepted_at_; }
  const std::string& PeerText() const { return peer_text_; }
  // The peer's address without the port; empty when unknown. Through a
  // trusted balancer, the user's address once its header has been read.
  const std::string& PeerAddress() const { return peer_address_; }
  // Still waiting for the balancer's header: the user's address is not
  // known yet.
  bool AwaitsProxyHeader() const { return awaiting_proxy_header_; }
  bool IsClosed() const { return closed_; }

  // Hands as much of the queue to the system as it takes now. The Outbox
  // calls it for the connections it writes, possibly on its helper thread
  // while the loop's thread waits; it touches only this connection.
  void WriteQueued() override;
  // Back on the loop's thread after WriteQueued: closes the connection on
  // a failed write, runs what waited for the written frames, and waits for
  // the socket to drain when it did not take everything.
  void AfterWrite() override;

  // The user number after a successful login on this connection.
  std::optional<int> logged_in_user;
  // A login request is waiting for its turn or its password check.
  bool login_pending = false;
  // The connection is counted against its address's cap.
  bool address_counted = false;

 private:
  void ReadSome();
  void OnRead(const asio::error_code& error, std::size_t size);
  // Gathers the balancer's header from the bytes received; true once it
  // has been read and the connection goes on, with the bytes that followed
  // it in `rest`.
  bool TakeProxyHeader(std::string_view received, std::string& rest);
  // Takes one request from the rate bucket; false when it is empty.
  bool PayForRequest();
  // After something was queued: drops a client whose queue outgrew its
  // limit, or sees that a write follows.
  void AfterQueued();
  void ScheduleWrite();
  void WaitUntilWritable();
  void WatchIdleTime(std::chrono::steady_clock::time_point deadline);
  void WatchLoginDeadline();

  RequestHandler& handler_;
  Outbox& outbox_;
  const ConnectionLimits& limits_;
  // What a broadcast touches in each recipient comes first, together.
  bool closed_ = false;
  bool overflowing_ = false;
  // The Outbox writes the queue at the end of this turn.
  bool write_scheduled_ = false;
  // The socket took less than the whole queue; the rest waits for room.
  bool awaiting_room_ = false;
  // Frames waiting to be written.
  OutgoingQueue output_;
  // The error of the last WriteQueued, if it failed.
  int write_error_ = 0;
  // What to run once the queue has been written up to a byte count.
  struct WrittenCallback {
    std::uint64_t written_total;
    std::function<void()> done;
  };
  std::vector<WrittenCallback> when_written_;
  asio::ip::tcp::socket socket_;
  int connection_id_;
  std::string peer_address_;
  std::string peer_text_;
  bool awaiting_proxy_header_;
  // The part of the balancer's header received so far.
  std::string proxy_header_;
  std::array<char, 4096> read_buffer_{};
  FrameDecoder decoder_;
  asio::steady_timer idle_timer_;
  asio::steady_timer delay_timer_;
  asio::steady_timer login_timer_;
  std::chrono::steady_clock::time_point accepted_at_;
  std::chrono::steady_clock::time_point last_request_;
  double request_tokens_;
  std::chrono::steady_clock::time_point last_refill_;
  int faulty_requests_ = 0;
};

}  // namespace posyvaled
