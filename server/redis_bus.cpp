/*
 * Links this server to other processes through one Redis publish/subscribe channel, using hiredis
 * on two threads of its own. One thread sends queued messages; the other blocks reading the
 * subscription. Publish only queues under mutex_ and wakes the publisher. Received messages,
 * messages that could not be sent, restored links and log lines are all posted to the asio
 * io_context, so the handlers and the log run on its threads. Both threads reconnect after a lost
 * connection, pausing a second between tries, until Stop sets stopping_ and joins them.
 */
#include "redis_bus.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <charconv>
#include <chrono>

#include <hiredis/hiredis.h>

namespace posyvaled {
namespace {

constexpr timeval kConnectTimeout{2, 0};
// A publish waits this long for Redis's answer before the connection is
// given up.
constexpr timeval kReplyTimeout{5, 0};
constexpr std::chrono::seconds kReconnectPause{1};

std::string ErrorOf(const redisContext* context) {
  if (!context) return "out of memory";
  return context->errstr[0] != '\0' ? context->errstr : "connection lost";
}

}  // namespace

std::optional<BusAddress> ParseBusUri(std::string_view uri) {
  constexpr std::string_view kScheme = "redis://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  BusAddress address;
  // The last colon is taken as the port separator. A port that is empty, has other characters or
  // lies outside 1 to 65535 refuses the whole URI.
  std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        address.port < 1 || address.port > 65535) {
      return std::nullopt;
    }
    rest = rest.substr(0, colon);
  }
  // A path, credentials, query or fragment left in the host part refuses the URI.
  if (rest.empty() || rest.find_first_of("/@?#") != std::string_view::npos) return std::nullopt;
  address.host = rest;
  return address;
}

RedisBus::RedisBus(asio::io_context& io, const BusAddress& address, std::string channel,
                   Handlers handlers, std::ostream& log)
    : io_(io),
      address_(address),
      channel_(std::move(channel)),
      handlers_(std::move(handlers)),
      log_(log) {
  // The first publishing connection is made here, so an unreachable bus fails construction with
  // BusError instead of being retried in the background.
  redisContext* publisher = Connect();
  if (!publisher || publisher->err) {
    std::string error = ErrorOf(publisher);
    if (publisher) redisFree(publisher);
    throw BusError("cannot reach the bus at " + address_.host + ":" + std::to_string(address_.port) +
                   ": " + error);
  }
  // Subscribing before the threads start lets a failure to subscribe reach the caller as BusError
  // too.
  subscriber_ = ConnectAndSubscribe();
  // PublishLoop takes over the publisher context and frees it. subscriber_ stays shared with Stop
  // and SubscribeLoop under mutex_.
  publisher_thread_ = std::thread([this, publisher] { PublishLoop(publisher); });
  subscriber_thread_ = std::thread([this] { SubscribeLoop(); });
}

RedisBus::~RedisBus() { Stop(); }

redisContext* RedisBus::Connect() const {
  redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port,
                                                  kConnectTimeout);
  if (context && !context->err) {
    redisSetTimeout(context, kReplyTimeout);
    // A Redis host that vanishes without closing the connection is noticed.
    redisEnableKeepAlive(context);
  }
  return context;
}

redisContext* RedisBus::ConnectAndSubscribe() const {
  redisContext* context = Connect();
  std::string error;
  if (context && !context->err) {
    auto* reply = static_cast<redisReply*>(
        redisCommand(context, "SUBSCRIBE %b", channel_.data(), channel_.size()));
    // SUBSCRIBE answers with an array confirming the subscription; any other answer counts as a
    // failure.
    bool subscribed = reply && reply->type == REDIS_REPLY_ARRAY;
    if (reply) freeReplyObject(reply);
    if (subscribed) {
      // Subscribed: messages come whenever someone publishes, so reads wait
      // without a limit.
      redisSetTimeout(context, timeval{0, 0});
      return context;
    }
  }
  error = ErrorOf(context);
  if (context) redisFree(context);
  throw BusError("cannot subscribe to the bus at " + address_.host + ":" +
                 std::to_string(address_.port) + ": " + error);
}

void RedisBus::Publish(std::string message) {
  {
    std::lock_guard lock(mutex_);
    // After Stop, messages are not queued, since no thread is left to send them.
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
    if (subscriber_) shutdown(subscriber_->fd, SHUT_RDWR);
  }
  wake_.notify_all();
  if (publisher_thread_.joinable()) publisher_thread_.join();
  if (subscriber_thread_.joinable()) subscriber_thread_.join();
}

