// The world messages and the table of characters.
#include "client/world/world_state.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "client/platform/clock.h"

namespace {

// The time the handlers see. SetTickSource points the platform clock at FakeTick, and TearDown
// restores it by passing nullptr.
std::uint32_t fake_now = 0;
std::uint32_t FakeTick() { return fake_now; }

class WorldStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The avatar table and the ticker are global, so they are zeroed before every test to keep
    // earlier tests from leaking in.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    std::memset(&TickerText, 0, sizeof TickerText);
    fake_now = 1000;
    platform::SetTickSource(FakeTick);
  }
  void TearDown() override { platform::SetTickSource(nullptr); }

  // Handlers take a writable buffer, as the dispatcher hands them one.
  static void Send(void (*handler)(char*), const std::string& text) {
    // The text is copied into a local 256-byte buffer; snprintf cuts anything longer to 255 bytes
    // plus the terminator.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    handler(buffer);
  }
};

TEST_F(WorldStateTest, ArrivalsTakeTheFirstFreeSlotUntilTheTableIsFull) {
  Send(HandleArrivalMessage, "7,1,10,0,0");  // y 0: stored, but the slot stays free
  EXPECT_EQ(AvatarTable.id[0], 7);
  EXPECT_EQ(AvatarTable.rect[0].top, 0);
  // Id 1 lands in slot 0 because that slot's top of 0 marks it free, even though id 7 is stored
  // there.
  for (int id = 1; id <= kAvatarSlots; ++id) Send(HandleArrivalMessage, std::to_string(id) + ",2,10,20,1");
  EXPECT_EQ(AvatarTable.id[0], 1) << "the free slot was taken again";
  EXPECT_EQ(AvatarTable.id[kAvatarSlots - 1], kAvatarSlots);
  // A byte copy of the whole table, so any change made by the extra arrival shows up in memcmp.
  const AvatarTableState before = AvatarTable;
  Send(HandleArrivalMessage, "99,2,10,20,1");
  EXPECT_EQ(std::memcmp(&before, &AvatarTable, sizeof before), 0) << "a 36th arrival must be dropped";

  // Slot 3 holds id 4. Right and bottom are left and top plus 30: 10 + 30 = 40 and 20 + 30 = 50.
  const SceneRect rect = AvatarTable.rect[3];
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 40);
  EXPECT_EQ(rect.bottom, 50);
  EXPECT_EQ(AvatarTable.map[3], 1);
}

TEST_F(WorldStateTest, MessagesParseTheirFieldsAndIgnoreShortOnes) {
  // The fields read as id 12, appearance 3, left 100, top 200, map 1.
  Send(HandleArrivalMessage, "12,,3,100,200,1");  // an empty field is skipped
  EXPECT_EQ(AvatarTable.id[0], 12);
  EXPECT_EQ(AvatarTable.appearance[0], 3);
  EXPECT_EQ(AvatarTable.rect[0].left, 100);
  EXPECT_EQ(AvatarTable.rect[0].top, 200);
  EXPECT_EQ(AvatarTable.map[0], 1);

  const AvatarTableState before = AvatarTable;
  // Each message lacks a field: an arrival with four, a move with three, a chat with no text, an
  // appearance with no value, and a departure with nothing.
  for (const char* text : {"12,3,100,200"}) Send(HandleArrivalMessage, text);
  for (const char* text : {"12,7,8"}) Send(HandleMoveMessage, text);
  for (const char* text : {"12", "12,"}) Send(HandleChatMessage, text);
  for (const char* text : {"12"}) Send(HandleAppearanceMessage, text);
  Send(HandleDepartureMessage, "");
  EXPECT_EQ(std::memcmp(&before, &AvatarTable, sizeof before), 0) << "a short message changed the table";

  // Move fields are id, left, top and map; the bottom follows as 400 + 30 = 430.
  Send(HandleMoveMessage, "12,300,400,2");
  EXPECT_EQ(AvatarTable.rect[0].left, 300);
  EXPECT_EQ(AvatarTable.rect[0].bottom, 430);
  EXPECT_EQ(AvatarTable.map[0], 2);
  Send(HandleAppearanceMessage, "12,9");
  EXPECT_EQ(AvatarTable.appearance[0], 9);
  Send(HandleMoveMessage, "12,300,0,2");
  EXPECT_EQ(AvatarTable.rect[0].top, 0) << "a move to top 0 frees the slot";
}

