/*
 * Starts dbus-daemon as a child process with its standard output on a pipe and keeps the bus
 * address the daemon prints as its first line; the destructor ends the daemon with SIGTERM and
 * reaps it.
 */
#include "tests/support/private_bus.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace testsupport {

PrivateBus::PrivateBus() {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                  const_cast<char*>("--print-address"), nullptr};
  if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's writing end closed, fgets sees end of file instead of blocking if the daemon
  // could not start or ends without printing.
  close(out[1]);
  FILE* printed = fdopen(out[0], "r");
  char line[512] = {};
  if (printed && std::fgets(line, sizeof line, printed)) address_ = line;
  if (printed) std::fclose(printed);
  while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace testsupport
