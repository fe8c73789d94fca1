/*
 * Connects the io_context to one Redis channel through two blocking threads that share one mutex,
 * condition variable, message queue and stop flag. Publish queues messages, PublishLoop takes the
 * whole queue, and SendBatch pipelines it, connecting again when the link was dropped.
 * SubscribeLoop reads the subscription and connects again after a pause when it is lost. Messages,
 * undelivered batches, reconnections and log lines are all posted to the io_context, so handlers
 * and the log run only there.
 */
#include "bus/redis_bus.h"

#include <charconv>
#include <chrono>

#include <hiredis/hiredis.h>

#include "bus/redis_link.h"

namespace posyvaled {
namespace {

constexpr timeval kConnectTimeout{2, 0};
// A publish waits this long for Redis's answer before the connection is
// given up.
constexpr timeval kReplyTimeout{5, 0};
// This is also the wait between reconnection attempts, so an unreachable Redis is tried about once
// a second.
constexpr std::chrono::seconds kReconnectPause{1};

}  // namespace

RedisBus::RedisBus(asio::io_context& io, const BusAddress& address, std::string channel,
                   Handlers handlers, std::ostream& log)
    : io_(io),
      address_(address),
      channel_(std::move(channel)),
      handlers_(std::move(handlers)),
      log_(log) {
  std::unique_ptr<RedisLink> publisher;
  try {
    publisher = Connect();
  } catch (const BusError& error) {
    throw BusError("cannot reach the bus at " + Where() + ": " + error.what());
  }
  // Both links exist before either thread starts, and the raw pointers hand each link to the
  // thread that owns it from then on.
  subscriber_ = ConnectAndSubscribe().release();
  publisher_thread_ = std::thread([this, link = publisher.release()] { PublishLoop(link); });
  subscriber_thread_ = std::thread([this] { SubscribeLoop(); });
}

RedisBus::~RedisBus() { Stop(); }

std::string RedisBus::Where() const {
  return address_.host + ":" + std::to_string(address_.port);
}

std::unique_ptr<RedisLink> RedisBus::Connect() const {
  auto link = std::make_unique<RedisLink>(address_, kConnectTimeout);
  link->SetReadTimeout(kReplyTimeout);
  return link;
}

std::unique_ptr<RedisLink> RedisBus::ConnectAndSubscribe() const {
  std::string error;
  try {
    std::unique_ptr<RedisLink> link = Connect();
    link->Append({"SUBSCRIBE", channel_});
    // The reply is null when the flush fails or no confirmation comes within kReplyTimeout.
    redisReply* reply = link->Flush() ? link->Read() : nullptr;
    bool subscribed = reply && reply->type == REDIS_REPLY_ARRAY;
    if (reply) freeReplyObject(reply);
    if (subscribed) {
      // Subscribed: messages come whenever someone publishes, so reads wait
      // without a limit.
      link->SetReadTimeout(timeval{0, 0});
      return link;
    }
    // A reply of another type, such as an error, leaves no link error and is reported as
    // "refused".
    error = link->Error().empty() ? "refused" : link->Error();
  } catch (const BusError& failure) {
    error = failure.what();
  }
  throw BusError("cannot subscribe to the bus at " + Where() + ": " + error);
}

void RedisBus::Publish(std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(message));
  }
  wake_.notify_all();
}

void RedisBus::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends the subscriber's blocking read.
    if (subscriber_) subscriber_->Shutdown();
  }
  wake_.notify_all();
  if (publisher_thread_.joinable()) publisher_thread_.join();
  if (subscriber_thread_.joinable()) subscriber_thread_.join();
}

