// Load on the reference game server: N clients on loopback, spread evenly
// over M maps, each walking with R moves a second. What counts is how soon
// the other users on the mover's map get each move.
//
//   server_load_bench [--clients N] [--maps M] [--moves-per-second R] [--seconds S]
//                     [--write-interval-ms W]
//                     [--servers K --bus redis://HOST:PORT]
//
// A run starts a fresh server on its own thread(s) in this process with N
// accounts (or K servers sharing the world over the bus, each on its own
// thread and port, client i connecting to server i % K), logs the clients
// in a batch at a time, lets the arrivals settle, and lets the clients walk
// for S seconds; then it waits up to kDrainSeconds for the last moves.
// Client i is user i + 1 and walks on map i % M. A move
// carries its sequence number as its x, so a receiver can look up when it
// was sent. The load generator is one thread of this process: it sends the
// moves spread evenly over time and reads every client's stream.
//
// It prints the clients, the moves sent, the deliveries due (every move to
// every other client on the mover's map) and received, the clients the
// server dropped (while logging in too), deliveries a second,
// p50/p99/max delivery time (a delivery that never came counts as the
// longest), the server's CPU time as a share of one core, and last a line
// "p99_ms=<number>".
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/game_server.h"
#include "net/frame_codec.h"
#include "store/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using posyvaled::SqliteStore;
using posyvaled::GameServer;
using posyvaled::NewAccount;
using posyvaled::ServerOptions;

constexpr const char* kAddress = "127.0.0.1";
constexpr unsigned short kPort = 40190;
constexpr double kDrainSeconds = 3.0;
// Arrivals are done when no client has received anything for this long.
constexpr auto kSettleQuiet = std::chrono::milliseconds(300);
// Logins sent before their answers are awaited.
constexpr std::size_t kLoginBatch = 32;
// How often a client with nothing else to say sends "keepAlive".
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// Delays are counted in buckets of 0.1 ms up to 10 s.
constexpr int kBucketsPerMs = 10;
constexpr int kHistogramBuckets = 10000 * kBucketsPerMs;

struct Settings {
  int clients = 500;
  int maps = 5;
  double moves_per_second = 10;
  double seconds = 5;
  int servers = 1;
  std::optional<posyvaled::BusAddress> bus;
  // The servers' write interval; their own default when not given.
  std::optional<int> write_interval_ms;
};

[[noreturn]] void Usage(const char* problem) {
  std::cerr << "server_load_bench: " << problem << "\n"
            << "usage: server_load_bench [--clients N] [--maps M] [--moves-per-second R] "
               "[--seconds S] [--write-interval-ms W] [--servers K --bus redis://HOST:PORT]\n";
  std::exit(2);
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) Usage("a flag without its value");
    const char* value = argv[++i];
    if (flag == "--bus") {
      settings.bus = posyvaled::ParseBusUri(value);
      if (!settings.bus) Usage("--bus needs redis://HOST:PORT");
      continue;
    }
    char* end = nullptr;
    double number = std::strtod(value, &end);
    if (flag == "--write-interval-ms") {
      if (end == value || *end != '\0' || !(number >= 0)) Usage("the interval must be a number");
      settings.write_interval_ms = static_cast<int>(number);
      continue;
    }
    if (end == value || *end != '\0' || !(number > 0)) Usage("values must be positive numbers");
    if (flag == "--clients") {
      settings.clients = static_cast<int>(number);
    } else if (flag == "--maps") {
      settings.maps = static_cast<int>(number);
    } else if (flag == "--moves-per-second") {
      settings.moves_per_second = number;
    } else if (flag == "--seconds") {
      settings.seconds = number;
    } else if (flag == "--servers") {
      settings.servers = static_cast<int>(number);
    } else {
      Usage("unknown flag");
    }
  }
  if (settings.clients < 2 || settings.maps < 1) Usage("at least two clients and one map");
  if (settings.servers > 1 && !settings.bus) Usage("several servers share the world over --bus");
  return settings;
}

