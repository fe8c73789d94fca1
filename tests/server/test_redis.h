#pragma once

#include <sys/types.h>

#include <string>

namespace posyvaled {

// A real Redis server for the tests of this process: started on first use
// on the process's own loopback address (loopback_address.h), with its files in a temporary folder and nothing
// saved to disk, stopped when the process ends. Throws std::runtime_error,
// with the server's log, when it cannot start.
class TestRedis {
 public:
  static TestRedis& Instance();
  // Another server that takes only TLS connections, with a certificate for
  // its address from an authority of the test's own, and a password.
  static TestRedis& SecureInstance();
  ~TestRedis();

  // "redis://ADDRESS:PORT", or for the secure one
  // "rediss://:PASSWORD@ADDRESS:PORT".
  std::string Uri() const;
  // The file of the authority that signed the secure one's certificate.
  std::string AuthorityFile() const { return folder_ + "/authority.pem"; }

  // Stops the server (SIGTERM and wait): every client's connection drops,
  // and nothing published meanwhile reaches anyone.
  void Stop();
  // Starts it again on the same port, after Stop.
  void Start();
  // Cuts the connections of one type ("normal": those that publish,
  // "pubsub": those that subscribe).
  void KillClients(const std::string& type);

 private:
  explicit TestRedis(bool secure);
  // Makes the authority and the server's certificate and key.
  void MakeCertificates();

  std::string folder_;
  bool secure_;
  std::string address_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace posyvaled
