#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "bus/bus_address.h"

namespace posyvaled {

class RedisLink;

// Publishes to and receives from one Redis publish/subscribe channel.
// Redis hands the channel's messages to every subscriber in one order, the
// order it took them in, so every process sees the same sequence (its own
// messages included).
//
// Two threads talk to Redis over blocking links (see RedisLink): one holds
// the subscription and posts each message into the io_context, one owns the
// publishing connection and sends what the loop queued, many messages per
// round trip. A lost connection is made again; the
// messages of a failed batch are handed back as undelivered and logged.
class RedisBus {
 public:
  using Receiver = std::function<void(std::string message)>;

  // All run on the io_context's thread:
  struct Handlers {
    // Each message of the channel, in the channel's order.
    Receiver receive;
    // Each message of a batch that could not be published, in the order
    // queued. Redis may still have passed on some of them.
    Receiver undelivered;
    // After either connection was lost and made again: messages published
    // or sent in between are lost.
    std::function<void()> relinked;
  };

  // Connects and subscribes before it returns, so nothing published after
  // it is missed. Throws BusError when Redis cannot be reached.
  RedisBus(asio::io_context& io, const BusAddress& address, std::string channel,
           Handlers handlers, std::ostream& log);
  ~RedisBus();
  RedisBus(const RedisBus&) = delete;
  RedisBus& operator=(const RedisBus&) = delete;

  // Queues a message; called on the io_context's thread. Ignored after Stop.
  void Publish(std::string message);
  // Sends what is queued, then ends the subscription and both threads.
  void Stop();

 private:
  // "host:port", for the log (never the password).
  std::string Where() const;
  // Both throw BusError.
  std::unique_ptr<RedisLink> Connect() const;
  std::unique_ptr<RedisLink> ConnectAndSubscribe() const;
  void PublishLoop(RedisLink* first_link);
  // Sends the batch in one round trip, connecting first when `link` is
  // null; false (and the link dropped) when it failed.
  bool SendBatch(std::unique_ptr<RedisLink>& link, const std::vector<std::string>& batch);
  void SubscribeLoop();
  // Waits up to a second for Stop; true when stopping.
  bool PauseUnlessStopping();
  // Writes a line to the log on the io_context's thread.
  void Report(std::string line);

  asio::io_context& io_;
  BusAddress address_;
  std::string channel_;
  Handlers handlers_;
  std::ostream& log_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queue_;
  bool stopping_ = false;
  // The subscription's connection; freed only by its thread, under the
  // mutex, so Stop can shut it down to end a blocking read.
  RedisLink* subscriber_ = nullptr;

  std::thread publisher_thread_;
  std::thread subscriber_thread_;
};

}  // namespace posyvaled