TEST_F(WorldStateTest, SameIdActsOnTheLowerSlotAndFreedSlotsKeepTheirData) {
  Send(HandleArrivalMessage, "5,1,10,20,0");
  Send(HandleArrivalMessage, "5,2,30,40,0");
  // Both slots hold id 5; only slot 0, the lower one, receives the chat.
  Send(HandleChatMessage, "5,hello, world");
  EXPECT_STREQ(AvatarTable.balloon_text[0], "hello") << "the text ends at the first comma";
  EXPECT_STREQ(AvatarTable.balloon_text[1], "");
  Send(HandleAppearanceMessage, "5,8");
  EXPECT_EQ(AvatarTable.appearance[0], 8);
  EXPECT_EQ(AvatarTable.appearance[1], 2);

  Send(HandleDepartureMessage, "5");
  EXPECT_EQ(AvatarTable.rect[0].top, 0);
  EXPECT_EQ(AvatarTable.rect[1].top, 40);
  EXPECT_EQ(AvatarTable.id[0], 5) << "freeing keeps the id";
  fake_now = 2000;
  Send(HandleChatMessage, "5,again");
  EXPECT_STREQ(AvatarTable.balloon_text[0], "again") << "a chat updates the freed slot";
  // The expiry is the chat time plus 6000: 2000 + 6000 = 8000.
  EXPECT_EQ(AvatarTable.balloon_expiry[0], 8000u);

  // A newcomer in the freed slot shows the former occupant's balloon.
  Send(HandleArrivalMessage, "6,3,50,60,0");
  EXPECT_EQ(AvatarTable.id[0], 6);
  EXPECT_STREQ(AvatarTable.balloon_text[0], "again");
  // The balloon shows while the time is below the expiry: 7999 shows it, 8000 does not.
  EXPECT_TRUE(BalloonShown(AvatarTable.balloon_expiry[0], 2000 + 5999));
  EXPECT_FALSE(BalloonShown(AvatarTable.balloon_expiry[0], 2000 + 6000));

  Send(HandleDepartureMessage, "404");  // unknown ids are ignored
  EXPECT_EQ(AvatarTable.rect[1].top, 40);
}

TEST_F(WorldStateTest, ChatLeavesItsBufferUnchangedAndCutsLongTextsWhole) {
  Send(HandleArrivalMessage, "5,1,10,20,0");
  char buffer[256] = "5,hi,there";
  // Called directly on a local buffer, so the check sees whether the handler wrote into the text
  // it was given.
  HandleChatMessage(buffer);
  EXPECT_STREQ(buffer, "5,hi,there");

  // 126 bytes and a double-byte character: the character does not fit in 127.
  const std::string text = std::string(126, 'x') + "\x82\xA0";
  Send(HandleChatMessage, "5," + text);
  EXPECT_EQ(std::string(AvatarTable.balloon_text[0]), std::string(126, 'x'));
}

TEST_F(WorldStateTest, TickerKeepsItsCommasForSixtySeconds) {
  // The ticker expires 60000 after it is set: set at 1000, it still shows at 61000 and is empty at
  // 61001.
  Send(HandleTickerMessage, "news, more news");
  fake_now = 1000 + 60000;
  EXPECT_STREQ(ReadTickerText(), "news, more news");
  fake_now = 1000 + 60001;
  EXPECT_STREQ(ReadTickerText(), "");

  Send(HandleTickerMessage, "first");
  // "first" is set at 61001 and "second" at 91001, so the expiry becomes 151001 and the read at
  // 150001 still shows "second".
  fake_now += 30000;
  Send(HandleTickerMessage, "second");
  fake_now += 59000;
  EXPECT_STREQ(ReadTickerText(), "second") << "a new text restarts the 60 seconds";

  Send(HandleTickerMessage, "");
  EXPECT_STREQ(ReadTickerText(), "") << "an empty text empties the ticker";
  EXPECT_EQ(TickerText.expiry, fake_now + 60000) << "and restarts the 60 seconds";

  // The double-byte character that would cross the ticker's limit is dropped whole, never split.
  Send(HandleTickerMessage, std::string(154, 'y') + "\x82\xA0");
  EXPECT_EQ(std::string(ReadTickerText()), std::string(154, 'y'));
}

}  // namespace
