/*
 * Serves the HTTP sites with Boost.Beast on one io_context thread. Each Listener accepts on its
 * endpoint, checks the shared ConnectionCounts and starts a Session that reads a request, hands a
 * plain HttpRequest to the site's handler and writes the reply, looping while keep-alive holds.
 * Connections from a trusted balancer first read a PROXY header and are counted per address under
 * the source it names. A Session keeps itself alive through the shared_from_this copies in its
 * pending handlers and releases its counts in its destructor. HttpSites owns logger, counts and
 * io_context; Start does nothing until a Listen has succeeded.
 */
#include "web/site_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/proxy_header.h"

namespace posyvaled {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A client that sends nothing for this long is dropped.
constexpr auto kIdleTimeout = std::chrono::seconds(30);

// Headers every reply carries: no guessing of content types, no address
// (with a login in it) handed on to other sites, no framing by other
// sites, and pages that load nothing and post nowhere but their own site.
void AddSafetyHeaders(http::response<http::string_body>& response) {
  response.set(http::field::server, "posyvaled");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
  // default-src 'none' lets pages run no script; style-src 'unsafe-inline' is what allows the
  // inline <style> block the page frame writes.
  response.set("Content-Security-Policy",
               "default-src 'none'; img-src 'self'; style-src 'unsafe-inline';"
               " form-action 'self'; frame-ancestors 'none'");
}

// The title is the bare status number, e.g. "413"; `text` goes in unescaped, so it must already be
// HTML.
std::string StatusPage(int status, const char* text) {
  return "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>" + std::to_string(status) +
         "</title></head><body><p>" + text + "</p></body></html>\n";
}

struct Site {
  std::string name;
  HttpHandler handler;
};

class Logger {
 public:
  explicit Logger(std::ostream& out) : out_(out) {}
  // The lock keeps each line whole if more than one thread writes; std::endl flushes every line.
  void Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << text << std::endl;
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// Connections of all the sites, counted in all and per address. Used on the
// sites' one thread only.
class ConnectionCounts {
 public:
  explicit ConnectionCounts(HttpLimits limits) : limits_(std::move(limits)) {}

  // A trusted balancer's connections are counted under the address its
  // header names, once that has been read.
  bool FromProxy(const std::string& address) const {
    return limits_.trusted_proxies.contains(address);
  }

  // Counts a new connection; false when the sites serve all they may.
  bool Admit() {
    if (total_ >= limits_.max_connections) return false;
    ++total_;
    return true;
  }
  // Counts an admitted connection under `address`; false when the address
  // has all it may have.
  bool AdmitFrom(const std::string& address) {
    // operator[] creates a zero entry for a new address; when the per-address cap is 0 that fresh
    // entry is erased again so refused addresses do not pile up in the map. With the default 16,
    // the 17th live connection from one address is refused.
    std::size_t& from_address = per_address_[address];
    if (from_address >= limits_.max_connections_per_address) {
      if (from_address == 0) per_address_.erase(address);
      return false;
    }
    ++from_address;
    return true;
  }

  // Release pairs with a successful Admit; ReleaseFrom dereferences find's result, so it may only
  // follow a successful AdmitFrom for that address.
  void Release() { --total_; }
  void ReleaseFrom(const std::string& address) {
    auto it = per_address_.find(address);
    // Removing zero entries keeps the map to addresses that still have connections.
    if (--it->second == 0) per_address_.erase(it);
  }

