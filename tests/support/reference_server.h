#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A posyvaled process on LoopbackAddress(host_octet), port 40000, with a fresh
// database in its own temporary folder (or the store at `store`, which
// several processes may share); stopped and cleaned up on destruction.
class ReferenceServer {
 public:
  // `server_args` are added to the server's command line; without a
  // --daily-points among them, the server pays no daily bonus.
  explicit ReferenceServer(int host_octet, int newest_version = 16,
                           std::vector<std::string> server_args = {}, std::string store = "");
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;
  // Adds an account through the command line (handle in UTF-8). Returns its
  // user number. The account gets the server's starter items (ordinary
  // items i0, i1, i2 and two appearance items of its character's parity)
  // unless told otherwise.
  int AddAccount(const std::string& login, const std::string& password, const std::string& handle,
                 int appearance, int x, int y, int map, bool starter_items = true);
  int AddAccountWithoutCharacter(const std::string& login, const std::string& password);
  // Gives the user an item ("7", "i3"); returns its item id.
  int AddItem(int user_number, const std::string& item_code);
  // The profile text in UTF-8 (at most 100 bytes in CP932, no comma); a new
  // account has none, 500 points and the health 10000.
  void SetProfile(int user_number, const std::string& text);
  void SetPoints(int user_number, int points);
  void SetHealth(int user_number, int health);
  std::string Address() const;  // LoopbackAddress(host_octet)
  // The web sites' addresses for a server serving them on ports 8000 and 8080.
  std::string ServiceSite() const;    // "http://ADDRESS:8000"
  std::string CommunitySite() const;  // "http://ADDRESS:8080"
  void Start();  // the constructor starts it; Start() after Stop() restarts on the same database
  void Stop();   // SIGTERM and wait
  pid_t Pid() const { return pid_; }
  // What the server has written to its standard output and error so far.
  std::string ServerLog() const;
  // Types a line (UTF-8) on the operator's console of a server started
  // with --ticker-stdin.
  void Type(const std::string& line);

 private:
  // Runs a command of the server program on this server's database and
  // returns the number it prints (0 when it prints none), -1 on failure.
  int RunCommand(const std::vector<std::string>& command);
  // "--db PATH" or "--store LOCATION".
  std::vector<std::string> StoreArguments() const;

  int host_octet_;
  int newest_version_;
  std::vector<std::string> server_args_;
  std::string store_;
  std::string folder_;
  pid_t pid_ = -1;
  // The writing end of the console's pipe; -1 without one.
  int console_fd_ = -1;
};

}  // namespace testsupport
