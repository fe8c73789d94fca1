/*
 * Starts redis-server child processes for the tests, one plain and one with TLS and a password,
 * each a process-wide singleton with its own temporary folder. The constructor makes that folder,
 * makes certificates for the secure one, then calls Start. Start spawns the server and polls until
 * it is ready or ten seconds pass. Stop ends the child and resets pid_, the state that Start, Stop
 * and the destructor share. KillClients cuts connections of a given type, and Uri builds the
 * address a client uses, including the password for the secure one.
 */
#include "test_redis.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>

#include "loopback_address.h"

// Passed to posix_spawnp so redis-server gets this process's environment.
extern char** environ;

namespace posyvaled {
namespace {

// Tries a connection with a 200 ms timeout; the server counts as up only when PING gets a status
// reply.
bool AnswersPing(const std::string& address, int port) {
  redisContext* context = redisConnectWithTimeout(address.c_str(), port, timeval{0, 200000});
  bool answered = false;
  if (context && !context->err) {
    auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
    answered = reply && reply->type == REDIS_REPLY_STATUS;
    if (reply) freeReplyObject(reply);
  }
  if (context) redisFree(context);
  return answered;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The same password appears percent-encoded in Uri, so the two must be changed together.
constexpr char kSecurePassword[] = "bus secret";

TestRedis& TestRedis::Instance() {
  static TestRedis instance(false);
  return instance;
}

TestRedis& TestRedis::SecureInstance() {
  static TestRedis instance(true);
  return instance;
}

// Both servers listen on an address of the process's own; their usual
// ports are below the range the system hands out to outgoing connections.
TestRedis::TestRedis(bool secure)
    : secure_(secure), address_(testsupport::LoopbackAddress(1)), port_(secure ? 6380 : 6379) {
  std::string pattern = (std::filesystem::temp_directory_path() / "posyvale-redis-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for Redis");
  folder_ = pattern;
  if (secure_) MakeCertificates();
  Start();
}

void TestRedis::MakeCertificates() {
  // Each key is a new P-256 elliptic-curve key, written without a passphrase (-nodes).
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Makes a self-signed authority, then a server certificate signed by it, valid for two days. The
  // subjectAltName names the server's IP so a client that checks the address against the
  // certificate accepts it.
  const std::string script =
      "cd '" + folder_ + "' && printf 'subjectAltName=IP:" + address_ + "\\n' > server.ext && "
      "openssl req -x509 " + key + " -days 2 -subj /CN=posyvale-test-authority"
      " -keyout authority.key -out authority.pem && "
      "openssl req " + key + " -subj /CN=" + address_ + " -keyout server.key -out server.csr && "
      "openssl x509 -req -in server.csr -CA authority.pem -CAkey authority.key"
      " -CAcreateserial -days 2 -extfile server.ext -out server.pem 2>/dev/null >/dev/null";
  if (std::system((script + " 2>/dev/null").c_str()) != 0) {
    throw std::runtime_error("cannot make the test certificates (is openssl installed?)");
  }
}

void TestRedis::Start() {
  std::string log = folder_ + "/server.log";
  // An empty --save and appendonly no keep the server from writing anything to disk; the log goes
  // to the folder for error messages.
  std::vector<std::string> args = {"redis-server", "--bind", address_, "--dir", folder_,
                                   "--save", "", "--appendonly", "no", "--logfile", log};
  std::vector<std::string> listen = {"--port", std::to_string(port_)};
  if (secure_) {
    // Port 0 turns off the plain listener, so the TLS port is the only way in; client certificates
    // are not asked for, only the password.
    listen = {"--port", "0", "--tls-port", std::to_string(port_),
              "--tls-cert-file", folder_ + "/server.pem", "--tls-key-file", folder_ + "/server.key",
              "--tls-ca-cert-file", AuthorityFile(), "--tls-auth-clients", "no",
              "--requirepass", kSecurePassword};
  }
  args.insert(args.end(), listen.begin(), listen.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive until posix_spawnp returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start redis-server (is it installed?)");
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto ready = [&] {
    // A plain PING cannot reach a TLS-only port, so the secure server's readiness is read from its
    // log instead.
    return secure_ ? ReadWholeFile(log).find("Ready to accept connections") != std::string::npos
                   : AnswersPing(address_, port_);
  };
  while (!ready()) {
    int status = 0;
    // If the child has already exited, or ten seconds have passed, it is killed, reaped and pid_
    // reset before throwing with the log.
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      throw std::runtime_error("the test Redis server did not start:\n" + ReadWholeFile(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TestRedis::Stop() {
  // A pid_ of -1 or 0 means no child is running, so a second Stop, or the destructor after a
  // failed Start, does nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void TestRedis::KillClients(const std::string& type) {
  // The connection is plain, with a two-second timeout; success needs an integer reply, which is
  // the count of clients cut.
  redisContext* context = redisConnectWithTimeout(address_.c_str(), port_, timeval{2, 0});
  bool killed = false;
  if (context && !context->err) {
    auto* reply = static_cast<redisReply*>(redisCommand(context, "CLIENT KILL TYPE %s", type.c_str()));
    killed = reply && reply->type == REDIS_REPLY_INTEGER;
    if (reply) freeReplyObject(reply);
  }
  if (context) redisFree(context);
  if (!killed) throw std::runtime_error("cannot cut the test Redis server's clients");
}

TestRedis::~TestRedis() {
  Stop();
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string TestRedis::Uri() const {
  // The rediss scheme asks for TLS; the user part is empty and the space in the password is
  // written as %20.
  if (secure_) return "rediss://:bus%20secret@" + address_ + ":" + std::to_string(port_);
  return "redis://" + address_ + ":" + std::to_string(port_);
}

}  // namespace posyvaled