// One password hash for every account, made cheap (SHA-256 crypt, 1000
// rounds) so that logging in thousands of clients takes no time of its own.
std::string CheapPasswordHash() {
  crypt_data data{};
  const char* hashed = crypt_rn("pw", "$5$rounds=1000$benchsalt$", &data, sizeof data);
  if (hashed == nullptr || hashed[0] == '*') throw std::runtime_error("cannot hash");
  return hashed;
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "load-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    path_ = pattern;
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Server `index` listens on this port.
unsigned short ServerPort(int index) { return static_cast<unsigned short>(kPort + index); }

// A game server on its own thread; the first one adds the accounts.
class ServerThread {
 public:
  ServerThread(const std::string& db_path, const Settings& settings, int index)
      : store_(db_path) {
    if (index == 0) AddAccounts(settings);
    ServerOptions options;
    options.address = kAddress;
    options.port = ServerPort(index);
    options.bus = settings.bus;
    // Every client comes from the one loopback address.
    options.max_connections = options.max_connections_per_address =
        static_cast<std::size_t>(settings.clients) + 10;
    // One world holds every client of the run, beyond what a client shows.
    options.max_users = static_cast<std::size_t>(settings.clients);
    // Logins from one address side by side would otherwise be spaced out
    // as if someone were guessing passwords.
    options.address_throttle.free_attempts = settings.clients + 10;
    if (settings.write_interval_ms) {
      options.write_interval = std::chrono::milliseconds(*settings.write_interval_ms);
    }
    server_.emplace(io_, store_, options, log_);
    thread_ = std::thread([this] { io_.run(); });
    pthread_setname_np(thread_.native_handle(), "game server");
  }
  ~ServerThread() {
    asio::post(io_, [this] { server_->Stop(); });
    thread_.join();
  }

 private:
  // Users 1 to N, all with the password "pw", added in one transaction:
  // one disk sync, not thousands.
  void AddAccounts(const Settings& settings) {
    std::string hash = CheapPasswordHash();
    sqlite3_exec(store_.Database(), "BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 1; i <= settings.clients; ++i) {
      store_.AddAccount(NewAccount{"user" + std::to_string(i), hash, "u" + std::to_string(i),
                                   i % 34, 100, 100, (i - 1) % settings.maps});
    }
    sqlite3_exec(store_.Database(), "COMMIT;", nullptr, nullptr, nullptr);
  }

  SqliteStore store_;
  std::ostringstream log_;
  asio::io_context io_;
  std::optional<GameServer> server_;
  std::thread thread_;
};

struct Client {
  int fd = -1;
  int user_number = 0;
  int map = 0;
  // The start of a frame that has not wholly arrived yet.
  char partial[kMaxFrameLength];
  std::size_t partial_size = 0;
  std::vector<Clock::time_point> sent_at;  // by sequence number
};

int Connect(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, kAddress, &target.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    throw std::runtime_error("cannot connect");
  }
  return fd;
}