 private:
  HttpLimits limits_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> per_address_;
};

// An empty string when the peer is already gone; such connections then all share the "" entry in
// the per-address counts.
std::string PeerAddress(const tcp::socket& socket) {
  beast::error_code error;
  tcp::endpoint peer = socket.remote_endpoint(error);
  return error ? std::string() : peer.address().to_string();
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The connection has been admitted in `counts`, and counted under
  // `remote_address` unless it comes from a trusted balancer, whose header
  // names the address to count; the session releases both.
  Session(tcp::socket socket, std::string remote_address, bool from_proxy, const Site& site,
          Logger& logger, ConnectionCounts& counts)
      : stream_(std::move(socket)),
        site_(site),
        logger_(logger),
        counts_(counts),
        remote_address_(std::move(remote_address)),
        address_counted_(!from_proxy) {}
  // Runs once the last handler holding the session has finished. A balancer connection closed
  // before its header was read was never counted per address, so only the total is released then.
  ~Session() {
    if (address_counted_) counts_.ReleaseFrom(remote_address_);
    counts_.Release();
  }

  void Start() {
    // Direct connections go straight to requests. For balancer connections the timer is set once
    // here and not renewed when AwaitProxyHeader is re-entered, so the whole header must arrive
    // within kIdleTimeout.
    if (address_counted_) return ReadRequest();
    stream_.expires_after(kIdleTimeout);
    AwaitProxyHeader();
  }

 private:
  // Reads the balancer's header into `buffer_`; whatever follows it is the
  // start of the first request.
  void AwaitProxyHeader() {
    // Each read appends up to kMaxProxyHeaderBytes after what earlier reads committed, so
    // ReadProxyHeader always sees every byte received so far.
    stream_.async_read_some(buffer_.prepare(kMaxProxyHeaderBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t size) {
                              self->OnProxyHeader(error, size);
                            });
  }

  void OnProxyHeader(beast::error_code error, std::size_t size) {
    if (error) return Close();
    buffer_.commit(size);
    const auto& bytes = buffer_.cdata();
    ProxyHeader header = ReadProxyHeader(
        std::string_view(static_cast<const char*>(bytes.data()), bytes.size()));
    if (header.status == ProxyHeader::Status::kIncomplete) return AwaitProxyHeader();
    if (header.status == ProxyHeader::Status::kInvalid) {
      logger_.Line(site_.name + " " + remote_address_ + ": no valid PROXY header from the balancer");
      return Close();
    }
    // Only the header is consumed; any request bytes read with it stay in buffer_ and are parsed
    // first by the http::async_read in ReadRequest.
    buffer_.consume(header.size);
    // Without an address (the balancer's own check) the balancer's counts.
    if (!header.source_address.empty()) remote_address_ = header.source_address;
    // On refusal address_counted_ stays false, so the destructor does not release an entry that
    // was never counted.
    if (!counts_.AdmitFrom(remote_address_)) return Close();
    address_counted_ = true;
    ReadRequest();
  }

  void ReadRequest() {
    // A Beast parser reads one message, so each request gets a fresh one with the limits set
    // again; the timer then covers the whole read of that request.
    parser_.emplace();
    parser_->header_limit(kMaxHttpHeaderBytes);
    parser_->body_limit(kMaxHttpBodyBytes);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRead(error);
                     });
  }

  void OnRead(beast::error_code error) {
    if (error == http::error::body_limit || error == http::error::header_limit ||
        error == http::error::buffer_overflow) {
      // The request's version is unknown here, so the reply is HTTP/1.1 (11) and keep-alive is
      // off, closing the connection after the write.
      return Reply(ErrorReply(413, "送られてきた内容が大きすぎます。"), 11, false);
    }
    // A clean close or an idle timeout ends the connection without a reply.
    if (error == http::error::end_of_stream || error == beast::error::timeout) return Close();
    if (error) {
      // Every error in the HTTP parser's category (a malformed request line, say) gets a 400;
      // socket errors only close.
      if (error.category() == beast::error_code(http::error::bad_target).category()) {
        return Reply(ErrorReply(400, "要求を読めませんでした。"), 11, false);
      }
      return Close();
    }
    http::request<http::string_body> request = parser_->release();
    HttpReply reply = Handle(request);
    const bool head = request.method() == http::verb::head;
    // For HEAD the handler still builds the whole reply and its body is dropped; Reply then sets
    // Content-Length itself from the body it is given instead of calling prepare_payload.
    if (head) reply.body.clear();
    Reply(std::move(reply), request.version(), request.keep_alive(), head);
  }

