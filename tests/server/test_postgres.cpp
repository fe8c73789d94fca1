/*
 * Runs one PostgreSQL server for the whole test process and hands out fresh databases on it. The
 * constructor finds the newest installed server programs, makes a temporary folder, initialises a
 * cluster there and starts it listening only on a socket in that folder. NewDatabase then creates
 * numbered databases through a connection to the built-in "postgres" database. The destructor
 * stops the server at once and deletes the folder. Every server command goes through a shell that
 * inherits only the standard descriptors; under root it runs as the postgres user, and a failing
 * command throws with the server log attached.
 */
#include "test_postgres.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/postgres_store.h"

// Passed to posix_spawn so the shell gets this process's environment, including PATH for runuser.
extern char** environ;

namespace posyvaled {
namespace {

// The server programs of the newest installed PostgreSQL.
std::string ServerBinFolder() {
  // Paths compare lexicographically, so among version folders the greatest name wins; a folder
  // without bin/initdb is ignored.
  std::filesystem::path newest;
  std::error_code error;
  // With an error_code, a missing /usr/lib/postgresql gives an empty loop rather than an
  // exception, which leads to the throw below.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin/initdb") && entry.path() > newest) {
      newest = entry.path();
    }
  }
  if (newest.empty()) throw std::runtime_error("no PostgreSQL server is installed (initdb not found)");
  return (newest / "bin").string();
}

// Runs a shell command line with none of this process's files but the
// standard three: a server it starts (PostgreSQL outlives the test) must not
// keep a game server's listening socket open, or that address stays taken.
bool RunWithoutOurFiles(const std::string& line) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes every descriptor from 3 upward in the child only, before /bin/sh runs; the standard
  // three stay open for the shell's redirections.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char shell[] = "/bin/sh", option[] = "-c";
  std::string text = line;
  char* argv[] = {shell, option, text.data(), nullptr};
  pid_t pid = -1;
  int status = -1;
  const bool started = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // True only when the spawn worked, the child was reaped, and it exited normally with status 0; a
  // shell ended by a signal counts as failure.
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a PostgreSQL program as the user that may run the server.
void RunAsServerUser(const std::string& command, const std::string& what, const std::string& log) {
  std::string line = geteuid() == 0 ? "runuser -u postgres -- " + command : command;
  if (!RunWithoutOurFiles(line)) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("cannot " + what + " a test PostgreSQL server: " + line + "\n" +
                             text.str());
  }
}

}  // namespace

TestPostgres& TestPostgres::Instance() {
  static TestPostgres instance;
  return instance;
}

// bin_ is filled from ServerBinFolder, so the constructor throws before making any folder when no
// server is installed.
TestPostgres::TestPostgres() : bin_(ServerBinFolder()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "posyvale-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for PostgreSQL");
  folder_ = pattern;
  std::string log = folder_ + "/server.log";
  // Creates the log up front so the error path in RunAsServerUser always has a file to read, and
  // so the chown below covers it.
  std::ofstream(log).close();
  // Under root the folder must belong to the postgres user, which writes the data folder, the
  // socket and the log there.
  if (geteuid() == 0 && std::system(("chown -R postgres: " + folder_).c_str()) != 0) {
    throw std::runtime_error("cannot give " + folder_ + " to the postgres user");
  }
  RunAsServerUser(bin_ + "/initdb -A trust -U postgres -E UTF8 --no-sync -D " + folder_ +
                      "/data >" + log + " 2>&1",
                  "initialise", log);
  // No TCP port: the socket in the folder is the only way in.
  RunAsServerUser(bin_ + "/pg_ctl -D " + folder_ + "/data -l " + log + " -w -o \"-k " + folder_ +
                      " -c listen_addresses='' -c fsync=off -c full_page_writes=off\" start >>" +
                      log + " 2>&1",
                  "start", log);
}

TestPostgres::~TestPostgres() {
  // Immediate mode skips a clean shutdown; the data is deleted on the next line anyway.
  std::string stop = bin_ + "/pg_ctl -D " + folder_ + "/data -m immediate stop >/dev/null 2>&1";
  std::system((geteuid() == 0 ? "runuser -u postgres -- " + stop : stop).c_str());
  std::error_code error;
  // Errors are collected and ignored so a destructor that runs at process exit never throws.
  std::filesystem::remove_all(folder_, error);
}

void TestPostgres::Restart() {
  std::string log = folder_ + "/server.log";
  // Fast mode ends every session before restarting, and -w waits until the server accepts
  // connections again.
  RunAsServerUser(bin_ + "/pg_ctl -D " + folder_ + "/data -l " + log + " -w -m fast restart >>" +
                      log + " 2>&1",
                  "restart", log);
}

std::string TestPostgres::UriOf(const std::string& database) const {
  // A host value that begins with a slash is read by libpq as a socket folder, so the URI reaches
  // only this server's socket.
  return "postgresql:///" + database + "?host=" + folder_ + "&user=postgres";
}

std::string TestPostgres::NewDatabase() {
  // Names run test_1, test_2 and so on from a counter in this single instance, so each call gives
  // a database no earlier test used.
  std::string name = "test_" + std::to_string(++databases_made_);
  PgConnection(UriOf("postgres")).Run(("CREATE DATABASE " + name + ";").c_str());
  return UriOf(name);
}

}  // namespace posyvaled
