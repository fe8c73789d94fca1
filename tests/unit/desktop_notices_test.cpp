// Which received messages become desktop notifications, decided from what
// the client knows of the world, the friends and ignore lists and the
// switches of the settings file.
#include "client/app/desktop_notices.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/community/ignore_list.h"
#include "client/session/program.h"
#include "client/session/settings.h"
#include "client/world/world_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOwn = 7;
constexpr int kTaro = 12;      // a friend on the own map
constexpr int kJiro = 13;      // on another map
constexpr int kIgnored = 14;   // on the own map, ignored, also a friend
constexpr int kKumi = 20;      // a friend not yet arrived
constexpr int kStranger = 21;  // not a friend

void Arrive(const std::string& text) {
  char buffer[256];
  std::strcpy(buffer, text.c_str());
  HandleArrivalMessage(buffer);
}

class DesktopNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-notices-XXXXXX";
    folder_ = mkdtemp(pattern);
    InstallDir = folder_.string() + "/";
    fs::create_directory(folder_ / "mail");
    std::ofstream(folder_ / "mail" / "Friend.dat", std::ios::binary)
        << "Taro,12\r\nMean,14\r\nKumi,20\r\n";
    LoadIgnoreList();
    SetIgnored(kIgnored, "Mean", true);
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    OwnAvatar = {};
    OwnAvatar.user_number = kOwn;
    std::strcpy(OwnAvatar.handle_name, "Hana");
    MapNumber = 1;
    Arrive("12,3,100,200,1");
    Arrive("13,3,100,200,2");
    Arrive("14,3,100,200,1");
  }
  void TearDown() override {
    fs::remove_all(folder_);
    LoadIgnoreList();
  }

  fs::path folder_;
};

// The title and body of the notice, or "-" for none.
std::string Notice(const std::string& message, NoticeSwitches switches = {}, std::uint32_t since_login = 60000) {
  const std::optional<DesktopNotice> notice = NoticeForMessage(message.c_str(), switches, since_login);
  return notice ? notice->title + "|" + notice->body : "-";
}

TEST_F(DesktopNoticeTest, OnlyAnotherUsersLineOnTheOwnMapWithTheOwnNameTells) {
  const std::string mention = "チャットで名前が呼ばれました|";
  struct Case {
    const char* message;
    std::string expected;
  } cases[] = {
      {"c12,Taro> hi Hana", mention + "Taro> hi Hana"},
      {"c12,Taro> hi hana!", mention + "Taro> hi hana!"},  // letters without regard to case
      {"c12,Taro> hello", "-"},
      {"c7,Hana> Hana here", "-"},    // the own line
      {"c13,Jiro> Hana?", "-"},       // said on another map
      {"c14,Mean> Hana", "-"},        // an ignored user
      {"c99,Nobody> Hana", "-"},      // not in the world
      {"c12,Hanako> hello", "-"},     // only the speaker's name holds it
      {"c12", "-"},                   // no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Notice(c.message), c.expected);
  }
  EXPECT_EQ(Notice("c12,Taro> hi Hana", {.mention = false}), "-");
}

TEST_F(DesktopNoticeTest, WaitingPostcardsTellTheirCount) {
  EXPECT_EQ(Notice("h53"), "はがきが届いています|3通のはがきが受信を待っています。");
  EXPECT_EQ(Notice("h50"), "-");
  EXPECT_EQ(Notice("h4"), "-");
  EXPECT_EQ(Notice("het0"), "-");
  EXPECT_EQ(Notice("h53", {.postcard = false}), "-");
}

TEST_F(DesktopNoticeTest, AFriendArrivingAfterTheLoginsFirstSecondsTells) {
  const std::string kumi = "a" + std::to_string(kKumi) + ",3,100,200,0";
  EXPECT_EQ(Notice(kumi), "友達が来ました|Kumiさんが来ました。");
  // Those already there are told to a newcomer at once after the login.
  EXPECT_EQ(Notice(kumi, {}, kLoginRosterMs - 1), "-");
  EXPECT_EQ(Notice(kumi, {.friend_arrival = false}), "-");
  EXPECT_EQ(Notice("a" + std::to_string(kStranger) + ",3,100,200,0"), "-");
  EXPECT_EQ(Notice("a" + std::to_string(kIgnored) + ",3,100,200,0"), "-");
  EXPECT_EQ(Notice("a-5,34,100,200,0"), "-");  // a present
  fs::remove(folder_ / "mail" / "Friend.dat");
  EXPECT_EQ(Notice(kumi), "-");
}

TEST_F(DesktopNoticeTest, EachKindIsSwitchedOffWithZeroInTheSettingsFile) {
  SetupSettingsPath();
  LoadNoticeSwitches();
  EXPECT_TRUE(CurrentNoticeSwitches().mention && CurrentNoticeSwitches().postcard &&
              CurrentNoticeSwitches().friend_arrival);
  std::ofstream(folder_ / "Posyvale.ini", std::ios::binary)
      << "[Posyvale]\r\nNotifyMention=0\r\nNotifyPostcard=1\r\nNotifyFriend=0\r\n";
  LoadNoticeSwitches();
  EXPECT_FALSE(CurrentNoticeSwitches().mention);
  EXPECT_TRUE(CurrentNoticeSwitches().postcard);
  EXPECT_FALSE(CurrentNoticeSwitches().friend_arrival);
}

}  // namespace