  HttpReply Handle(const http::request<http::string_body>& request) {
    // Other methods get 405 without reaching the handler.
    if (request.method() != http::verb::get && request.method() != http::verb::head &&
        request.method() != http::verb::post) {
      return ErrorReply(405, "この方法では使えません。");
    }
    HttpRequest plain;
    plain.method = std::string(request.method_string());
    const std::string target(request.target());
    // The target is split at its first "?": "/a?b?c" gives path "/a" and query "b?c".
    const std::size_t question = target.find('?');
    plain.path = target.substr(0, question);
    if (question != std::string::npos) plain.query = target.substr(question + 1);
    plain.body = request.body();
    plain.content_type = std::string(request[http::field::content_type]);
    plain.remote_address = remote_address_;
    // Kept for the log line in Reply; the query is never kept, so it never reaches the log.
    log_path_ = plain.path;
    log_method_ = plain.method;
    // A handler exception becomes a 500 page and a log line, and the connection carries on as for
    // any reply.
    try {
      return site_.handler(plain);
    } catch (const std::exception& failure) {
      logger_.Line(site_.name + ": " + plain.method + " " + plain.path + " failed: " + failure.what());
      return ErrorReply(500, "サーバの中で問題が起きました。");
    }
  }

  // The other fields keep HttpReply's defaults: HTML, no-store, no page_title, so the page is sent
  // as it is.
  static HttpReply ErrorReply(int status, const char* text) {
    HttpReply reply;
    reply.status = status;
    reply.body = StatusPage(status, text);
    return reply;
  }

  void Reply(HttpReply reply, unsigned version, bool keep_alive, bool head = false) {
    // Replies sent before Handle ran (413, 400) log "-" for method and path.
    logger_.Line(site_.name + " " + remote_address_ + " " + (log_method_.empty() ? "-" : log_method_) +
                 " " + (log_path_.empty() ? "-" : log_path_) + " " + std::to_string(reply.status));
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(reply.status), version);
    AddSafetyHeaders(*response);
    response->set(http::field::content_type, reply.content_type);
    response->set(http::field::cache_control, reply.cache_control);
    if (!reply.location.empty()) response->set(http::field::location, reply.location);
    const std::size_t length = reply.body.size();
    response->body() = std::move(reply.body);
    response->keep_alive(keep_alive);
    if (head) {
      response->content_length(length);
    } else {
      response->prepare_payload();
    }
    // Cleared so that an error on the next request on this connection does not log this one's
    // method and path.
    log_method_.clear();
    log_path_.clear();
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error || !response->keep_alive()) return self->Close();
                        self->ReadRequest();
                      });
  }

  // Only sending is shut down and no further handler is queued, so the session is destroyed,
  // closing the socket and releasing its counts, once its pending operations finish.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  // Caps everything buffered per connection, PROXY header included; a request beyond it ends as
  // buffer_overflow and gets 413.
  beast::flat_buffer buffer_{kMaxHttpHeaderBytes + kMaxHttpBodyBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  const Site& site_;
  Logger& logger_;
  ConnectionCounts& counts_;
  std::string remote_address_;
  bool address_counted_;
  std::string log_method_;
  std::string log_path_;
};

