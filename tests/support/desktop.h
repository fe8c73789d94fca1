// Driving real client programs on the test's desktop, an X display or a
// Wayland compositor: installations of their own, windows found by title,
// keys, clicks and screen captures.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

long long NowMs();

// The id of a shown window whose title starts with `title` (CP932), waiting
// up to timeout_ms; empty when none appeared.
std::string FindWindow(const std::string& title, int timeout_ms);
// Every window whose title starts with `title`, shown or not.
std::vector<std::string> FindWindows(const std::string& title);
bool WaitGone(const std::string& title, int timeout_ms);
// The window of a process whose title starts with `title`, waiting up to
// timeout_ms; empty when none appeared.
std::string FindWindowOf(pid_t pid, const std::string& title, int timeout_ms);

// Gives the window the keyboard and types the keys (xdotool key names).
void SendKeys(const std::string& window, const std::string& keys);
// Gives the window the keyboard and taps the key: pressed and released
// with (almost) no time between, far shorter than a step of the client.
void TapKey(const std::string& window, const std::string& key);
// A button (1 the left, 3 the right) clicked `clicks` times in a row (2: a
// double-click) at (x, y) of a window.
struct PointerClick {
  int x = 0, y = 0;
  int clicks = 1;
  int button = 1;
};
void ClickAt(const std::string& window, int x, int y, int clicks = 1);
// Clicks in turn with one pointer, a second apart: a menu opened by a click
// takes the next one.
void ClickInTurn(const std::string& window, const std::vector<PointerClick>& clicks);
// The size of a window's client area in pixels.
std::pair<int, int> WindowSize(const std::string& window);
// Where the window's client area lies on the screen (X) or in the
// compositor's layout (Wayland).
std::pair<int, int> WindowPosition(const std::string& window);
// Resizes the window's client area as a user's drag on its frame does.
void ResizeWindow(const std::string& window, int width, int height);
// True when the tests run on the Wayland compositor.
bool OnWaylandDesktop();
// GDK_BACKEND for a program started on the test's desktop.
const char* GdkBackendSetting();
// Gives the window the keyboard and types text (UTF-8) into it.
void TypeText(const std::string& window, const std::string& text);

// Whether a window of the X display asks for the user's attention (the
// urgency hint).
bool AsksForAttention(const std::string& window);

// The top-left width x height pixels of a window as 0x00RRGGBB, row by row;
// empty when the capture failed.
std::vector<std::uint32_t> CaptureWindow(const std::string& window, int width, int height);

// The scene on screen against the picture of a map with one character
// picture drawn over it at (x, y): how many pixels of each were compared and
// how many of them match. The character's 31 x 31 source pixels are
// stretched over size x size (32 for the own character, 30 for the others)
// and its key colour is left out; so is the scene's last row, which the
// buttons cover.
struct SceneComparison {
  int map_pixels = 0;
  int map_matches = 0;
  int character_pixels = 0;
  int character_matches = 0;
};
class ClientInstall;
SceneComparison CompareScene(const ClientInstall& install, const std::string& window, int map, int appearance,
                             int x, int y, int size);
// Waits for a child process to end: its raw wait status, or -1 on time-out.
int WaitExit(pid_t pid, int timeout_ms);

// A copy of the staged installation with a process of the client in it.
class ClientInstall {
 public:
  ClientInstall();
  ~ClientInstall();  // ends the client and every program it started
  ClientInstall(const ClientInstall&) = delete;
  ClientInstall& operator=(const ClientInstall&) = delete;

  void RememberLogin(const std::string& login_id, const std::string& password);
  // An empty `service_site` leaves the web site at "http://" + service_host.
  pid_t Start(const std::string& service_host, const std::string& service_site = "");
  // Ends the page viewers started from this installation.
  void CloseViewers();
  const std::string& Folder() const { return install_; }
  // What the programs started from this installation wrote to their
  // standard error.
  std::string ErrorOutput() const;

 private:
  void KillPrograms(const std::string& program);
  std::string ErrorFile() const { return root_ + "/stderr.txt"; }

  std::string root_, install_, runtime_;
  std::vector<pid_t> started_;
};

}  // namespace testsupport
