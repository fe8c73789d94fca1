#include "tests/support/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "client/platform/text.h"
#include "client/world/bmp_reader.h"
#include "client/session/settings.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace testsupport {

namespace {

// The tests run on an X display (xdotool, xwininfo, import) or, with
// POSYVALE_TEST_DESKTOP=wayland, on the Wayland compositor sway (its
// window tree, a virtual pointer, wtype for keys, grim for pictures).
// Window ids are X window ids or sway container ids.
bool OnWayland() {
  const char* desktop = std::getenv("POSYVALE_TEST_DESKTOP");
  return desktop && std::string(desktop) == "wayland";
}

// A field of a window in sway's tree ("pid", "visible", "rect.x").
std::string SwayField(const std::string& window, const std::string& field) {
  std::string value = RunShell("swaymsg -t get_tree | jq -r '.. | objects | select(.id? == " + window + ") | ." +
                               field + "'");
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void FocusOnWayland(const std::string& window) {
  RunShell("swaymsg '[con_id=" + window + "] focus' >/dev/null");
}

// xdotool's key names as wtype's arguments: "ctrl+a Return" becomes
// "-M ctrl -k a -m ctrl -k Return". wtype first gives the compositor a
// keyboard map of its own; keys sent before the client took that map are
// lost, so the keys wait a moment.
std::string WtypeKeys(const std::string& keys) {
  std::string arguments = " -s 150";
  std::size_t start = 0;
  while (start < keys.size()) {
    const std::size_t end = std::min(keys.find(' ', start), keys.size());
    std::string key = keys.substr(start, end - start);
    start = end + 1;
    if (key.empty()) continue;
    std::vector<std::string> modifiers;
    for (std::size_t plus = key.find('+'); plus != std::string::npos; plus = key.find('+')) {
      modifiers.push_back(key.substr(0, plus));
      key.erase(0, plus + 1);
    }
    for (const std::string& modifier : modifiers) arguments += " -M " + modifier;
    arguments += " -k " + key;
    for (const std::string& modifier : modifiers) arguments += " -m " + modifier;
  }
  return arguments;
}

}  // namespace

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::vector<std::string> FindWindows(const std::string& title) {
  const std::string utf8_title = platform::Cp932ToUtf8(title);
  // xwininfo prints the titles as UTF-8, which xdotool's search cannot match
  // beyond ASCII.
  const std::string found =
      OnWayland() ? RunShell("swaymsg -t get_tree | jq -r --arg t '" + utf8_title +
                             "' '.. | objects | select(has(\"pid\") and ((.name // \"\") | startswith($t))) | .id'")
                  : RunShell("xwininfo -root -tree 2>/dev/null | grep -F '\"" + utf8_title + "' | awk '{print $1}'");
  std::vector<std::string> windows;
  std::size_t start = 0;
  while (start < found.size()) {
    const std::size_t end = found.find('\n', start);
    windows.push_back(found.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return windows;
}

// True once the window is mapped: before that it can take no keyboard focus.
static bool IsViewable(const std::string& window) {
  if (OnWayland()) return SwayField(window, "visible") == "true";
  return RunShell("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

static pid_t WindowPid(const std::string& window) {
  return std::atoi((OnWayland() ? SwayField(window, "pid")
                                : RunShell("xdotool getwindowpid " + window + " 2>/dev/null"))
                       .c_str());
}

std::string FindWindow(const std::string& title, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  do {
    for (const std::string& window : FindWindows(title)) {
      if (IsViewable(window)) return window;
    }
    usleep(100 * 1000);
  } while (NowMs() < deadline);
  return {};
}

std::string FindWindowOf(pid_t pid, const std::string& title, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  do {
    for (const std::string& window : FindWindows(title)) {
      if (WindowPid(window) == pid && IsViewable(window)) {
        return window;
      }
    }
    usleep(100 * 1000);
  } while (NowMs() < deadline);
  return {};
}

bool WaitGone(const std::string& title, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  while (NowMs() < deadline) {
    if (FindWindows(title).empty()) return true;
    usleep(100 * 1000);
  }
  return false;
}

// Keys with `delay_ms` between one key event and the next. On Wayland a
// press and its release sent in one go are dropped; 5 ms apart they come.
static void KeysWithDelay(const std::string& window, const std::string& keys, int delay_ms) {
  const std::string delay = std::to_string(delay_ms);
  if (OnWayland()) {
    FocusOnWayland(window);
    RunShell("wtype -d " + std::to_string(std::max(delay_ms, 5)) + WtypeKeys(keys));
    return;
  }
  std::system(("xdotool windowfocus --sync " + window + " key --delay " + delay + " " + keys).c_str());
}

void SendKeys(const std::string& window, const std::string& keys) { KeysWithDelay(window, keys, 30); }

void TapKey(const std::string& window, const std::string& key) { KeysWithDelay(window, key, 0); }

// The moves and clicks go in one xdotool run: the pointer does not stay
// where a run that ended left it.
void ClickInTurn(const std::string& window, const std::vector<PointerClick>& clicks) {
  std::string command;
  if (OnWayland()) {
    // The compositor has no pointer of its own: a virtual one clicks.
    const auto [left, top] = WindowPosition(window);
    command = POSYVALE_TEST_POINTER_PROGRAM;
    for (const PointerClick& click : clicks) {
      command += " " + std::to_string(left + click.x) + "," + std::to_string(top + click.y) + "," +
                 std::to_string(click.clicks) + "," + std::to_string(click.button);
    }
    RunShell(command);
    return;
  }
  command = "xdotool";
  for (const PointerClick& click : clicks) {
    if (&click != &clicks.front()) command += " sleep 1";
    command += " mousemove --window " + window + " " + std::to_string(click.x) + " " + std::to_string(click.y) +
               " sleep 0.05 click --repeat " + std::to_string(click.clicks) + " --delay 60 " +
               std::to_string(click.button);
  }
  std::system(command.c_str());
}

void ClickAt(const std::string& window, int x, int y, int clicks) { ClickInTurn(window, {{x, y, clicks, 1}}); }

void TypeText(const std::string& window, const std::string& text) {
  if (OnWayland()) {
    FocusOnWayland(window);
    RunShell("wtype -s 150 -d 30 '" + text + "'");
    return;
  }
  std::system(("xdotool windowfocus --sync " + window + " type --delay 30 '" + text + "'").c_str());
}

// Two numbers of a window: fields of sway's tree on Wayland, of xwininfo's
// listing on X.
static std::pair<int, int> WindowNumbers(const std::string& window, const std::string& sway_first,
                                         const std::string& sway_second, const std::string& x_first,
                                         const std::string& x_second) {
  if (OnWayland()) {
    return {std::atoi(SwayField(window, sway_first).c_str()), std::atoi(SwayField(window, sway_second).c_str())};
  }
  const std::string info = RunShell("xwininfo -id " + window + " 2>/dev/null");
  const auto field = [&info](const std::string& name) {
    const std::size_t at = info.find(name);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
  };
  return {field(x_first), field(x_second)};
}

std::pair<int, int> WindowSize(const std::string& window) {
  return WindowNumbers(window, "rect.width", "rect.height", "Width: ", "Height: ");
}

std::pair<int, int> WindowPosition(const std::string& window) {
  return WindowNumbers(window, "rect.x", "rect.y", "Absolute upper-left X: ", "Absolute upper-left Y: ");
}

void ResizeWindow(const std::string& window, int width, int height) {
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  if (OnWayland()) {
    RunShell("swaymsg '[con_id=" + window + "] resize set " + size + "' >/dev/null");
    return;
  }
  RunShell("xdotool windowsize " + window + " " + size);
}

bool OnWaylandDesktop() { return OnWayland(); }

const char* GdkBackendSetting() { return OnWayland() ? "GDK_BACKEND=wayland" : "GDK_BACKEND=x11"; }

// A PPM picture (P6, 8 bits) as 0x00RRGGBB pixels.
static std::vector<std::uint32_t> ReadPpm(FILE* in, int width, int height) {
  std::vector<std::uint32_t> pixels;
  int file_width = 0, file_height = 0, depth = 0;
  if (std::fscanf(in, "P6 %d %d %d", &file_width, &file_height, &depth) != 3 || depth != 255) return pixels;
  std::fgetc(in);  // the one blank after the header
  std::vector<unsigned char> row(static_cast<std::size_t>(file_width) * 3);
  for (int y = 0; y < file_height && std::fread(row.data(), 1, row.size(), in) == row.size(); ++y) {
    if (y >= height) continue;
    for (int x = 0; x < width && x < file_width; ++x) {
      const unsigned char* rgb = &row[static_cast<std::size_t>(x) * 3];
      pixels.push_back(std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
    }
  }
  return pixels;
}

std::vector<std::uint32_t> CaptureWindow(const std::string& window, int width, int height) {
  std::vector<std::uint32_t> pixels;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string command =
      OnWayland() ? "grim -t ppm -g '" + SwayField(window, "rect.x") + "," + SwayField(window, "rect.y") + " " +
                        size + "' - 2>/dev/null"
                  : "import -window " + window + " -crop " + size + "+0+0 -depth 8 ppm:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return pixels;
  pixels = ReadPpm(pipe, width, height);
  pclose(pipe);
  if (pixels.size() != static_cast<std::size_t>(width) * height) pixels.clear();
  return pixels;
}

int WaitExit(pid_t pid, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  int status = 0;
  while (NowMs() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(50 * 1000);
  }
  return -1;
}

ClientInstall::ClientInstall() {
  char pattern[] = "/tmp/posyvale-install-XXXXXX";
  root_ = mkdtemp(pattern);
  install_ = root_ + "/install";
  runtime_ = root_ + "/runtime";
  // A copy of the staged installation runs as an installation of its own.
  EXPECT_EQ(std::system(("cp -r '" POSYVALE_STAGE_DIR "' '" + install_ + "' && mkdir '" + runtime_ + "'").c_str()),
            0);
}

ClientInstall::~ClientInstall() {
  for (pid_t pid : started_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  KillPrograms("*");
  std::system(("rm -rf '" + root_ + "'").c_str());
}

void ClientInstall::RememberLogin(const std::string& login_id, const std::string& password) {
  std::ofstream ini(install_ + "/Posyvale.ini", std::ios::binary);
  ini << "[Posyvale]\r\nID=" << login_id << "\r\nPASS=" << EncodePassword(password) << "\r\n";
}

pid_t ClientInstall::Start(const std::string& service_host, const std::string& service_site) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (!variable.starts_with("POSYVALE_SERVICE_HOST=") && !variable.starts_with("POSYVALE_SERVICE_SITE=") &&
        !variable.starts_with("XDG_RUNTIME_DIR=") && !variable.starts_with("GDK_BACKEND=")) {
      environment.push_back(variable);
    }
  }
  environment.push_back("POSYVALE_SERVICE_HOST=" + service_host);
  if (!service_site.empty()) environment.push_back("POSYVALE_SERVICE_SITE=" + service_site);
  // Each installation gets a desktop session of its own, so two clients can
  // run side by side on the test display.
  environment.push_back("XDG_RUNTIME_DIR=" + runtime_);
  // On the Wayland desktop the client speaks Wayland, as GTK does by default
  // on such a desktop, though DISPLAY is set too.
  environment.push_back(GdkBackendSetting());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = install_ + "/Posyvale";
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, ErrorFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  started_.push_back(pid);
  return pid;
}

SceneComparison CompareScene(const ClientInstall& install, const std::string& window, int map, int appearance,
                             int x, int y, int size) {
  SceneComparison result;
  const auto map_picture = ReadBmpFile(install.Folder() + "/map" + std::to_string(map) + ".bmp");
  const auto character = ReadBmpFile(install.Folder() + "/" + std::to_string(appearance) + ".bmp");
  const std::vector<std::uint32_t> screen = CaptureWindow(window, 640, 480);
  if (!map_picture || !character || screen.size() != 640u * 480u) return result;
  const std::uint32_t key = character->pixels[0] | 0x800000;
  for (int row = 0; row < 479; ++row) {
    for (int column = 0; column < 640; ++column) {
      const std::uint32_t shown = screen[static_cast<std::size_t>(row) * 640 + column];
      if (column >= x && column < x + size && row >= y && row < y + size) {
        const std::uint32_t source =
            character->pixels[static_cast<std::size_t>((row - y) * 31 / size) * character->width + (column - x) * 31 / size];
        if (source == key) continue;
        ++result.character_pixels;
        result.character_matches += shown == source;
      } else {
        ++result.map_pixels;
        result.map_matches += shown == map_picture->pixels[static_cast<std::size_t>(row) * 640 + column];
      }
    }
  }
  return result;
}

void ClientInstall::CloseViewers() { KillPrograms("Posyvales"); }

std::string ClientInstall::ErrorOutput() const { return ReadFile(ErrorFile()); }

// Ends every process whose program file lies in the installation (the page
// viewers run detached from the client).
void ClientInstall::KillPrograms(const std::string& program) {
  std::system(("for exe in /proc/[0-9]*/exe; do case \"$(readlink $exe)\" in '" + install_ + "'/" + program +
               ") kill -9 $(basename $(dirname $exe));; esac; done 2>/dev/null")
                  .c_str());
}

}  // namespace testsupport

// Last in the file: Xlib defines names (None, Status) that the code above
// uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

bool AsksForAttention(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool urgent = false;
  if (XWMHints* hints = XGetWMHints(display, std::strtoul(window.c_str(), nullptr, 0))) {
    urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
  }
  XCloseDisplay(display);
  return urgent;
}

}  // namespace testsupport