// Pauses between failing accepts, doubling from the shortest.
constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(10);
constexpr auto kLongestAcceptRetry = std::chrono::milliseconds(1000);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, const tcp::endpoint& endpoint, Site site, Logger& logger,
           ConnectionCounts& counts)
      : io_(io), acceptor_(io), retry_timer_(io), site_(std::move(site)), logger_(logger),
        counts_(counts) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
  }

  void Accept() {
    // Each accepted socket gets its own strand of `io_`. operation_aborted means the acceptor was
    // closed, so accepting stops without being rearmed; a success resets the delay so the next
    // failure starts again at kFirstAcceptRetry.
    acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](
                                                      beast::error_code error, tcp::socket socket) {
      if (error == net::error::operation_aborted) return;
      if (error) return self->RetryLater(error);
      self->retry_delay_ = {};
      self->Welcome(std::move(socket));
      self->Accept();
    });
  }

  void Close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
  }

 private:
  // The total is admitted first, then the address; when the address is refused the total is
  // released again. Balancer connections skip the per-address count until their header names a
  // source.
  void Welcome(tcp::socket socket) {
    std::string address = PeerAddress(socket);
    // A balancer's connections are counted by the address its header names.
    const bool from_proxy = counts_.FromProxy(address);
    // Over a cap the socket closes as it goes out of scope.
    if (!counts_.Admit()) return;
    if (!from_proxy && !counts_.AdmitFrom(address)) return counts_.Release();
    std::make_shared<Session>(std::move(socket), std::move(address), from_proxy, site_, logger_,
                              counts_)
        ->Start();
  }

  void RetryLater(const beast::error_code& error) {
    // The cause (no descriptor left, say) usually outlasts a retry at once;
    // retrying at once would spin and fill the log.
    retry_delay_ = std::clamp<std::chrono::milliseconds>(retry_delay_ * 2, kFirstAcceptRetry,
                                                         kLongestAcceptRetry);
    logger_.Line(site_.name + ": accept failed: " + error.message() + "; retrying in " +
                 std::to_string(retry_delay_.count()) + " ms");
    retry_timer_.expires_after(retry_delay_);
    retry_timer_.async_wait([self = shared_from_this()](beast::error_code wait_error) {
      // A cancelled timer (Close) or a closed acceptor ends the retries.
      if (!wait_error && self->acceptor_.is_open()) self->Accept();
    });
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_timer_;
  std::chrono::milliseconds retry_delay_{0};
  Site site_;
  Logger& logger_;
  ConnectionCounts& counts_;
};

tcp::endpoint ParseEndpoint(const std::string& text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("\"" + text + "\" is not ADDRESS:PORT");
  beast::error_code error;
  net::ip::address_v4 address = net::ip::make_address_v4(text.substr(0, colon), error);
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, parse_error] = std::from_chars(first, last, port);
  if (error || parse_error != std::errc() || end != last || port < 1 || port > 65535) {
    throw std::runtime_error("\"" + text + "\" is not an IPv4 ADDRESS:PORT");
  }
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

struct HttpSites::Impl {
  Impl(std::ostream& log, HttpLimits limits) : logger(log), counts(limits) {}
  // Sessions still queued in the io_context release their counts when it
  // goes, so the counts (and the logger) must outlive it.
  Logger logger;
  ConnectionCounts counts;
  // The concurrency hint 1 matches the one thread that runs it.
  net::io_context io{1};
  // Holds the listeners between Listen and destruction; sessions refer to the Site each one holds.
  std::vector<std::shared_ptr<Listener>> listeners;
  std::thread thread;
};

HttpSites::HttpSites(std::ostream& log, HttpLimits limits)
    : impl_(std::make_unique<Impl>(log, limits)) {}

// The thread must be joined before Impl's members go, since destroying a joinable std::thread
// terminates the program.
HttpSites::~HttpSites() { Stop(); }

void HttpSites::Listen(const std::string& address_and_port, const std::string& site_name,
                       HttpHandler handler) {
  // A malformed address throws here directly; only socket errors from the Listener are rewrapped
  // below.
  tcp::endpoint endpoint = ParseEndpoint(address_and_port);
  try {
    auto listener = std::make_shared<Listener>(impl_->io, endpoint,
                                               Site{site_name, std::move(handler)},
                                               impl_->logger, impl_->counts);
    // The accept is queued now and runs once Start has the io_context running.
    listener->Accept();
    impl_->listeners.push_back(std::move(listener));
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on " + address_and_port + ": " + error.code().message());
  }
}

void HttpSites::Start() {
  // With no listeners io.run would return at once; a running thread makes a second Start a no-op.
  if (impl_->listeners.empty() || impl_->thread.joinable()) return;
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void HttpSites::Stop() {
  if (!impl_->thread.joinable()) return;
  // stop makes run return on the sites' thread; handlers still queued are not run.
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace posyvaled
