// Desktop notifications of the real client against the real server, shown
// through a stand-in notification service on a private session bus: a
// friend arriving, the own name said on the own map and a postcard that
// waits, while the main window is not the active one; the window asks for
// attention until it is active again, and while it is active nothing is
// told.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/platform/text.h"
#include "tests/support/desktop.h"
#include "tests/support/private_bus.h"
#include "tests/support/raw_login.h"
#include "tests/support/reference_server.h"
#include "tests/support/test_files.h"

namespace {

constexpr char kMainTitle[] = "Posyvale Client Program  Ver 1.6";

void SendFrame(int socket, const std::string& body) {
  char length[3];
  std::snprintf(length, sizeof length, "%02x", static_cast<unsigned>(body.size() + 2));
  const std::string frame = length + body;
  ASSERT_EQ(write(socket, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

// "title|body" as the service gets it (UTF-8) from CP932 texts.
std::string Shown(const std::string& title, const std::string& body) {
  return platform::Cp932ToUtf8(title + "|" + body);
}

// Waits for `done`, serving the test's own bus service meanwhile.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const long long deadline = testsupport::NowMs() + timeout_ms;
  while (!done()) {
    if (testsupport::NowMs() > deadline) return false;
    while (g_main_context_iteration(nullptr, false)) {
    }
    usleep(20 * 1000);
  }
  return true;
}

// Stands in for the desktop's notification service: reads the body as
// markup, like most, and records every notification's title and body.
class FakeNotificationService {
 public:
  explicit FakeNotificationService(const std::string& address) {
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!connection_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
        "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (reply) {
      owned_ = true;
      g_variant_unref(reply);
    }
  }

  ~FakeNotificationService() {
    if (!connection_) return;
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  bool Running() const { return owned_ && registration_ != 0; }
  // "title|body" (UTF-8, the body as sent) of every notification so far.
  const std::vector<std::string>& Shown() const { return shown_; }
  const std::string& LastApplication() const { return application_; }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeNotificationService*>(self);
    if (g_str_equal(method, "GetCapabilities")) {
      const gchar* capabilities[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    const gchar* application = nullptr;
    const gchar* title = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 0, "&s", &application);
    g_variant_get_child(parameters, 3, "&s", &title);
    g_variant_get_child(parameters, 4, "&s", &body);
    service->application_ = application;
    service->shown_.push_back(std::string(title) + "|" + body);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", static_cast<guint>(service->shown_.size())));
  }

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  std::vector<std::string> shown_;
  std::string application_;
};

class DesktopNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty()) << "no private session bus";
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (previous) previous_bus_ = previous;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
  }
  void TearDown() override {
    if (previous_bus_.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", previous_bus_.c_str(), 1);
    }
  }

  // Logs hana in through the login dialog and closes the news page; the
  // main window.
  std::string LogIn() {
    install_.RememberLogin("hana", "pw1");
    pid_ = install_.Start(server_.Address());
    const std::string dialog = testsupport::FindWindowOf(pid_, "☆彡 ログイン", 20000);
    EXPECT_FALSE(dialog.empty()) << "the login dialog did not appear";
    testsupport::SendKeys(dialog, "Return");
    EXPECT_TRUE(testsupport::WaitGone("☆彡 ログイン", 10000)) << "the login was not accepted";
    const std::string main_window = testsupport::FindWindowOf(pid_, kMainTitle, 5000);
    EXPECT_FALSE(testsupport::FindWindow("★★★　お知らせ　★★★", 10000).empty()) << "no news page";
    install_.CloseViewers();
    EXPECT_TRUE(testsupport::WaitGone("★★★　お知らせ　★★★", 5000));
    return main_window;
  }

  static void Focus(const std::string& window) { testsupport::RunShell("xdotool windowfocus --sync " + window); }

  testsupport::PrivateBus bus_;
  std::string previous_bus_;
  testsupport::ReferenceServer server_{52};
  testsupport::ClientInstall install_;
  pid_t pid_ = -1;
};

TEST_F(DesktopNotices, AFriendTheOwnNameAndAPostcardAreToldWhileTheWindowIsInactive) {
  FakeNotificationService service(bus_.Address());
  ASSERT_TRUE(service.Running());
  const int hana = server_.AddAccount("hana", "pw1", "Hana", 3, 300, 300, 0);
  const int taro = server_.AddAccount("taro", "pw2", "Taro", 4, 100, 100, 0);
  std::ofstream(install_.Folder() + "/mail/Friend.dat", std::ios::binary) << "Taro," << taro << "\r\n";
  const std::string window = LogIn();
  ASSERT_FALSE(window.empty());
  // The user turns to the chat log beside the scene.
  const std::string chat_log = testsupport::FindWindowOf(pid_, "チャットログ", 5000);
  ASSERT_FALSE(chat_log.empty());
  Focus(chat_log);
  sleep(3);  // beyond the arrivals a login brings

  const int taro_socket = testsupport::RawLogin(server_.Address(), "ltaro,pw2");
  ASSERT_TRUE(WaitFor([&] { return service.Shown().size() == 1; }, 5000)) << "no notice of the friend";
  EXPECT_EQ(service.Shown()[0], Shown("友達が来ました", "Taroさんが来ました。"));
  EXPECT_EQ(service.LastApplication(), "Posyvale");
  EXPECT_TRUE(WaitFor([&] { return testsupport::AsksForAttention(window); }, 2000)) << "no urgency hint";

  SendFrame(taro_socket, "c" + std::to_string(taro) + ",Taro> <b>Hana</b> & co");
  SendFrame(taro_socket, "c" + std::to_string(taro) + ",Taro> nothing for her");
  SendFrame(taro_socket, "h1" + std::to_string(hana) + ",Hana,hello");
  SendFrame(taro_socket, "h3a card for Hana");
  ASSERT_TRUE(WaitFor([&] { return service.Shown().size() >= 3; }, 5000)) << "mention or card not told";
  // The service reads markup: the line comes escaped, to show as typed.
  EXPECT_EQ(service.Shown()[1], Shown("チャットで名前が呼ばれました", "Taro&gt; &lt;b&gt;Hana&lt;/b&gt; &amp; co"));
  EXPECT_EQ(service.Shown()[2], Shown("はがきが届いています", "1通のはがきが受信を待っています。"));

  // Back in the main window: the request for attention ends, and nothing
  // more is told.
  Focus(window);
  EXPECT_TRUE(WaitFor([&] { return !testsupport::AsksForAttention(window); }, 5000));
  SendFrame(taro_socket, "c" + std::to_string(taro) + ",Taro> Hana look");
  WaitFor([] { return false; }, 1000);
  EXPECT_EQ(service.Shown().size(), 3u);
  close(taro_socket);
}

}  // namespace