void RedisBus::PublishLoop(redisContext* context) {
  std::vector<std::string> batch;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // A lost connection is made again without waiting for the next
      // message, so the loop hears promptly that the link is back.
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || !context; });
      // When stopping, what was queued is still sent.
      if (stopping_ && queue_.empty()) break;
      // Swapping takes the whole queue at once, so messages published while Redis is slow go out
      // together as one pipelined batch.
      batch.swap(queue_);
    }
    // A failed batch goes back to the io_context one message at a time through
    // handlers_.undelivered. The loop then pauses a second before trying again, and a Stop during
    // that pause ends it.
    if (!SendBatch(context, batch)) {
      if (!batch.empty()) {
        Report("bus: dropped " + std::to_string(batch.size()) + " messages");
        asio::post(io_, [this, batch = std::move(batch)]() mutable {
          for (std::string& message : batch) handlers_.undelivered(std::move(message));
        });
      }
      if (PauseUnlessStopping()) break;
    }
    batch.clear();
  }
  if (context) redisFree(context);
}

// context is taken by reference, so a reconnect or a dropped link made here is seen by
// PublishLoop's wait predicate.
bool RedisBus::SendBatch(redisContext*& context, const std::vector<std::string>& batch) {
  if (!context) {
    context = Connect();
    if (!context || context->err) {
      Report("bus: cannot publish: " + ErrorOf(context));
      if (context) redisFree(context);
      context = nullptr;
      return false;
    }
    // Only a lost connection is made again here (the first one comes from
    // the constructor), so what was published meanwhile is lost.
    Report("bus: publishing link back");
    asio::post(io_, [this] { handlers_.relinked(); });
  }
  // All PUBLISH commands are appended before any reply is read, so a batch costs one round trip;
  // the replies come back in order, one per message.
  for (const std::string& message : batch) {
    redisAppendCommand(context, "PUBLISH %b %b", channel_.data(), channel_.size(), message.data(),
                       message.size());
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    void* reply = nullptr;
    // Any failed reply frees the connection and fails the whole batch; the next call starts by
    // connecting again.
    if (redisGetReply(context, &reply) != REDIS_OK) {
      Report("bus: publishing failed: " + ErrorOf(context));
      redisFree(context);
      context = nullptr;
      return false;
    }
    freeReplyObject(reply);
  }
  return true;
}

void RedisBus::SubscribeLoop() {
  while (true) {
    redisContext* context = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // subscriber_ is read under the lock because Stop may shut its socket down at any moment.
      context = subscriber_;
    }
    if (!context) {
      if (PauseUnlessStopping()) break;
      try {
        context = ConnectAndSubscribe();
      } catch (const BusError& error) {
        Report(error.what());
        continue;
      }
      std::lock_guard lock(mutex_);
      subscriber_ = context;
      // A Stop that came during the reconnect found subscriber_ still null, so the new socket is
      // shut down here to end the coming read.
      if (stopping_) shutdown(context->fd, SHUT_RDWR);
      Report("bus: subscription back");
      asio::post(io_, [this] { handlers_.relinked(); });
      continue;
    }
    void* raw = nullptr;
    // Blocks without a time limit. Only a shutdown from Stop or a lost connection makes it return
    // an error.
    if (redisGetReply(context, &raw) != REDIS_OK) {
      std::lock_guard lock(mutex_);
      if (!stopping_) Report("bus: subscription lost: " + ErrorOf(context));
      redisFree(context);
      subscriber_ = nullptr;
      continue;
    }
    auto* reply = static_cast<redisReply*>(raw);
    // A message is ["message", channel, payload].
    if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 &&
        reply->element[0]->type == REDIS_REPLY_STRING &&
        std::string_view(reply->element[0]->str, reply->element[0]->len) == "message" &&
        reply->element[2]->type == REDIS_REPLY_STRING) {
      // Only "message" arrays carry a payload. Subscription confirmations and other replies are
      // freed without reaching handlers_.receive.
      std::string message(reply->element[2]->str, reply->element[2]->len);
      asio::post(io_, [this, message = std::move(message)]() mutable {
        handlers_.receive(std::move(message));
      });
    }
    freeReplyObject(reply);
  }
  std::lock_guard lock(mutex_);
  // The subscription is freed here rather than in Stop, since only this thread reads from it.
  if (subscriber_) redisFree(subscriber_);
  subscriber_ = nullptr;
}

bool RedisBus::PauseUnlessStopping() {
  std::unique_lock lock(mutex_);
  // Returns true as soon as stopping_ is set, so a Stop never waits out the full second.
  return wake_.wait_for(lock, kReconnectPause, [this] { return stopping_; });
}

void RedisBus::Report(std::string line) {
  // Log lines are posted to the io_context, so the bus threads never write the stream themselves.
  asio::post(io_, [&log = log_, line = std::move(line)] { log << line << std::endl; });
}

}  // namespace posyvaled
