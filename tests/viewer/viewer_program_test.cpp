// The real page viewer program: how it ends without a usable command, and
// under X how it shows a page served over HTTP on the loopback address.
// Its texts are compiled to CP932, the bytes the client sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
  }
  return output;
}

// A one-page web site on 127.0.0.1: "/page" is a page with a title, a text
// field at the top left inside a form, and a script that reports the page's
// inner size at load and on every resize ("/size?WxH") and every typed value
// ("/typed?VALUE"). Every path asked for is recorded.
class LoopbackPageServer {
 public:
  LoopbackPageServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackPageServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Waits until `path` was asked for `times` times.
  bool WaitFor(const std::string& path, std::chrono::milliseconds timeout, int times = 1) {
    std::unique_lock lock(mutex_);
    return requested_.wait_for(lock, timeout, [&] { return TimesAskedLocked(path) >= times; });
  }

  bool Asked(const std::string& path) {
    std::lock_guard lock(mutex_);
    return TimesAskedLocked(path) > 0;
  }

 private:
  int TimesAskedLocked(const std::string& path) const {
    return static_cast<int>(std::count(paths_.begin(), paths_.end(), path));
  }

  void Serve() {
    // Bounded: the server stops with the test, at the latest after a minute.
    const auto deadline = Clock::now() + 60s;
    while (!stop_ && Clock::now() < deadline) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      Answer(connection);
      close(connection);
    }
  }

  void Answer(int connection) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      pollfd waiting{connection, POLLIN, 0};
      if (poll(&waiting, 1, 2000) <= 0) return;
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<size_t>(count));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, path;
    line >> method >> path;
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
    }
    requested_.notify_all();
    const std::string body = path == "/page" ? kPage : "";
    const std::string answer = std::string(path == "/page" ? "HTTP/1.1 200 OK" : "HTTP/1.1 204 No Content") +
                               "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  static constexpr const char* kPage =
      "<!DOCTYPE html><html><head><title>Local news</title></head>"
      "<body style='margin:0;background:#ffe'>"
      "<form action='/submitted'><input id='field' name='q' "
      "style='position:fixed;left:0;top:0;width:200px;height:30px' "
      "oninput=\"fetch('/typed?'+this.value)\"></form>"
      "<h1 style='margin-top:40px'>Hello from the local page</h1>"
      "<script>function report(){fetch('/size?'+innerWidth+'x'+innerHeight)}"
      "onresize=report;report();</script></body></html>";

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable requested_;
  std::vector<std::string> paths_;
};

