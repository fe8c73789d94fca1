/*
 * Wraps POSIX calls for finding the program and home folders, testing and creating folders,
 * writing files and starting other programs. Every program launch goes through the internal Spawn,
 * which forks twice so the new program is detached. OpenInBrowser and PlayWaveAsync first look
 * their helper up on PATH with OnPath, because execv does no search. Both file writers loop on
 * write until every byte is out, retrying a call interrupted by a signal.
 */
#include "client/platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Tries each ':'-separated PATH entry in order, or "/usr/bin:/bin" when PATH is unset, and returns
// the first entry + "/" + program that may be executed. An empty entry, as in "a::b" or after a
// trailing ':', yields "/" + program.
bool OnPath(const std::string& program, std::string* found) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // find gives npos for the last entry; clamping it to the size keeps the length right and moves
    // start past the size, which ends the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      *found = candidate;
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool Spawn(const std::string& path, const std::vector<std::string>& args,
           const std::string& working_folder, bool quiet);

}  // namespace

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length;
  // "/opt/app/client" gives "/opt/app/".
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  return folder.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

bool MakePrivateFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  // The search starts before the last character, so a trailing slash is skipped: "/a/b/" finds the
  // slash at 2 and makes "/a" first. A slash at 0 means the parent is the root, which is not
  // created.
  const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(folder.substr(0, slash))) return false;
  // EEXIST counts as success, so a path that appeared after the stat above is accepted.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t wrote = write(file, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) done += static_cast<std::size_t>(wrote);
  }
  // The data must reach the disk before the rename makes the name point at it.
  written = written && fsync(file) == 0;
  written = close(file) == 0 && written;
  // The rename is the only step that touches path, so on any failure only the temporary file needs
  // removing.
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

// Starts the program detached (a grandchild of a short-lived child), so it
// is never left as a zombie and outlives this process. A pipe that closes on
// exec tells whether the exec itself succeeded.
bool Spawn(const std::string& path, const std::vector<std::string>& args,
           const std::string& working_folder, bool quiet) {
  int report[2];
  // With close-on-exec, a successful execv closes the write end and the parent reads end-of-file;
  // a failed chdir or execv writes errno into it instead.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    setsid();
    const pid_t grandchild = fork();
    // The intermediate child exits at once, so the parent's waitpid returns quickly and the
    // grandchild is reparented away from this process; exit status 1 reports a failed second fork.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (!working_folder.empty() && chdir(working_folder.c_str()) != 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    if (quiet) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int error = 0;
  // Blocks until the grandchild has either exec'd or exited; any bytes read mean the start failed.
  const ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got <= 0;
}

}  // namespace

bool WritePrivateFile(const std::string& path, std::string_view content) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  // A file that was there keeps its mode through open: take it back to 0600.
  bool written = fchmod(file, 0600) == 0;
  std::size_t done = 0;
  while (written && done < content.size()) {
    const ssize_t wrote = write(file, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) done += static_cast<std::size_t>(wrote);
  }
  return close(file) == 0 && written;
}

bool StartProgram(const std::string& path, const std::vector<std::string>& args,
                  const std::string& working_folder) {
  return Spawn(path, args, working_folder, false);
}

bool OpenInBrowser(const std::string& url) {
  std::string opener;
  if (!OnPath("xdg-open", &opener)) return false;
  return StartProgram(opener, {"xdg-open", url});
}

void PlayWaveAsync(const std::string& path) {
  // paplay is tried before aplay, which gets -q; only the first one found on PATH is started and
  // its result is ignored, so without either nothing plays.
  static const char* const kPlayers[][2] = {{"paplay", nullptr}, {"aplay", "-q"}};
  for (const auto& player : kPlayers) {
    std::string program;
    if (!OnPath(player[0], &program)) continue;
    std::vector<std::string> args{player[0]};
    if (player[1]) args.emplace_back(player[1]);
    args.push_back(path);
    Spawn(program, args, {}, true);
    return;
  }
}

// _exit skips atexit handlers and static destructors, including the font system's.
void ExitProcessNow(int code) { _exit(code); }

}  // namespace platform
