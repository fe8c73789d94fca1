#pragma once

#include <sys/time.h>

#include <string>
#include <string_view>
#include <vector>

struct redisReader;
struct redisReply;
struct ssl_st;
struct ssl_ctx_st;

namespace posyvaled {

struct BusAddress;

// One connection to a Redis server, over plain TCP or TLS ("rediss://"),
// authenticated when the address carries a password. hiredis formats the
// commands and reads the replies; the bytes travel over a socket (and an
// OpenSSL session) of this class, since the hiredis of Debian 12 has no
// TLS of its own. Blocking: each thread of the bus owns one link.
class RedisLink {
 public:
  // Connects within `timeout`, checks the server's certificate (against
  // the system's authorities, or the file named by SSL_CERT_FILE) and sends
  // AUTH; throws BusError with the reason.
  RedisLink(const BusAddress& address, timeval timeout);
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  // Queues one command; Flush sends what is queued.
  void Append(const std::vector<std::string_view>& words);
  bool Flush();
  // The next reply (freed with freeReplyObject), or null when the link
  // failed or no reply came within the read time-out.
  redisReply* Read();
  // Reads wait at most this long; {0, 0} waits without a limit.
  void SetReadTimeout(timeval timeout);
  // Ends a Read blocked in another thread; the link is lost after it.
  void Shutdown();
  const std::string& Error() const { return error_; }

 private:
  void Connect(const BusAddress& address, timeval timeout);
  void StartTls(const std::string& host);
  void Authenticate(const BusAddress& address);
  bool Fail(std::string error);
  // Frees the socket, the TLS session and the reader.
  void Close();

  int fd_ = -1;
  ssl_ctx_st* tls_context_ = nullptr;
  ssl_st* tls_ = nullptr;
  redisReader* reader_ = nullptr;
  std::string output_;
  std::string error_;
};

}  // namespace posyvaled