// Starts the viewer the way the client does: the command text both as
// argument 0 and as argument 1. `added` entries join the environment after
// the `unset` ones left it; with an `error_file` the viewer's standard error
// goes there.
pid_t StartViewer(const std::string& command, const std::vector<std::string>& unset = {},
                  const std::vector<std::string>& added = {}, const std::string& error_file = "") {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const bool dropped = std::any_of(unset.begin(), unset.end(),
                                     [&](const std::string& name) { return text.starts_with(name + "="); });
    if (!dropped) environment.push_back(text);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string first = command, second = command;
  char* argv[] = {first.data(), second.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!error_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, POSYVALES_PROGRAM, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  do {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(50ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// Without four fields the program ends at once with 0 and no window. No
// display is given: a program that went on to make a window could not and
// would end with an error instead, as the last case shows.
TEST(ViewerProgramExit, EndsSilentlyWithoutFourFields) {
  for (const std::string command : {"", "450@320\n", "450@320@@http://127.0.0.1/\n", "@@@@\n"}) {
    SCOPED_TRACE("command text: " + command);
    const pid_t viewer = StartViewer(command, {"DISPLAY", "WAYLAND_DISPLAY"});
    const auto status = WaitExit(viewer, 10s);
    ASSERT_TRUE(status.has_value()) << "the viewer did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  const pid_t viewer = StartViewer("450@320@-@http://127.0.0.1/\n", {"DISPLAY", "WAYLAND_DISPLAY"});
  const auto status = WaitExit(viewer, 10s);
  ASSERT_TRUE(status.has_value()) << "the viewer did not end";
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a full command must try to open its window";
}

TEST(ViewerProgramExit, EndsSilentlyWithoutArgumentOne) {
  char* argv[] = {const_cast<char*>("450@320@-@http://127.0.0.1/\n"), nullptr};
  char* envp[] = {nullptr};
  pid_t viewer = -1;
  ASSERT_EQ(posix_spawn(&viewer, POSYVALES_PROGRAM, nullptr, nullptr, argv, envp), 0);
  const auto status = WaitExit(viewer, 10s);
  ASSERT_TRUE(status.has_value()) << "the viewer did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The real window on the test's desktop: the X display, or with
// POSYVALE_TEST_DESKTOP=wayland the Wayland compositor, where the viewer
// speaks Wayland. Keys and clicks go through the desktop's input. Whatever
// the viewer writes to its standard error must hold no toolkit assertion or
// critical warning.
class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::OnWaylandDesktop()) {
      if (!std::getenv("SWAYSOCK")) GTEST_SKIP() << "no Wayland compositor to run on";
    } else {
      ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window tests need an X display";
    }
    char pattern[] = "/tmp/posyvales-stderr-XXXXXX";
    const int file = mkstemp(pattern);
    ASSERT_GE(file, 0);
    close(file);
    error_file_ = pattern;
  }

  void TearDown() override {
    if (viewer_ > 0 && !WaitExit(viewer_, 0ms)) {
      kill(viewer_, SIGKILL);
      waitpid(viewer_, nullptr, 0);
    }
    if (error_file_.empty()) return;
    const std::string errors = Capture("cat '" + error_file_ + "'");
    EXPECT_EQ(errors.find("assertion"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
    unlink(error_file_.c_str());
  }

  pid_t Start(int width, int height, const std::string& caption) {
    const std::string command = std::to_string(width) + "@" + std::to_string(height) + "@" +
                                caption + "@" + server_.Url("/page") + "\n";
    viewer_ = StartViewer(command, {"GDK_BACKEND"}, {testsupport::GdkBackendSetting()}, error_file_);
    return viewer_;
  }

  // The viewer's window whose title is `title`, once it is shown.
  std::string WindowOf(pid_t viewer, const std::string& title) { return testsupport::FindWindowOf(viewer, title, 10000); }

  LoopbackPageServer server_;
  pid_t viewer_ = -1;
  std::string error_file_;
};

TEST_F(ViewerWindow, ShowsThePageAtTheGivenSizeAndFollowsResizes) {
  const pid_t viewer = Start(450, 320, "-");
  ASSERT_TRUE(server_.WaitFor("/page", 30s)) << "the page was not requested";
  const std::string window = WindowOf(viewer, "★★★　お知らせ　★★★");
  ASSERT_FALSE(window.empty()) << "no window with the built-in caption";
  // Only an X program places its windows; on Wayland the compositor does.
  if (!testsupport::OnWaylandDesktop()) {
    EXPECT_EQ(testsupport::WindowPosition(window), std::make_pair(20, 20));
  }
  EXPECT_EQ(testsupport::WindowSize(window), std::make_pair(430, 300));
  // Without a window frame the page's inner size is the window's size when
  // the web view fills it.
  EXPECT_TRUE(server_.WaitFor("/size?430x300", 10s)) << "the page does not fill the window";

  testsupport::ResizeWindow(window, 600, 400);
  EXPECT_TRUE(server_.WaitFor("/size?600x400", 10s)) << "the page does not follow the resize";

  testsupport::SendKeys(window, "Escape");
  const auto status = WaitExit(viewer, 10s);
  ASSERT_TRUE(status.has_value()) << "Escape did not end the viewer";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(ViewerWindow, TakesTheCaptionOfTheCommandAndSwallowsEnter) {
  const pid_t viewer = Start(650, 500, "Posyvale_伝言版");
  ASSERT_TRUE(server_.WaitFor("/page", 30s)) << "the page was not requested";
  const std::string window = WindowOf(viewer, "Posyvale_伝言版");
  ASSERT_FALSE(window.empty()) << "no window with the command's caption";
  EXPECT_EQ(testsupport::WindowSize(window), std::make_pair(630, 480));
  ASSERT_TRUE(server_.WaitFor("/size?630x480", 10s));

  // Typing reaches the page's text field, so keys do get through...
  testsupport::ClickAt(window, 40, 15);
  std::this_thread::sleep_for(300ms);
  testsupport::TypeText(window, "ab");
  ASSERT_TRUE(server_.WaitFor("/typed?ab", 10s)) << "typed keys did not reach the page";
  // ...but Enter, which would send the form, goes nowhere.
  testsupport::SendKeys(window, "Return");
  EXPECT_FALSE(server_.WaitFor("/submitted?q=ab", 2s)) << "Enter reached the page";
  EXPECT_FALSE(WaitExit(viewer, 0ms).has_value()) << "Enter ended the viewer";
}

// The page's context menu keeps its own items and ends with the about item
// below them: reload is the last of the page's items, the about item the
// last of all. On X the menu is walked with the keyboard from its end (Up
// picks the last item). On the Wayland compositor a menu takes no keys from
// the test's virtual keyboard, so the items are clicked: the menu opens with
// its corner at the pointer, its items one under the other, reload's centre
// 96 pixels below the corner and the about item's 123.
TEST_F(ViewerWindow, ContextMenuKeepsThePageItemsAndEndsWithTheAboutItem) {
  const pid_t viewer = Start(450, 320, "-");
  ASSERT_TRUE(server_.WaitFor("/page", 30s)) << "the page was not requested";
  const std::string window = WindowOf(viewer, "★★★　お知らせ　★★★");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(server_.WaitFor("/size?430x300", 10s));
  const auto choose_from_menu = [&window](const std::string& keys, int item_below) {
    if (testsupport::OnWaylandDesktop()) {
      testsupport::ClickInTurn(window, {{250, 40, 1, 3}, {310, 40 + item_below, 1, 1}});
    } else {
      testsupport::ClickInTurn(window, {{250, 40, 1, 3}});
      std::this_thread::sleep_for(1s);
      testsupport::SendKeys(window, keys);
    }
  };
  choose_from_menu("Up Up Return", 96);
  EXPECT_TRUE(server_.WaitFor("/page", 10s, 2)) << "the page's own items are gone";
  ASSERT_TRUE(server_.WaitFor("/size?430x300", 10s, 2));
  choose_from_menu("Up Return", 123);
  EXPECT_FALSE(WindowOf(viewer, "Posyvales のﾊﾞｰｼﾞｮﾝ情報").empty()) << "no about box";
}

}  // namespace