void RedisBus::PublishLoop(RedisLink* first_link) {
  std::unique_ptr<RedisLink> link(first_link);
  std::vector<std::string> batch;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // A lost connection is made again without waiting for the next
      // message, so the loop hears promptly that the link is back.
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || !link; });
      // When stopping, what was queued is still sent.
      if (stopping_ && queue_.empty()) break;
      // Swapping takes everything queued in one step and hands Publish the cleared vector's
      // storage.
      batch.swap(queue_);
    }
    if (!SendBatch(link, batch)) {
      if (!batch.empty()) {
        Report("bus: dropped " + std::to_string(batch.size()) + " messages");
        // The batch is moved into the task, and clear() below resets it for the next round.
        asio::post(io_, [this, batch = std::move(batch)]() mutable {
          for (std::string& message : batch) handlers_.undelivered(std::move(message));
        });
      }
      // The loop pauses even when nothing was dropped (a failed reconnect). The wait predicate
      // stays true while link is null, so without the pause the loop would spin.
      if (PauseUnlessStopping()) break;
    }
    batch.clear();
  }
}

bool RedisBus::SendBatch(std::unique_ptr<RedisLink>& link,
                         const std::vector<std::string>& batch) {
  if (!link) {
    try {
      link = Connect();
    } catch (const BusError& error) {
      Report(std::string("bus: cannot publish: ") + error.what());
      return false;
    }
    // Only a lost connection is made again here (the first one comes from
    // the constructor), so what was published meanwhile is lost.
    Report("bus: publishing link back");
    asio::post(io_, [this] { handlers_.relinked(); });
  }
  // All commands go out in one flush, and one reply per message is read afterwards. Only a missing
  // reply fails the batch; an error reply does not.
  for (const std::string& message : batch) link->Append({"PUBLISH", channel_, message});
  bool sent = link->Flush();
  for (std::size_t i = 0; sent && i < batch.size(); ++i) {
    redisReply* reply = link->Read();
    sent = reply != nullptr;
    if (reply) freeReplyObject(reply);
  }
  if (sent) return true;
  Report("bus: publishing failed: " + link->Error());
  link.reset();
  return false;
}

void RedisBus::SubscribeLoop() {
  while (true) {
    RedisLink* link = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // The read below runs without the lock, so Stop can take the lock and shut the socket. The
      // pointer stays valid because only this thread deletes it.
      link = subscriber_;
    }
    if (!link) {
      if (PauseUnlessStopping()) break;
      std::unique_ptr<RedisLink> made;
      try {
        made = ConnectAndSubscribe();
      } catch (const BusError& error) {
        Report(error.what());
        continue;
      }
      std::lock_guard lock(mutex_);
      subscriber_ = made.release();
      // Stop may have run during the connect, when there was no socket to shut down.
      if (stopping_) subscriber_->Shutdown();
      Report("bus: subscription back");
      asio::post(io_, [this] { handlers_.relinked(); });
      continue;
    }
    redisReply* reply = link->Read();
    // After Stop's shutdown the read fails as well, so the loss is logged only when not stopping.
    if (!reply) {
      std::lock_guard lock(mutex_);
      if (!stopping_) Report("bus: subscription lost: " + link->Error());
      delete subscriber_;
      subscriber_ = nullptr;
      continue;
    }
    // A message is ["message", channel, payload].
    if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 &&
        reply->element[0]->type == REDIS_REPLY_STRING &&
        std::string_view(reply->element[0]->str, reply->element[0]->len) == "message" &&
        reply->element[2]->type == REDIS_REPLY_STRING) {
      std::string message(reply->element[2]->str, reply->element[2]->len);
      asio::post(io_, [this, message = std::move(message)]() mutable {
        handlers_.receive(std::move(message));
      });
    }
    freeReplyObject(reply);
  }
  std::lock_guard lock(mutex_);
  delete subscriber_;
  subscriber_ = nullptr;
}

bool RedisBus::PauseUnlessStopping() {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, kReconnectPause, [this] { return stopping_; });
}

void RedisBus::Report(std::string line) {
  // Writing only on the io_context's thread keeps the two bus threads from writing to the stream
  // at once.
  asio::post(io_, [&log = log_, line = std::move(line)] { log << line << std::endl; });
}

}  // namespace posyvaled
