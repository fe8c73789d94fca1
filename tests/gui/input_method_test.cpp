// Speech mode switches the input method on and move mode off, through the
// input method framework's controller on the session bus: here a private
// bus with a small stand-in for the framework.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/community/items_window.h"
#include "client/platform/clock.h"
#include "client/resources/templates.h"
#include "client/session/program.h"
#include "client/world/control_row.h"
#include "client/world/scene_clicks.h"
#include "client/world/world_state.h"
#include "tests/support/desktop.h"
#include "tests/support/private_bus.h"
#include "tests/support/user_input.h"

namespace {

using testsupport::PrivateBus;

// Stands in for fcitx5: owns its name on the bus and records the calls to
// its controller.
class FakeFcitx {
 public:
  explicit FakeFcitx(const std::string& address) {
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!connection_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.fcitx.Fcitx.Controller1'>"
        "<method name='Activate'/><method name='Deactivate'/>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/controller", node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.fcitx.Fcitx5", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      owned_ = true;
      g_variant_unref(reply);
    }
  }

  ~FakeFcitx() {
    if (!connection_) return;
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  bool Running() const { return owned_ && registration_ != 0; }
  const std::vector<std::string>& Calls() const { return calls_; }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeFcitx*>(self)->calls_.push_back(method);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  std::vector<std::string> calls_;
};

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    had_ = value != nullptr;
    if (had_) previous_ = value;
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, previous_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Set(const std::string& value) { setenv(name_, value.c_str(), 1); }
  void Clear() { unsetenv(name_); }

 private:
  const char* name_;
  bool had_ = false;
  std::string previous_;
};

// Serves window and bus events for ms milliseconds.
void ServeEvents(int ms) {
  const long long until = testsupport::NowMs() + ms;
  platform::RunMessageLoop([until] {
    if (testsupport::NowMs() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });
}

class InputMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty()) << "no private session bus";
    bus_address_.Set(bus_.Address());
    // Nothing on the scene but the click itself.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    PendingPresentId[0] = '\0';
    MoveMode = true;
    ASSERT_EQ(CreateMainWindow(), 1);
    platform::ShowWindow(MainWindow, platform::Show::Normal);
  }

  void TearDown() override {
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    MoveMode = true;
  }

  static void PressModeButton() { testsupport::ClickButtonOf(MainWindow, resources::kModeButtonId); }
  // A letter typed into the chat input, which has the keyboard in speech mode.
  static void TypeIntoChatInput() { testsupport::TypeText("a"); }

  PrivateBus bus_;
  ScopedEnv bus_address_{"DBUS_SESSION_BUS_ADDRESS"};
  ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR"};
};

TEST_F(InputMethodTest, SpeechModeSwitchesItOnAndMoveModeOff) {
  // Whatever state an earlier test left: start in move mode, input method off.
  SetImeOpen(false);
  FakeFcitx fcitx(bus_.Address());
  ASSERT_TRUE(fcitx.Running());
  ServeEvents(200);
  const std::size_t before = fcitx.Calls().size();

  PressModeButton();  // to speech mode
  ServeEvents(300);
  TypeIntoChatInput();  // typing: already on, nothing more goes out
  TypeIntoChatInput();
  ServeEvents(300);
  testsupport::ClickScene(MainWindow, 320, 300);  // a click on the scene: move mode
  ServeEvents(300);
  PressModeButton();  // speech mode
  PressModeButton();  // and back
  ServeEvents(300);

  const std::vector<std::string> calls(fcitx.Calls().begin() + static_cast<long>(before), fcitx.Calls().end());
  EXPECT_EQ(calls, (std::vector<std::string>{"Activate", "Deactivate", "Activate", "Deactivate"}));
}

// No framework on the bus, and then no bus at all: the requests go nowhere
// and the program carries on; a framework that comes later gets the next
// change.
TEST_F(InputMethodTest, WithoutAFrameworkNothingHappensUntilOneAnswers) {
  SetImeOpen(false);
  PressModeButton();
  PressModeButton();
  ServeEvents(300);
  EXPECT_TRUE(MoveMode);

  bus_address_.Clear();
  runtime_dir_.Set("/nonexistent");
  PressModeButton();
  PressModeButton();
  ServeEvents(100);
  EXPECT_TRUE(MoveMode);

  bus_address_.Set(bus_.Address());
  FakeFcitx fcitx(bus_.Address());
  ASSERT_TRUE(fcitx.Running());
  PressModeButton();
  ServeEvents(500);
  EXPECT_EQ(fcitx.Calls(), std::vector<std::string>{"Activate"});
}

}  // namespace
