/*
 * Implements a blocking Redis connection. The constructor resolves and connects a socket, runs a
 * certificate-checking TLS handshake when asked, and sends AUTH, closing whatever was made if a
 * step throws. Append formats commands with hiredis into a buffer that Flush writes out. Read
 * feeds received bytes to the hiredis reader until it yields a whole reply, so several pipelined
 * commands can be answered from one receive. Flush and Read record failures through Fail for Error
 * to return, instead of throwing.
 */
#include "bus/redis_link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <hiredis/hiredis.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "bus/bus_address.h"

namespace posyvaled {
namespace {

std::string TlsErrorText() {
  unsigned long code = ERR_get_error();
  // With no OpenSSL error queued, the failure is described from errno, as for a failed system
  // call.
  if (code == 0) return std::strerror(errno);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A client context that trusts the system's authorities, or the file
// SSL_CERT_FILE names, as they are when the link is made, and speaks TLS
// 1.2 at least.
SSL_CTX* NewTlsContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  }
  return context;
}

// Runs a call into OpenSSL, which writes to the socket itself: a write to
// a connection Redis has closed would raise SIGPIPE and end the process.
// The signal is blocked for the call and a pending one taken away after.
template <typename Call>
auto WithoutSigpipe(Call call) {
  sigset_t pipe_only;
  sigset_t before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // The old mask is kept so that the signal is unblocked, and pending ones drained, only when it
  // was not blocked before.
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  auto result = call();
  if (!sigismember(&before, SIGPIPE)) {
    timespec no_wait{0, 0};
    // A zero wait takes each pending SIGPIPE without blocking.
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  return result;
}

bool IsIpAddress(const std::string& host) {
  in6_addr ignored{};
  return inet_pton(AF_INET, host.c_str(), &ignored) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
}

}  // namespace

RedisLink::RedisLink(const BusAddress& address, timeval timeout)
    : reader_(redisReaderCreate()) {
  try {
    Connect(address, timeout);
    if (address.tls) StartTls(address.host);
    if (!address.password.empty()) Authenticate(address);
  } catch (...) {
    // A throwing constructor runs no destructor, so the partly made link is freed here.
    Close();
    throw;
  }
}

RedisLink::~RedisLink() { Close(); }

void RedisLink::Close() {
  if (tls_) SSL_free(tls_);
  tls_ = nullptr;
  if (tls_context_) SSL_CTX_free(tls_context_);
  tls_context_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (reader_) redisReaderFree(reader_);
  reader_ = nullptr;
}

void RedisLink::Connect(const BusAddress& address, timeval timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(address.port);
  int looked_up = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (looked_up != 0) throw BusError(gai_strerror(looked_up));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  std::string error = "no address";
  for (addrinfo* each = found; each; each = each->ai_next) {
    // SOCK_CLOEXEC keeps the socket out of child processes started with exec.
    fd_ = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
    if (fd_ < 0) continue;
    // A connect, like every send, waits no longer than the time-out.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The receive time-out bounds reads until SetReadTimeout changes it.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd_, each->ai_addr, each->ai_addrlen) == 0) break;
    error = std::strerror(errno);
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) throw BusError(error);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A Redis host that vanishes without closing the connection is noticed.
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

void RedisLink::StartTls(const std::string& host) {
  tls_context_ = NewTlsContext();
  if (!tls_context_ || !(tls_ = SSL_new(tls_context_))) throw BusError("TLS: " + TlsErrorText());
  SSL_set_fd(tls_, fd_);
  // The certificate must name the host the address gives.
  if (IsIpAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_), host.c_str());
  } else {
    SSL_set_tlsext_host_name(tls_, host.c_str());
    // The server name is sent for SNI, and set1_host makes verification require that name in the
    // certificate.
    SSL_set1_host(tls_, host.c_str());
  }
  if (WithoutSigpipe([this] { return SSL_connect(tls_); }) != 1) {
    // A failed verification is reported by its certificate reason, not by the handshake error.
    long verified = SSL_get_verify_result(tls_);
    std::string reason = verified != X509_V_OK ? X509_verify_cert_error_string(verified)
                                               : TlsErrorText();
    throw BusError("TLS: " + reason);
  }
}

