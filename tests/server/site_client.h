// Plain-socket HTTP/1.1 requests to the reference server's web sites: the
// server tests also include the game server's standalone Asio, which
// cannot share a translation unit with Boost.Asio.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace posyvaled {

struct Answer {
  int status = 0;
  std::string body;
  std::string location;  // of a redirect
};

// One exchange on a connection of its own; `request` is the whole request.
// A `source` address makes the client come from there.
inline Answer Exchange(const std::string& address, int port, const std::string& request,
                       const std::string& source = "") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    ADD_FAILURE() << "cannot connect to " << address << ":" << port;
    return {};
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  pollfd entry{fd, POLLIN, 0};
  while (poll(&entry, 1, 10000) > 0) {
    ssize_t size = recv(fd, buffer, sizeof buffer, 0);
    if (size <= 0) break;
    response.append(buffer, size);
  }
  close(fd);
  Answer answer;
  if (response.size() > 12) answer.status = std::atoi(response.substr(9, 3).c_str());
  std::size_t body = response.find("\r\n\r\n");
  if (body != std::string::npos) answer.body = response.substr(body + 4);
  std::smatch location;
  if (std::regex_search(response.cbegin(),
                        body == std::string::npos ? response.cend() : response.cbegin() + body,
                        location, std::regex("\r\nLocation: ([^\r]*)", std::regex::icase))) {
    answer.location = location[1].str();
  }
  return answer;
}

// A GET, or a POST of a form body, that closes its connection.
inline std::string SiteRequestText(const std::string& address, const std::string& method,
                                   const std::string& target, const std::string& body = "") {
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n";
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  return request + "\r\n" + body;
}

inline Answer SiteRequest(const std::string& address, int port, const std::string& method,
                          const std::string& target, const std::string& body = "",
                          const std::string& source = "") {
  return Exchange(address, port, SiteRequestText(address, method, target, body), source);
}

// The form token of a page.
inline std::string FormToken(const std::string& page) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(page, match, std::regex("name=\"token\" value=\"([^\"]+)\"")));
  return match.size() > 1 ? match[1].str() : "";
}

}  // namespace posyvaled
