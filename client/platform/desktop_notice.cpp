// Every call is asynchronous: the bus is reached and the service asked for
// what it can do once, while notifications wait in a short queue; a service
// that does not answer costs those notifications and never a wait.
#include "client/platform/desktop_notice.h"

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "client/platform/session_bus.h"
#include "client/platform/text.h"

namespace platform {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kAppName[] = "Posyvale";
constexpr char kDesktopEntry[] = "posyvale";  // also the icon's name
constexpr int kCallTimeoutMs = 2000;
// Notifications that wait for the bus or the service beyond this are dropped.
constexpr std::size_t kMaxWaiting = 8;

struct Notice {
  std::string title;  // UTF-8
  std::string body;   // UTF-8, not yet escaped
};

struct NoticeService {
  GDBusConnection* connection = nullptr;
  std::string address;
  bool connecting = false;
  bool asking = false;
  bool known = false;   // the service answered what it can do
  bool markup = false;  // it reads the body as markup
  std::vector<Notice> waiting;
};

NoticeService service;

// A body the service reads as markup has its markup characters escaped, so
// a chat line shows as it was typed.
std::string BodyText(const std::string& body) {
  if (!service.markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string text = escaped;
  g_free(escaped);
  return text;
}

void IgnoreReply(GObject* connection, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
  if (reply) g_variant_unref(reply);
}

void Send(const Notice& notice) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, 0u, kDesktopEntry, notice.title.c_str(),
                                       BodyText(notice.body).c_str(), nullptr, &hints, -1);
  g_dbus_connection_call(service.connection, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, IgnoreReply,
                         nullptr);
}

void SendWaiting() {
  for (const Notice& notice : service.waiting) Send(notice);
  service.waiting.clear();
}

void OnCapabilities(GObject* connection, GAsyncResult* result, gpointer) {
  service.asking = false;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
  if (!reply) {
    service.waiting.clear();  // no service: asked again with the next notice
    return;
  }
  GVariant* capabilities = g_variant_get_child_value(reply, 0);
  gsize count = 0;
  const gchar** names = g_variant_get_strv(capabilities, &count);
  service.markup = false;
  for (gsize i = 0; i < count; ++i) service.markup = service.markup || g_str_equal(names[i], "body-markup");
  g_free(names);
  g_variant_unref(capabilities);
  g_variant_unref(reply);
  service.known = true;
  SendWaiting();
}

void AskCapabilities() {
  service.asking = true;
  g_dbus_connection_call(service.connection, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, OnCapabilities,
                         nullptr);
}

void OnConnected(GObject*, GAsyncResult* result, gpointer) {
  service.connecting = false;
  service.connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (service.connection) {
    AskCapabilities();
  } else {
    service.waiting.clear();
  }
}

void Connect(const std::string& address) {
  service.address = address;
  service.connecting = true;
  service.known = false;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, nullptr, OnConnected, nullptr);
}

// Drops a connection that closed or no longer leads to the session's bus.
void ForgetStaleConnection(const std::string& address) {
  if (service.connection && (g_dbus_connection_is_closed(service.connection) || address != service.address)) {
    g_object_unref(service.connection);
    service.connection = nullptr;
    service.known = false;
  }
}

}  // namespace

void ShowDesktopNotice(std::string_view title, std::string_view body) {
  Notice notice{Cp932ToUtf8(BlankControlBytes(title)), Cp932ToUtf8(BlankControlBytes(body))};
  if (service.connecting || service.asking) {
    if (service.waiting.size() < kMaxWaiting) service.waiting.push_back(std::move(notice));
    return;
  }
  const std::string address = detail::SessionBusAddress();
  ForgetStaleConnection(address);
  if (service.connection && service.known) return Send(notice);
  if (address.empty()) return;
  service.waiting.push_back(std::move(notice));
  if (service.connection) {
    AskCapabilities();
  } else {
    Connect(address);
  }
}

}  // namespace platform