void RedisLink::Authenticate(const BusAddress& address) {
  if (address.user.empty()) {
    Append({"AUTH", address.password});
  } else {
    Append({"AUTH", address.user, address.password});
  }
  if (!Flush()) throw BusError(error_);
  redisReply* reply = Read();
  if (!reply) throw BusError(error_);
  // Any reply that is not an error, such as OK, counts as accepted.
  std::string refusal =
      reply->type == REDIS_REPLY_ERROR ? std::string(reply->str, reply->len) : std::string();
  freeReplyObject(reply);
  if (!refusal.empty()) throw BusError("the password was refused: " + refusal);
}

void RedisLink::Append(const std::vector<std::string_view>& words) {
  // The words need not end in a null, since each size travels with its pointer.
  std::vector<const char*> pointers;
  std::vector<std::size_t> sizes;
  for (std::string_view word : words) {
    pointers.push_back(word.data());
    sizes.push_back(word.size());
  }
  char* command = nullptr;
  int size = redisFormatCommandArgv(&command, static_cast<int>(words.size()), pointers.data(),
                                    sizes.data());
  // A negative size is treated as running out of memory.
  if (size < 0) throw std::bad_alloc();
  output_.append(command, static_cast<std::size_t>(size));
  redisFreeCommand(command);
}

bool RedisLink::Flush() {
  std::size_t sent = 0;
  // send may write only part of the buffer, so writing continues from the offset.
  while (sent < output_.size()) {
    const char* from = output_.data() + sent;
    std::size_t left = output_.size() - sent;
    long written =
        tls_ ? WithoutSigpipe([&] { return SSL_write(tls_, from, static_cast<int>(left)); })
             : send(fd_, from, left, MSG_NOSIGNAL);
    if (written <= 0) {
      // Only a plain socket is retried after a signal; a send time-out fails the flush.
      if (!tls_ && written < 0 && errno == EINTR) continue;
      return Fail(tls_ ? "TLS: " + TlsErrorText() : std::string(std::strerror(errno)));
    }
    sent += static_cast<std::size_t>(written);
  }
  output_.clear();
  return true;
}

redisReply* RedisLink::Read() {
  while (true) {
    void* reply = nullptr;
    // The reader is asked first, so a reply that arrived with an earlier receive is returned
    // without touching the socket, as happens after a pipelined flush.
    if (redisReaderGetReply(reader_, &reply) != REDIS_OK) {
      Fail("unreadable reply: " + std::string(reader_->errstr));
      return nullptr;
    }
    if (reply) return static_cast<redisReply*>(reply);
    char buffer[16 * 1024];
    long received = tls_ ? WithoutSigpipe([&] { return SSL_read(tls_, buffer, sizeof buffer); })
                         : recv(fd_, buffer, sizeof buffer, 0);
    if (received < 0 && !tls_ && errno == EINTR) continue;
    if (received == 0) {
      Fail("connection lost");
      return nullptr;
    }
    // A read time-out from SO_RCVTIMEO also ends here, as a failure.
    if (received < 0) {
      Fail(tls_ ? "TLS: " + TlsErrorText() : std::string(std::strerror(errno)));
      return nullptr;
    }
    // The bytes go to the reader, and the loop asks it again for a whole reply.
    redisReaderFeed(reader_, buffer, static_cast<std::size_t>(received));
  }
}

void RedisLink::SetReadTimeout(timeval timeout) {
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// Unlike close, shutdown leaves the descriptor valid, so another thread's blocked read returns
// instead of using a closed descriptor.
void RedisLink::Shutdown() { shutdown(fd_, SHUT_RDWR); }

bool RedisLink::Fail(std::string error) {
  error_ = std::move(error);
  return false;
}

}  // namespace posyvaled
