// One running client per user session. The running instance listens on a
// local socket in the user's runtime folder, named after the program; a
// later instance that reaches it asks it to come to the front and ends. The
// socket does not depend on the display, so the same holds on X11 and on
// Wayland, with DISPLAY set or not.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "client/platform/wx_internal.h"

namespace platform {
namespace {

int listen_socket = -1;
wxWindow* instance_window = nullptr;

std::string SocketPath(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? runtime : "/tmp";
  std::string key;
  for (char c : name) key += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return folder + "/" + key + "-" + std::to_string(getuid()) + ".sock";
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// The token with which the desktop lets a started program take the focus
// (Wayland's activation token, or the X11 start-up id); the running
// instance needs it to be allowed to come to the front.
std::string ActivationToken() {
  for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(variable);
    if (token && *token && std::string_view(token).find('\n') == std::string_view::npos) return token;
  }
  return {};
}

bool AskRunningInstance(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un address = Address(path);
  const bool reached = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (reached) {
    const std::string request = "raise " + ActivationToken() + "\n";
    (void)!write(fd, request.data(), request.size());
  }
  close(fd);
  return reached;
}

void RaiseInstanceWindow(const std::string& token) {
  if (!instance_window) return;
  auto* top = dynamic_cast<wxTopLevelWindow*>(instance_window);
  if (top && !token.empty()) gtk_window_set_startup_id(GTK_WINDOW(top->m_widget), token.c_str());
  if (top) top->Iconize(false);
  instance_window->Show();
  instance_window->Raise();
}

// The request line of a later instance: "raise", a blank and its token.
std::string ReadRequest(int fd) {
  char buffer[512];
  std::string request;
  pollfd readable = {fd, POLLIN, 0};
  while (request.find('\n') == std::string::npos && poll(&readable, 1, 200) > 0) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = request.find('\n');
  return request.substr(0, end);
}

gboolean ServeRequests(gint, GIOCondition, gpointer) {
  for (;;) {
    const int fd = accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    const std::string request = ReadRequest(fd);
    close(fd);
    const std::size_t blank = request.find(' ');
    RaiseInstanceWindow(blank == std::string::npos ? std::string() : request.substr(blank + 1));
  }
}

}  // namespace

bool AnotherInstanceRunning(std::string_view name) {
  const std::string path = SocketPath(name);
  if (AskRunningInstance(path)) return true;
  unlink(path.c_str());  // left behind by an instance that did not end cleanly
  listen_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_socket < 0) return false;
  const sockaddr_un address = Address(path);
  if (bind(listen_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_socket, 4) != 0) {
    close(listen_socket);
    listen_socket = -1;
    return false;
  }
  // Served by the toolkit's main loop whenever a later instance connects.
  g_unix_fd_add(listen_socket, G_IO_IN, ServeRequests, nullptr);
  return false;
}

void SetInstanceWindow(WindowHandle window) { instance_window = detail::Widget(window); }

}  // namespace platform
