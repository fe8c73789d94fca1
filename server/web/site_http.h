// The HTTP side of posyvaled: listeners for the web sites, served on a
// thread of their own so that password checks and page building never hold
// up the game. Each site is a handler from request to reply; handlers run
// one at a time on that thread.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace posyvaled {

struct HttpRequest {
  std::string method;  // "GET", "HEAD" or "POST"
  std::string path;    // without the query
  std::string query;   // after "?", still percent-encoded
  std::string body;    // a form body, at most kMaxHttpBodyBytes
  std::string content_type;
  std::string remote_address;
};

struct HttpReply {
  int status = 200;
  std::string content_type = "text/html; charset=UTF-8";
  std::string body;
  // Pages that show a user's data or carry a login are never kept.
  std::string cache_control = "no-store";
  // Where a redirect leads; none when empty.
  std::string location;
  // A page of one of the web sites, before the site puts it into its frame:
  // its title (UTF-8), `body` holding only its own content. Empty for
  // replies that are sent as they are.
  std::string page_title;
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

inline constexpr std::size_t kMaxHttpHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxHttpBodyBytes = 16 * 1024;

struct HttpLimits {
  // Connections the sites serve at once, in all and from one address; one
  // beyond either is closed as soon as it is accepted.
  std::size_t max_connections = 256;
  std::size_t max_connections_per_address = 16;
  // Load balancers whose connections begin with a PROXY protocol version 2
  // header: such a connection is counted, throttled and logged under the
  // address the header names, and closed without a valid header. A header
  // from any other address is not read, and the request it starts is
  // refused as malformed.
  std::set<std::string> trusted_proxies;
};

class HttpSites {
 public:
  // `log` gets one line per request: address, method, path (never the
  // query, which may hold a password) and status.
  explicit HttpSites(std::ostream& log, HttpLimits limits = {});
  ~HttpSites();
  HttpSites(const HttpSites&) = delete;
  HttpSites& operator=(const HttpSites&) = delete;

  // Listens at once on "ADDRESS:PORT"; throws std::runtime_error when the
  // address is not an IPv4 address and port or cannot be listened on.
  void Listen(const std::string& address_and_port, const std::string& site_name,
              HttpHandler handler);
  // Serves every listener on a thread of its own until Stop().
  void Start();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace posyvaled
