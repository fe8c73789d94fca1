/*
 * Starts the game server program as a child on this process's loopback address and port 40000,
 * with its database in a fresh temporary folder or in a given store. It changes that same database
 * through one-shot runs of the program (RunCommand) to add accounts and items and to set user
 * values. Start spawns the server with its output appended to server.log and waits until it
 * accepts connections. Stop closes the console pipe and sends SIGTERM, falling back to SIGKILL.
 * Failures go through ADD_FAILURE instead of exceptions, so the test goes on.
 */
#include "reference_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_address.h"

extern char** environ;

namespace testsupport {
namespace {

constexpr int kServerPort = 40000;

// Time and sleeping through POSIX calls: <chrono> cannot be compiled with the
// CP932 execution character set of this library.
long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void SleepMilliseconds(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

// Starts `args` (args[0] is the program) with stdout and stderr sent to the
// given descriptors and stdin read from `stdin_fd` (/dev/null when -1).
// Returns the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd,
            int stdin_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    // The duplicate made onto stdin does not carry close-on-exec, so the child keeps the pipe's
    // reading end although the pipe was made with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool CanConnect(const std::string& address) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(kServerPort);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return connected;
}

// Waits for the child up to `timeout`; true when it has ended.
bool WaitForExit(pid_t pid, int timeout_milliseconds, int* status) {
  long long deadline = NowMilliseconds() + timeout_milliseconds;
  while (true) {
    pid_t done = waitpid(pid, status, WNOHANG);
    // done < 0 (no such child, for example one already reaped) counts as ended, so the loop cannot
    // spin until the deadline.
    if (done == pid || done < 0) return true;
    if (NowMilliseconds() >= deadline) return false;
    SleepMilliseconds(10);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ReferenceServer::ReferenceServer(int host_octet, int newest_version,
                                 std::vector<std::string> server_args, std::string store)
    : host_octet_(host_octet),
      newest_version_(newest_version),
      server_args_(std::move(server_args)),
      store_(std::move(store)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "posyvaled-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder for the reference server";
    // folder_ stays empty, which Start and the destructor take to mean there is nothing to start
    // or remove.
    return;
  }
  folder_ = pattern;
  Start();
}

ReferenceServer::~ReferenceServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string ReferenceServer::Address() const { return LoopbackAddress(host_octet_); }

std::string ReferenceServer::ServiceSite() const { return "http://" + Address() + ":8000"; }

std::string ReferenceServer::CommunitySite() const { return "http://" + Address() + ":8080"; }

std::string ReferenceServer::ServerLog() const { return ReadWholeFile(folder_ + "/server.log"); }

void ReferenceServer::Start() {
  if (pid_ > 0 || folder_.empty()) return;
  // Appended, not truncated, so after a Stop and a restart the log still holds the earlier run's
  // output.
  int log_fd = open((folder_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log_fd < 0) {
    ADD_FAILURE() << "cannot open the reference server log in " << folder_;
    return;
  }
  // Order: program, store arguments, address, port and newest version, then the test's own
  // arguments.
  std::vector<std::string> args = {POSYVALE_SERVER_PROGRAM};
  for (const std::string& arg : StoreArguments()) args.push_back(arg);
  args.insert(args.end(), {"--address", Address(), "--port", std::to_string(kServerPort),
                           "--newest-version", std::to_string(newest_version_)});
  args.insert(args.end(), server_args_.begin(), server_args_.end());
  // The day's first login would bring a bonus ticker and points that most
  // tests do not look for.
  if (std::find(server_args_.begin(), server_args_.end(), "--daily-points") == server_args_.end()) {
    args.insert(args.end(), {"--daily-points", "0"});
  }
  // With --ticker-stdin the test types on the console through a pipe.
  int console[2] = {-1, -1};
  // Only with --ticker-stdin; if pipe2 fails, console stays at -1, -1, so the server reads
  // /dev/null and Type later fails.
  if (std::find(server_args_.begin(), server_args_.end(), "--ticker-stdin") != server_args_.end() &&
      pipe2(console, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make the console pipe";
  }
  pid_ = Spawn(args, log_fd, log_fd, console[0]);
  // The child holds its own copies, so the parent closes the log here and the pipe's reading end
  // next; console_fd_ is then the only writer, and closing it in Stop gives the server end of
  // file.
  close(log_fd);
  if (console[0] >= 0) close(console[0]);
  console_fd_ = console[1];
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << POSYVALE_SERVER_PROGRAM;
    return;
  }
  // Every 20 ms the loop either finds that the child has ended, which it reports with the log, or
  // tries a connection; 5 s with neither is a failure.
  long long deadline = NowMilliseconds() + 5000;
  while (NowMilliseconds() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "the reference server on " << Address() << " ended at start:\n"
                    << ServerLog();
      return;
    }
    if (CanConnect(Address())) return;
    SleepMilliseconds(20);
  }
  ADD_FAILURE() << "the reference server on " << Address()
                << " does not accept connections after 5 s:\n"
                << ServerLog();
  // Stopped instead of left running, so a server that comes up late cannot keep holding the port.
  Stop();
}

void ReferenceServer::Type(const std::string& line) {
  const std::string typed = line + "\n";
  // A short write also counts as a failure; the line must reach the pipe whole.
  if (console_fd_ < 0 || write(console_fd_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ADD_FAILURE() << "cannot type on the console of " << Address();
  }
}

void ReferenceServer::Stop() {
  // The console is closed even when no process runs, so console_fd_ is always -1 afterwards.
  if (console_fd_ >= 0) close(console_fd_);
  console_fd_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // The server gets up to 5 s to exit cleanly, then is killed and reaped with a blocking wait, and
  // this is reported as a test failure.
  if (!WaitForExit(pid_, 5000, &status)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    ADD_FAILURE() << "the reference server on " << Address() << " ignored SIGTERM";
  }
  pid_ = -1;
}

std::vector<std::string> ReferenceServer::StoreArguments() const {
  // A shared store replaces the private database file, which lives in folder_ and is deleted with
  // it.
  if (!store_.empty()) return {"--store", store_};
  return {"--db", folder_ + "/server.db"};
}

int ReferenceServer::RunCommand(const std::vector<std::string>& command) {
  // Uses the same program and store arguments as the server, so the command acts on the database
  // the running server uses.
  std::vector<std::string> args = {POSYVALE_SERVER_PROGRAM};
  for (const std::string& arg : StoreArguments()) args.push_back(arg);
  args.insert(args.end(), command.begin(), command.end());
  std::string output_path = folder_ + "/command.out";
  // Truncated on each run, so the output read below comes only from this command.
  int out_fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0) {
    ADD_FAILURE() << "cannot open " << output_path;
    return -1;
  }
  pid_t pid = Spawn(args, out_fd, out_fd);
  close(out_fd);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << POSYVALE_SERVER_PROGRAM << " " << command.front();
    return -1;
  }
  std::string output = ReadWholeFile(output_path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << command.front() << " failed:\n" << output;
    return -1;
  }
  // atoi reads the leading number: output 42 followed by a newline gives 42, and output without a
  // leading number gives 0.
  return std::atoi(output.c_str());
}

int ReferenceServer::AddAccount(const std::string& login, const std::string& password,
                                const std::string& handle, int appearance, int x, int y, int map,
                                bool starter_items) {
  std::vector<std::string> command = {
      "add-account", login, password, "--handle", handle,
      "--appearance", std::to_string(appearance), "--x", std::to_string(x),
      "--y", std::to_string(y), "--map", std::to_string(map)};
  // The flag is added only to turn starter items off.
  if (!starter_items) command.push_back("--no-starter-items");
  return RunCommand(command);
}

int ReferenceServer::AddAccountWithoutCharacter(const std::string& login,
                                                const std::string& password) {
  return RunCommand({"add-account", login, password});
}

int ReferenceServer::AddItem(int user_number, const std::string& item_code) {
  return RunCommand({"add-item", std::to_string(user_number), item_code});
}

void ReferenceServer::SetProfile(int user_number, const std::string& text) {
  // The result is dropped; a failure still shows through ADD_FAILURE inside RunCommand.
  RunCommand({"set-profile", std::to_string(user_number), text});
}

void ReferenceServer::SetPoints(int user_number, int points) {
  RunCommand({"set-points", std::to_string(user_number), std::to_string(points)});
}

void ReferenceServer::SetHealth(int user_number, int health) {
  RunCommand({"set-health", std::to_string(user_number), std::to_string(health)});
}

}  // namespace testsupport
