// Where screenshots are saved and what they are called.
#include "client/world/screenshot.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

// The cases fix the order of choice: an absolute environment value wins with its trailing slash
// dropped; otherwise the XDG_PICTURES_DIR line of the user-dirs text, with $HOME replaced by the
// home folder and a CR before the line end tolerated; otherwise home plus "/Pictures". A relative
// value in either place is passed over.
TEST(ScreenshotFolderTest, PicturesFolderFromTheEnvironmentTheUserDirsFileOrHome) {
  const std::string home = "/home/hana";
  struct Case {
    const char* environment;
    const char* user_dirs;
    const char* expected;
  } cases[] = {
      {"/data/pics/", "", "/data/pics"},
      {nullptr, "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "/home/hana/Bilder"},
      {nullptr, "XDG_PICTURES_DIR=\"/srv/pictures\"\r\n", "/srv/pictures"},
      {"relative", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", "/home/hana/Bilder"},  // not a path: left out
      {nullptr, "XDG_PICTURES_DIR=\"elsewhere\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/hana/Pictures"},
      {"", "", "/home/hana/Pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_dirs);
    EXPECT_EQ(PicturesFolder(c.environment, c.user_dirs, home), c.expected);
  }
}

// The pattern wants the prefix, eight date digits and six time digits; attempt n after the first
// puts "-n" before ".png".
TEST(ScreenshotFolderTest, NamesCarryTheTimeAndLaterAttemptsANumber) {
  const std::time_t when = 1'800'000'000;
  const std::string first = ScreenshotName(when, 1);
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(Posyvale-\d{8}-\d{6}\.png)"))) << first;
  EXPECT_EQ(ScreenshotName(when, 3), first.substr(0, first.size() - 4) + "-3.png");
}

}  // namespace