void SendFrame(int fd, const std::string& body) {
  std::string frame = posyvaled::EncodeFrame(body);
  send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

// The login answer is the first frame; waits for its first bytes, which
// must be a welcome ("l" and the user number), not a refusal ("l-N").
void AwaitLoginAnswer(int fd) {
  pollfd entry{fd, POLLIN, 0};
  char start[4];
  if (poll(&entry, 1, 10000) != 1 || recv(fd, start, sizeof start, MSG_PEEK | MSG_WAITALL) != 4) {
    throw std::runtime_error("no login answer");
  }
  if (start[2] != 'l' || start[3] == '-') throw std::runtime_error("login refused");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the receivers saw.
struct Tally {
  long long due = 0;
  long long received = 0;
  int dropped_clients = 0;
  std::vector<long long> histogram = std::vector<long long>(kHistogramBuckets + 1, 0);

  void Count(Clock::duration delay) {
    long long bucket =
        std::chrono::duration_cast<std::chrono::microseconds>(delay).count() * kBucketsPerMs / 1000;
    ++histogram[std::clamp<long long>(bucket, 0, kHistogramBuckets)];
    ++received;
  }
  // Deliveries that never came count as the longest delay.
  double PercentileMs(double share) const {
    long long wanted = std::max<long long>(1, static_cast<long long>(share * static_cast<double>(due)));
    long long seen = 0;
    for (int bucket = 0; bucket <= kHistogramBuckets; ++bucket) {
      seen += histogram[bucket];
      if (seen >= wanted) return static_cast<double>(bucket) / kBucketsPerMs;
    }
    return static_cast<double>(kHistogramBuckets) / kBucketsPerMs;
  }
  double MaxMs() const { return PercentileMs(1.0); }
};

// Counts the moves among the whole frames of `data`; returns the bytes of a
// frame that is not complete yet, which stay at the end of `data`.
std::size_t ReadMoves(std::string_view data, std::vector<Client>& clients, Clock::time_point now,
                      Tally& tally) {
  std::size_t pos = 0;
  while (data.size() - pos >= 2) {
    int high = HexDigit(data[pos]);
    int low = HexDigit(data[pos + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("malformed frame from the server");
    std::size_t length = static_cast<std::size_t>(high * 16 + low);
    if (length < 2) throw std::runtime_error("malformed frame from the server");
    if (data.size() - pos < length) break;
    if (length > 2 && data[pos + 2] == 'm') {
      const char* field = data.data() + pos + 3;
      const char* end = data.data() + pos + length;
      int user = 0;
      int sequence = 0;
      auto parsed = std::from_chars(field, end, user);
      if (parsed.ptr < end) std::from_chars(parsed.ptr + 1, end, sequence);
      if (user >= 1 && user <= static_cast<int>(clients.size())) {
        const Client& mover = clients[user - 1];
        if (sequence >= 0 && sequence < static_cast<int>(mover.sent_at.size())) {
          tally.Count(now - mover.sent_at[sequence]);
        }
      }
    }
    pos += length;
  }
  return data.size() - pos;
}

// Reads what is waiting for `client`; false when the server closed it.
bool Receive(Client& client, std::vector<Client>& clients, Clock::time_point now, Tally& tally) {
  static char buffer[1 << 18];
  std::memcpy(buffer, client.partial, client.partial_size);
  ssize_t size = recv(client.fd, buffer + client.partial_size, sizeof buffer - client.partial_size,
                      MSG_DONTWAIT);
  if (size == 0) return false;
  if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  std::size_t total = client.partial_size + static_cast<std::size_t>(size);
  std::size_t rest = ReadMoves(std::string_view(buffer, total), clients, now, tally);
  std::memcpy(client.partial, buffer + total - rest, rest);
  client.partial_size = rest;
  return true;
}

// CPU time of the whole process and of the calling thread, in seconds.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

class LoadGenerator {
 public:
  LoadGenerator(const Settings& settings) : settings_(settings), clients_(settings.clients) {
    for (int i = 0; i < settings.clients; ++i) {
      clients_[i].user_number = i + 1;
      clients_[i].map = i % settings.maps;
    }
    epoll_ = epoll_create1(0);
    events_.resize(clients_.size());
  }
  ~LoadGenerator() {
    close(epoll_);
    for (Client& client : clients_) close(client.fd);
  }

  // Logs the clients in a batch at a time, every login of a batch sent
  // before the first answer is awaited. Clients already in send "keepAlive"
  // as the real client does, so that a slow login of thousands does not
  // let the server's idle time-out drop the first ones.
  void LogIn() {
    Clock::time_point last_keep_alive = Clock::now();
    for (std::size_t first = 0; first < clients_.size(); first += kLoginBatch) {
      std::size_t end = std::min(clients_.size(), first + kLoginBatch);
      for (std::size_t i = first; i < end; ++i) {
        clients_[i].fd = Connect(ServerPort(static_cast<int>(i) % settings_.servers));
        SendFrame(clients_[i].fd, "luser" + std::to_string(clients_[i].user_number) + ",pw");
      }
      for (std::size_t i = first; i < end; ++i) {
        AwaitLoginAnswer(clients_[i].fd);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, clients_[i].fd, &event);
      }
      // Read now and then, so nobody's arrivals pile up at the server.
      ReadReady(0);
      if (Clock::now() - last_keep_alive > kKeepAliveEvery) {
        for (std::size_t i = 0; i < end; ++i) SendFrame(clients_[i].fd, "keepAlive");
        last_keep_alive = Clock::now();
      }
    }
    Clock::time_point quiet_since = Clock::now();
    while (Clock::now() - quiet_since < kSettleQuiet) {
      if (ReadReady(50) > 0) quiet_since = Clock::now();
    }
  }

  // Walks for the settings' seconds and drains; returns the tally.
  Tally Walk(double& server_cpu_seconds, double& generator_cpu_seconds, double& walk_seconds) {
    const long long moves_per_client =
        static_cast<long long>(settings_.moves_per_second * settings_.seconds);
    for (Client& client : clients_) client.sent_at.reserve(moves_per_client + 1);
    // Clients the server dropped while logging in stay counted.
    int dropped_while_logging_in = tally_.dropped_clients;
    tally_ = Tally();
    tally_.dropped_clients = dropped_while_logging_in;
    const long long total_moves = moves_per_client * static_cast<long long>(clients_.size());
    const Clock::duration interval = Seconds(1.0 / settings_.moves_per_second);
    const long long count = static_cast<long long>(clients_.size());

    double process_cpu = ProcessCpuSeconds();
    double own_cpu = ThreadCpuSeconds();
    Clock::time_point start = Clock::now();
    long long next_move = 0;
    // Move k is client k % N's, due at start + k * interval / N.
    auto due_at = [&](long long k) { return start + interval * k / count; };
    while (next_move < total_moves) {
      Clock::time_point now = Clock::now();
      while (next_move < total_moves && due_at(next_move) <= now) {
        SendMove(clients_[next_move % count]);
        ++next_move;
      }
      if (next_move >= total_moves) break;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_at(next_move) - Clock::now());
      ReadReady(static_cast<int>(std::max<long long>(0, wait.count())));
    }
    Clock::time_point walk_end = Clock::now();
    for (const Client& mover : clients_) {
      tally_.due += static_cast<long long>(mover.sent_at.size()) * (ClientsOnMap(mover.map) - 1);
    }
    Clock::time_point drain_end = walk_end + Seconds(kDrainSeconds);
    while (tally_.received < tally_.due && Clock::now() < drain_end) ReadReady(5);
    walk_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    generator_cpu_seconds = ThreadCpuSeconds() - own_cpu;
    server_cpu_seconds = (ProcessCpuSeconds() - process_cpu) - generator_cpu_seconds;
    return tally_;
  }

 private:
  int ClientsOnMap(int map) const {
    return settings_.clients / settings_.maps + (map < settings_.clients % settings_.maps ? 1 : 0);
  }

  void SendMove(Client& client) {
    int sequence = static_cast<int>(client.sent_at.size());
    std::string move = "m" + std::to_string(client.user_number) + "," + std::to_string(sequence) +
                       ",100," + std::to_string(client.map);
    client.sent_at.push_back(Clock::now());
    SendFrame(client.fd, move);
  }

  // Waits up to `wait_ms` for data and reads every client that has some;
  // returns how many had.
  int ReadReady(int wait_ms) {
    int ready = epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), wait_ms);
    Clock::time_point now = Clock::now();
    for (int e = 0; e < ready; ++e) {
      Client& receiver = clients_[events_[e].data.u32];
      if (!Receive(receiver, clients_, now, tally_)) {
        ++tally_.dropped_clients;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, receiver.fd, nullptr);
      }
    }
    return std::max(ready, 0);
  }

  Settings settings_;
  std::vector<Client> clients_;
  int epoll_ = -1;
  std::vector<epoll_event> events_;
  Tally tally_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings = ParseSettings(argc, argv);
  // Each client takes two descriptors in this process, its own and the
  // server's end.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  TemporaryFolder folder;
  std::vector<std::unique_ptr<ServerThread>> servers;
  for (int i = 0; i < settings.servers; ++i) {
    servers.push_back(std::make_unique<ServerThread>(folder.Path() + "/server.db", settings, i));
  }
  LoadGenerator generator(settings);
  Clock::time_point login_start = Clock::now();
  generator.LogIn();
  // On stderr, so that a profiler can be attached for the walk alone.
  std::fprintf(stderr, "logged in %d clients in %.1f s; walking\n", settings.clients,
               std::chrono::duration<double>(Clock::now() - login_start).count());
  double server_cpu = 0;
  double generator_cpu = 0;
  double walk_seconds = 0;
  Tally tally = generator.Walk(server_cpu, generator_cpu, walk_seconds);

  double p99 = tally.PercentileMs(0.99);
  std::printf(
      "clients=%d maps=%d moves_per_second=%g seconds=%g servers=%d bus=%s write_interval_ms=%d\n",
      settings.clients, settings.maps, settings.moves_per_second, settings.seconds,
      settings.servers, settings.bus ? "redis" : "none",
      settings.write_interval_ms.value_or(
          static_cast<int>(ServerOptions().write_interval.count())));
  std::printf("deliveries_due=%lld delivered=%lld dropped_clients=%d\n", tally.due,
              tally.received, tally.dropped_clients);
  std::printf("deliveries_per_second=%.0f\n", static_cast<double>(tally.received) / settings.seconds);
  std::printf("delivery_ms p50=%.1f p99=%.1f max=%.1f\n", tally.PercentileMs(0.5), p99,
              tally.MaxMs());
  std::printf("server_cpu=%.0f%% of one core (%.2f s in %.2f s); load generator %.0f%%\n",
              100 * server_cpu / walk_seconds, server_cpu, walk_seconds,
              100 * generator_cpu / walk_seconds);
  std::printf("p99_ms=%.1f\n", p99);
  return 0;
}
