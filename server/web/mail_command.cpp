#include "web/mail_command.h"

#include <sodium.h>
#include <cerrno>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Writes all of `bytes`; a socket rather than a pipe, so that a command
// that ends without reading gives an error here instead of SIGPIPE.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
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

bool RunMailCommand(const std::string& command, std::string_view message) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    return false;
  }
  bool written = WriteAll(sockets[0], message);
  close(sockets[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace posyvaled
