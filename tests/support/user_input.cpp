#include "tests/support/user_input.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "client/platform/text.h"
#include "tests/support/desktop.h"
#include "tests/support/test_files.h"

// Last: its macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace testsupport {
namespace {

// The program, found once at start: a test may change PATH for the program
// it tests.
const std::string xdotool_program = RunShell("command -v xdotool | tr -d '\\n'");

// xdotool processes started without waiting; reaped as they end.
std::vector<pid_t> running_input;

// True once the process has ended. The toolkit may have collected it
// already (it waits for children of its own), and then it is gone.
bool Ended(pid_t pid) {
  const pid_t result = waitpid(pid, nullptr, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

void ReapInput() { std::erase_if(running_input, Ended); }

pid_t StartXdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"xdotool"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, xdotool_program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Runs xdotool to its end while the windows serve their events, then lets
// them take what the input caused.
void RunXdotool(const std::vector<std::string>& arguments) {
  const pid_t pid = StartXdotool(arguments);
  if (pid <= 0) return;
  const bool ended = ServeEventsUntil([pid] { return Ended(pid); }, 10000);
  EXPECT_TRUE(ended) << "xdotool did not end";
  ServeEventsFor(150);
}

struct Point {
  int x, y;
};

// The toolkit counts screen positions in units of the desktop's scale
// factor (GDK_SCALE), the display server in pixels.
int ScreenScale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale && std::atoi(scale) > 1 ? std::atoi(scale) : 1;
}

Point Centre(const platform::Rect& rect) {
  const int scale = ScreenScale();
  return {(rect.left + rect.right) * scale / 2, (rect.top + rect.bottom) * scale / 2};
}

// The move and the click go in one xdotool run: the pointer does not stay
// where a run that ended left it.
std::vector<std::string> ClickWords(Point at, int clicks) {
  return {"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.05",
          "click",     "--repeat", std::to_string(clicks), "--delay", "60", "1"};
}

// xdotool's words for keys given by name, separated by blanks.
std::vector<std::string> KeyWords(const std::string& keys) {
  std::vector<std::string> words = {"key", "--delay", "40"};
  std::size_t start = 0;
  while (start < keys.size()) {
    const std::size_t end = std::min(keys.find(' ', start), keys.size());
    if (end > start) words.push_back(keys.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// xdotool's words for one line of text (UTF-8): characters the keyboard map
// lacks are typed slowly, since xdotool maps each to a spare key first.
std::vector<std::string> TypeWords(const std::string& line) {
  const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; });
  return {"type", "--delay", plain ? "5" : "60", line};
}

void ClickAtScreen(const platform::Rect& rect, int clicks) {
  ASSERT_GT(rect.right, rect.left) << "nothing on the screen to click";
  RunXdotool(ClickWords(Centre(rect), clicks));
}

}  // namespace

bool ServeEventsUntil(const std::function<bool()>& done, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  // A loop run inside this one (from a modal window's answer) ends this one
  // too when it ends: it is entered again until done.
  while (!done() && NowMs() < deadline) {
    platform::RunMessageLoop([&] {
      ReapInput();
      if (done() || NowMs() >= deadline) platform::PostQuitMessage(0);
      return platform::IdleWait{5};
    });
  }
  return done();
}

void ServeEventsFor(int milliseconds) {
  const long long until = NowMs() + milliseconds;
  ServeEventsUntil([&] { return NowMs() >= until; }, milliseconds + 1000);
}

void ClickScreenAt(int x, int y) { RunXdotool(ClickWords({x, y}, 1)); }

void ClickScene(platform::WindowHandle main_window, int x, int y) {
  ServeEventsFor(50);
  int left = 0, top = 0;
  platform::GetSceneOrigin(main_window, &left, &top);
  ClickScreenAt(left * ScreenScale() + x, top * ScreenScale() + y);
}

void Click(platform::WindowHandle control, int clicks) {
  ServeEventsFor(50);  // a window just shown is laid out and mapped
  ClickAtScreen(platform::GetWindowRect(control), clicks);
}

void ClickButtonOf(platform::WindowHandle dialog, int id) {
  const platform::WindowHandle button = platform::GetDlgItem(dialog, id);
  ASSERT_NE(button, nullptr) << "no control " << id;
  Click(button);
}

void ClickListEntry(platform::WindowHandle list, int item, int clicks) {
  ServeEventsFor(50);
  ClickAtScreen(platform::GetListItemRect(list, item), clicks);
}

void ChooseDropDownEntry(platform::WindowHandle list, int index) {
  // The click gives the list the keyboard (and drops it down, which Escape
  // takes back); Home chooses the first entry, Down each next one.
  Click(list);
  std::string keys = "Escape Home";
  for (int i = 0; i < index; ++i) keys += " Down";
  PressKeys(keys);
}

void ClickTab(platform::WindowHandle tabs, int index) {
  ServeEventsFor(50);
  ClickAtScreen(platform::GetTabRect(tabs, index), 1);
}

void PressKeys(const std::string& keys) { RunXdotool(KeyWords(keys)); }

// Text typed line by line: a line break is the Enter key (xdotool would
// type a line feed key).
void TypeText(const std::string& text) {
  const std::string typed = platform::Cp932ToUtf8(text);
  std::size_t start = 0;
  while (start <= typed.size()) {
    const std::size_t end = std::min(typed.find("\r\n", start), typed.size());
    const std::string line = typed.substr(start, end - start);
    if (!line.empty()) RunXdotool(TypeWords(line));
    if (end == typed.size()) break;
    PressKeys("Return");
    start = end + 2;
  }
}

void TypeInto(platform::WindowHandle edit, const std::string& text) {
  Click(edit);
  PressKeys("ctrl+a BackSpace");
  TypeText(text);
}

void CloseByWindowManager(platform::WindowHandle window) {
  const std::vector<std::string> found = FindWindows(platform::GetWindowText(window, 255));
  ASSERT_EQ(found.size(), 1u) << "the window is not found on the display by its title";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(found[0], nullptr, 16);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
  ServeEventsFor(200);
}

namespace {

// A word quoted for the shell.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// The window has just been shown: a moment for the display server to map
// it.
InputLater::InputLater() : commands_{"sleep 0.1"} {}

// One xdotool run for each step: "type" and "key" take every word after
// them, so steps cannot share a run.
InputLater& InputLater::Add(const std::vector<std::string>& words) {
  std::string command = Quoted(xdotool_program);
  for (const std::string& word : words) command += " " + Quoted(word);
  commands_.push_back(command);
  return *this;
}

InputLater& InputLater::Click(platform::WindowHandle control) {
  const platform::Rect rect = platform::GetWindowRect(control);
  EXPECT_GT(rect.right, rect.left) << "nothing on the screen to click";
  return Add(ClickWords(Centre(rect), 1));
}

InputLater& InputLater::ClickButtonOf(platform::WindowHandle dialog, int id) {
  const platform::WindowHandle button = platform::GetDlgItem(dialog, id);
  if (button) return Click(button);
  EXPECT_EQ(id, platform::IDCANCEL) << "no control " << id;
  return Keys("Escape");
}

InputLater& InputLater::TypeInto(platform::WindowHandle edit, const std::string& text) {
  Click(edit).Keys("ctrl+a BackSpace");
  const std::string typed = platform::Cp932ToUtf8(text);
  return typed.empty() ? *this : Add(TypeWords(typed));
}

InputLater& InputLater::Keys(const std::string& keys) { return Add(KeyWords(keys)); }

InputLater& InputLater::Pause(double seconds) {
  commands_.push_back("sleep " + std::to_string(seconds));
  return *this;
}

void InputLater::Start() {
  std::string script;
  for (const std::string& command : commands_) script += command + "\n";
  char shell[] = "/bin/sh";
  char option[] = "-c";
  char* argv[] = {shell, option, script.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  if (pid > 0) running_input.push_back(pid);
}

void ClickButtonLater(platform::WindowHandle dialog, int id) { InputLater().ClickButtonOf(dialog, id).Start(); }

}  // namespace testsupport
