/*
 * Runs a pyftpdlib FTP server as a Python child process and lets the test shape it through files
 * in a temporary folder. The constructor writes the script and starts it, AddFile puts files under
 * root/, and ListSizeAs appends to listed_sizes.txt, which the script rereads on every stat. The
 * script appends each command it receives to commands.log, which Commands reads back. The
 * destructor stops the process and deletes the whole folder.
 */
#include "tests/support/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/loopback_address.h"

// Passed to posix_spawn so the Python process gets this process's environment.
extern char** environ;

namespace testsupport {
namespace {

// Must match the 21 that the script binds, since CanConnect probes this port to learn the server
// is up.
constexpr int kFtpPort = 21;
constexpr char kPython[] = "/usr/bin/python3";

// The server: anonymous read access to root/, every command appended to
// commands.log, listed sizes overridden from listed_sizes.txt ("name size"
// lines), and the misbehaviour of the chosen mode.
constexpr char kServerScript[] = R"PY(
import io, os, socket, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

address, folder, mode = sys.argv[1:4]
root = os.path.join(folder, 'root')

def listed_size(path):
    try:
        with open(os.path.join(folder, 'listed_sizes.txt')) as sizes:
            for line in sizes:
                name, size = line.rsplit(' ', 1)
                if name == os.path.basename(path):
                    return int(size)
    except FileNotFoundError:
        pass
    return None

def with_size(st, size):
    values = list(st[:10])
    values[6] = size
    return os.stat_result(values)

class Filesystem(AbstractedFS):
    def stat(self, path):
        st = super().stat(path)
        size = listed_size(path)
        return st if size is None else with_size(st, size)

    def lstat(self, path):
        st = super().lstat(path)
        size = listed_size(path)
        return st if size is None else with_size(st, size)

    def open(self, filename, how):
        f = super().open(filename, how)
        if mode != 'truncate' or 'r' not in how:
            return f
        data = f.read()
        f.close()
        return io.BytesIO(data[:len(data) // 2])

class Handler(FTPHandler):
    use_sendfile = False

    def pre_process_command(self, line, cmd, arg):
        with open(os.path.join(folder, 'commands.log'), 'a') as log:
            log.write(cmd + '\n')
        super().pre_process_command(line, cmd, arg)

    if mode == 'refuse_active':
        def ftp_PORT(self, line):
            self.respond('502 Active mode is not offered here.')
        ftp_EPRT = ftp_PORT

    if mode == 'unreachable_active':
        def _make_eport(self, ip, port):
            # Connect to a port nobody listens on instead of the client's.
            probe = socket.socket()
            probe.bind((ip, 0))
            dead_port = probe.getsockname()[1]
            probe.close()
            super()._make_eport(ip, dead_port)

authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
Handler.authorizer = authorizer
Handler.abstracted_fs = Filesystem
server = FTPServer((address, 21), Handler)
server.serve_forever()
)PY";

// Gives the mode word that the script compares against sys.argv[3]; an enum value outside the
// cases falls through to normal.
const char* ModeName(FtpServer::Mode mode) {
  switch (mode) {
    case FtpServer::Mode::Normal: return "normal";
    case FtpServer::Mode::RefuseActive: return "refuse_active";
    case FtpServer::Mode::UnreachableActive: return "unreachable_active";
    case FtpServer::Mode::TruncateTransfers: return "truncate";
  }
  return "normal";
}

long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic time in milliseconds, so a wall-clock change cannot stretch or cut the start
  // deadline; 5 s and 250000000 ns give 5250.
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// True once something accepts on port 21 at address; the probe connection sends no command and is
// closed at once.
bool CanConnect(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(kFtpPort);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return connected;
}

void MakeFolders(const std::string& path) {
  // Creates each parent folder of path, one prefix per slash after the first character, and leaves
  // the file name to the caller; mkdir fails harmlessly on a folder that already exists.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

FtpServer::FtpServer(int host_octet, Mode mode) : host_octet_(host_octet) {
  char pattern[] = "/tmp/posyvale-ftp-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  mkdir((folder_ + "/root").c_str(), 0755);
  std::ofstream(folder_ + "/server.py") << kServerScript;

  const std::string script = folder_ + "/server.py";
  const std::string log = folder_ + "/server.log";
  const std::string address = Address();
  // The order matches the script's address, folder, mode = sys.argv[1:4].
  const char* argv[] = {kPython, script.c_str(), address.c_str(), folder_.c_str(), ModeName(mode), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open above: stderr becomes a copy of the log descriptor, so Python tracebacks
  // land in server.log and reach the failure message below.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the FTP server");

  const long long deadline = NowMilliseconds() + 10000;
  while (!CanConnect(address)) {
    int status = 0;
    // A child that has already ended, for example because binding port 21 failed without root, is
    // reported with its log instead of being waited on for the full 10 s.
    if (waitpid(pid_, &status, WNOHANG) == pid_ || NowMilliseconds() > deadline) {
      pid_ = -1;
      throw std::runtime_error("FTP server on " + address + " did not start:\n" + ReadAll(log));
    }
    usleep(20 * 1000);
  }
}

FtpServer::~FtpServer() {
  if (pid_ > 0) {
    // The blocking waitpid makes sure the process has ended before its folder is removed.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::system(("rm -rf " + folder_).c_str());
}

std::string FtpServer::Address() const { return LoopbackAddress(host_octet_); }

void FtpServer::AddFile(const std::string& path, const std::string& content) {
  // path is relative to the served root: pub/17.exe becomes FOLDER/root/pub/17.exe, and pub/ is
  // created first.
  const std::string full = folder_ + "/root/" + path;
  MakeFolders(full);
  // Binary mode keeps the bytes unchanged; an existing file is overwritten.
  std::ofstream(full, std::ios::binary) << content;
}

void FtpServer::ListSizeAs(const std::string& name, std::uint64_t size) {
  // The script takes the first line whose name equals an entry's base name, so an earlier size for
  // a name wins over a later one and applies in every folder.
  std::ofstream(folder_ + "/listed_sizes.txt", std::ios::app) << name << ' ' << size << '\n';
}

std::vector<std::string> FtpServer::Commands() const {
  std::vector<std::string> commands;
  // Empty until the server has received a command, since only that creates commands.log.
  std::istringstream lines(ReadAll(folder_ + "/commands.log"));
  for (std::string line; std::getline(lines, line);) commands.push_back(line);
  return commands;
}

}  // namespace testsupport
