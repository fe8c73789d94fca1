// The desktop's input method, switched through its framework on the session
// bus. Every call is asynchronous with a short time-out: an absent or hung
// framework costs a failed reply, which is ignored, and never a wait.
#include "client/platform/input_method.h"

#include <gio/gio.h>

#include <string>

#include "client/platform/session_bus.h"

namespace platform {
namespace {

// fcitx5 switches the input method of its focused input context on with
// Activate and off with Deactivate.
constexpr char kFcitxService[] = "org.fcitx.Fcitx5";
constexpr char kFcitxPath[] = "/controller";
constexpr char kFcitxInterface[] = "org.fcitx.Fcitx.Controller1";

constexpr int kCallTimeoutMs = 500;

enum class Request { None, Open, Close };

struct SessionBus {
  GDBusConnection* connection = nullptr;
  std::string address;  // of the connection made or being made
  bool connecting = false;
  Request wanted = Request::None;  // the last request of the program
  Request sent = Request::None;    // the last request that went out
};

SessionBus bus;

void IgnoreReply(GObject* connection, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
  if (reply) g_variant_unref(reply);
}

void SendWanted() {
  if (!bus.connection || bus.wanted == bus.sent) return;
  bus.sent = bus.wanted;
  // No auto-start: a framework that is not running stays so.
  g_dbus_connection_call(bus.connection, kFcitxService, kFcitxPath, kFcitxInterface,
                         bus.wanted == Request::Open ? "Activate" : "Deactivate", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, IgnoreReply, nullptr);
}

void OnConnected(GObject*, GAsyncResult* result, gpointer) {
  bus.connecting = false;
  bus.connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  SendWanted();
}

void Connect(const std::string& address) {
  bus.address = address;
  bus.connecting = true;
  bus.sent = Request::None;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, nullptr, OnConnected, nullptr);
}

// Drops a connection that closed or no longer leads to the session's bus.
void ForgetStaleConnection(const std::string& address) {
  if (bus.connection && (g_dbus_connection_is_closed(bus.connection) || address != bus.address)) {
    g_object_unref(bus.connection);
    bus.connection = nullptr;
  }
}

}  // namespace

void SetInputMethodOpen(bool open) {
  bus.wanted = open ? Request::Open : Request::Close;
  if (bus.connecting) return;  // goes out once connected
  const std::string address = detail::SessionBusAddress();
  ForgetStaleConnection(address);
  if (bus.connection) {
    SendWanted();
  } else if (!address.empty()) {
    Connect(address);
  }
}

}  // namespace platform
