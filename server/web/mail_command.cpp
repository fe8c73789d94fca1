#include "web/mail_command.h"

#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace posyvaled {
namespace {

// "=?UTF-8?B?...?=": a header may carry only ASCII.
std::string EncodedWord(std::string_view utf8) {
  std::string base64(sodium_base64_ENCODED_LEN(utf8.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<const unsigned char*>(utf8.data()),
                    utf8.size(), sodium_base64_VARIANT_ORIGINAL);
  base64.pop_back();  // the terminating zero
  return "=?UTF-8?B?" + base64 + "?=";
}

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until `deadline`, for poll(); 0 once it has passed.
int MillisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits until `fd` is ready for `events`; false when the deadline passes
// first or poll fails.
bool AwaitReady(int fd, short events, Deadline deadline) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Writes all of `bytes` before `deadline`, so that a command that never
// reads cannot hold the caller. A socket rather than a pipe, so that a
// command that ends without reading gives an error here instead of SIGPIPE.
bool WriteAll(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (!AwaitReady(fd, POLLOUT, deadline)) return false;
    ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A descriptor that becomes readable when process `pid` ends, or -1. The
// system call itself: glibc 2.36 declares its wrapper without C linkage.
int OpenProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The process behind `process_fd` (from OpenProcess) becomes readable when it ends.
bool WaitForExit(int process_fd, Deadline deadline) {
  return AwaitReady(process_fd, POLLIN, deadline);
}

// Starts "/bin/sh -c COMMAND" in a process group of its own, `input` as its
// standard input, and stdout and stderr as the server's. Nothing else is
// handed on: the server's listening sockets and users' connections are not
// close-on-exec, and a command (or a mailer it leaves running) holding them
// would keep a restarted server from its ports and users' connections from
// closing. The child's pid, or -1.
pid_t SpawnShell(const std::string& command, int input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes,
                                  const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

}  // namespace

std::string FormatMail(std::string_view address, std::string_view subject_utf8,
                       std::string_view body_utf8) {
  std::string body;
  for (char c : body_utf8) {
    if (c == '\n') body += '\r';
    body += c;
  }
  return "To: " + std::string(address) + "\r\nSubject: " + EncodedWord(subject_utf8) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

bool RunMailCommand(const std::string& command, std::string_view message,
                    std::chrono::milliseconds time_limit) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
  const pid_t child = SpawnShell(command, sockets[1]);
  close(sockets[1]);
  if (child < 0) {
    close(sockets[0]);
    return false;
  }
  const int child_fd = OpenProcess(child);
  bool done = child_fd >= 0 && WriteAll(sockets[0], message, deadline);
  close(sockets[0]);
  done = done && WaitForExit(child_fd, deadline);
  if (!done) kill(-child, SIGKILL);  // the command and everything it started
  if (child_fd >= 0) close(child_fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace posyvaled
