// A click on another user's character opens the profile the real server
// keeps for that user.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/platform/clock.h"
#include "client/resources/profile_dialog.h"
#include "client/resources/templates.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/session/settings.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/world_state.h"
#include "tests/support/modal_script.h"
#include "tests/support/raw_login.h"
#include "tests/support/reference_server.h"
#include "tests/support/user_input.h"

namespace {

// Runs main-loop ticks until done() or five seconds have passed.
template <typename Done>
bool TickUntil(Done done) {
  // Elapsed time is taken by unsigned subtraction, so a wrap of the tick counter still gives the
  // right difference; a last check runs after the five seconds.
  const std::uint32_t start = platform::TickCount();
  while (platform::TickCount() - start < 5000) {
    if (done()) return true;
    MainLoopTick();
    platform::SleepMs(5);
  }
  return done();
}

TEST(ProfileServerTest, ClickOnAnotherUsersCharacterShowsTheServersProfile) {
  testsupport::ReferenceServer server(43);
  server.AddAccount("hana", "pw1", "Hana", 3, 100, 200, 0);
  const int taro = server.AddAccount("taro", "pw2", "Taro", 4, 300, 300, 0);
  server.SetProfile(taro, "hello from Taro");
  // Taro logs in on a separate raw connection, so the server already has him present when Hana
  // arrives in the client.
  const int taro_connection = testsupport::RawLogin(server.Address(), "ltaro,pw2");

  char pattern[] = "/tmp/posyvale-profile-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  InstallDir = folder + "/";
  // Called after InstallDir is set, with the fresh folder in place.
  SetupSettingsPath();
  ServiceHost = server.Address();
  std::memset(&AvatarTable, 0, sizeof AvatarTable);
  ASSERT_EQ(CreateMainWindow(), 1);
  {
    testsupport::ModalScript script;
    // The login dialog blocks inside LoginLoop, so the typing and the click on button 1 are queued
    // to run once the dialog is on screen.
    script.Then([](const platform::ModalInfo& dialog) {
      testsupport::InputLater()
          .TypeInto(platform::GetDlgItem(dialog.window, resources::kLoginIdEdit), "hana")
          .TypeInto(platform::GetDlgItem(dialog.window, resources::kPasswordEdit), "pw1")
          .ClickButtonOf(dialog.window, 1)
          .Start();
    });
    ASSERT_EQ(LoginLoop(), LoginOutcome::Accepted);
  }

  // Taro's character is found in the avatar table by his user number.
  ASSERT_TRUE(TickUntil([&] { return FindAvatarSlot(taro) >= 0; })) << "Taro's arrival did not come";
  // The click lands at (310, 305), on Taro's character standing at (300, 300).
  testsupport::ClickScene(MainWindow, 310, 305);
  ASSERT_TRUE(TickUntil([] {
    return GetProfileWindow() &&
           platform::GetDlgItemText(GetProfileWindow(), resources::kProfileHandleEdit, 63) == "Taro";
  })) << "no profile from the server";
  EXPECT_EQ(platform::GetDlgItemText(GetProfileWindow(), resources::kProfileTextEdit, 127), "hello from Taro");
  // The open profile remembers whose it is.
  EXPECT_EQ(ProfileUserNumber, taro);

  testsupport::ClickScene(MainWindow, 310, 305);  // a second click closes it
  EXPECT_TRUE(TickUntil([] { return GetProfileWindow() == nullptr; }));
  CloseConnection();
  platform::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  // Ends Taro's raw session and removes the temporary install folder.
  close(taro_connection);
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
