// Requests a client cannot have sent: they are neither relayed nor stored,
// each counts against its sender, and the server's log shows them escaped.
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log_text.h"
#include "base/text_encoding.h"
#include "server_fixture.h"

namespace posyvaled {
namespace {

using namespace std::string_literals;

TEST(LogText, EscapesEverythingButPrintableAscii) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"plain text, 123", "plain text, 123"},
      {"line\nforged line", "line\\x0aforged line"},
      {"cr\r nul\0 tab\t del\x7f"s, "cr\\x0d nul\\x00 tab\\x09 del\\x7f"},
      {"\"quote\" and \\", "\\x22quote\\x22 and \\x5c"},
      {"\x82\xcd\xff", "\\x82\\xcd\\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.text), c.logged) << c.logged;
}

TEST(TimeStampedLog, EveryLineBeginsWithItsTimeHoweverItIsWritten) {
  using namespace std::chrono;
  EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(1781319046123))),
            "2026-06-13T02:50:46.123Z");

  std::ostringstream target;
  TimeStampedBuffer stamped(target.rdbuf());
  std::ostream log(&stamped);
  log << "first" << ' ' << 1 << std::endl;
  log << "second\nthird" << '\n' << "unfinished";
  std::istringstream lines(target.str());
  std::string line;
  std::vector<std::string> texts;
  while (std::getline(lines, line)) {
    ASSERT_GE(line.size(), 25u) << line;
    EXPECT_EQ(line.substr(0, 2), "20") << line;
    EXPECT_EQ(line.substr(10, 1) + line.substr(23, 2), "TZ ") << line;
    texts.push_back(line.substr(25));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first 1", "second", "third", "unfinished"}));
}

TEST(IsCp932Text, TakesWhatAClientCanTypeOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"Hanako> hello", true},
      {"\x82\xcd\x82\xc8", true},          // two double-byte characters
      {"\xb1\xb2", true},                  // half-width katakana
      {"\x81\x40\xfc\xfc", true},          // lowest and highest double bytes
      {"\x82", false},                     // lead byte without its trail
      {"\x82\x7f", false},                 // 0x7f is no trail byte
      {"\x82\x20", false},                 // nor is a blank
      {"\x80", false},
      {"\xa0", false},
      {"\xfd\x40", false},
      {"\xff", false},
      {"a\0b"s, false},     // a client's texts end at a zero byte
  };
  for (const Case& c : cases) EXPECT_EQ(IsCp932Text(c.text), c.valid) << LogText(c.text);
}

// Hana (user 2, "Hanako", appearance 3 at (100, 200) on map 1) and Taro
// (user 4) on the same map; Taro listens.
class RequestCheckTest : public ServerTest {
 protected:
  void LogInBoth(int host_octet, ServerOptions options = {}) {
    StartServer(host_octet, options);
    hana_ = LogIn("hana,secret", kHana);
    taro_ = LogIn("taro,pw", kTaro);
    ASSERT_EQ(taro_->ReadBody(), "a2,3,100,200,1");
    ASSERT_EQ(hana_->ReadBody(), "a4,2,50,60,1");
  }

  std::unique_ptr<TestClient> hana_;
  std::unique_ptr<TestClient> taro_;
};

TEST_F(RequestCheckTest, RefusedRequestsAreNeitherRelayedNorStored) {
  ServerOptions options;
  options.limits.faulty_requests = 1000;  // this test counts nothing
  LogInBoth(161, options);
  int owned = AddItem(kHana, "7");
  std::string id = std::to_string(owned);
  const std::vector<std::string> refused = {
      // Coordinates outside the scene less the character, maps outside 0-4.
      "m2,2147483647,200,1", "m2,-2147483648,200,1", "m2,609,200,1", "m2,-1,200,1",
      "m2,100,449,1", "m2,100,-5,1", "m2,100,200,5", "m2,100,200,-1", "m2,99999999999,200,1",
      // Chat under another name, not CP932, with a zero byte, too long.
      "c2,Taro> forged", "c2,Hanako>no blank", "c2,Hanako> \x80", "c2,Hanako> cut \x82",
      "c2,Hanako> zero\0byte"s, "c2,Hanako> " + std::string(120, 'x'),
      // Presents off the scene, on no map, or of an item not owned.
      "a-" + id + ",34,640,100,1", "a-" + id + ",34,100,480,1", "a-" + id + ",34,-1,100,1",
      "a-" + id + ",34,100,100,5", "a-999999,34,100,100,1",
      // Items not owned, or not under that code.
      "e7,999999", "es7,999999", "e8," + id, "esi7," + id,
      // Profile and postcard texts that are not CP932.
      "u2,\xff\xfe,500", "h1,2,Hanako,\x81", "h1,2,\xa0,subject",
      // Moves farther than walking allows: across the scene, or onto map 4
      // in the middle of the scene.
      "m2,600,200,1", "m2,100,200,4",
      // Control bytes in every text, a profile over the client's 100 bytes.
      "c2,Hanako> tab\there", "c2,Hanako> \x1b[2J", "u2,line\nbreak,500",
      "u2," + std::string(101, 'x') + ",500", "h1,2,Hanako,sub\x01ject", "h1,2,Ha\x7fnako,hi",
      "h1,2,Hanako,subject", "h3bell\x07",
      // A present on another map than the sender's.
      "a-" + id + ",34,100,100,0",
  };
  for (const std::string& body : refused) hana_->SendFrame(body);
  // A card whose message is not CP932 as a whole, though each piece is sent
  // with the right size.
  hana_->SendFrame("h1,2,Hanako,subject");
  hana_->SendFrame("h2" + std::string(239, 'x') + "\x82");
  hana_->SendFrame("h3\x7f");
  // The next thing Taro hears is Hana's next good move, so none of the
  // requests above reached him; Hana was answered nothing.
  hana_->SendFrame("m2,105,200,1");
  EXPECT_EQ(taro_->ReadBody(), "m2,105,200,1");
  EXPECT_FALSE(hana_->HasData(200));

  // Nothing was stored: the place, the item, the profile and the mailbox are
  // as they were.
  hana_->Close();
  ASSERT_EQ(taro_->ReadBody(), "d2");
  hana_ = LogIn("hana,secret", kHana);
  EXPECT_EQ(taro_->ReadBody(), "a2,3,105,200,1");
  hana_->SendFrame("q2");
  hana_->SendFrame("i");
  hana_->SendFrame("h0");
  EXPECT_EQ(hana_->ReadBody(), "a4,2,50,60,1");
  EXPECT_EQ(hana_->ReadBody(), "rHanako,no profile,500,10000");
  EXPECT_EQ(hana_->ReadBody(), "i7," + id);
  EXPECT_EQ(hana_->ReadBody(), "h4");
  // Every refusal was logged on one line, its bytes escaped.
  std::string log;
  RunOnServer([&] { log = log_.str(); });
  EXPECT_NE(log.find("\"2,Hanako> zero\\x00byte\""), std::string::npos);
}

TEST_F(RequestCheckTest, TheEdgesOfTheSceneAreRelayed) {
  // Any distance is walked at once here.
  ServerOptions options;
  options.most_steps = 1e9;
  LogInBoth(162, options);
  int owned = AddItem(kHana, "i3");
  const std::vector<std::string> moves = {"m2,0,0,0", "m2,608,448,4", "m2,602,447,2"};
  for (const std::string& move : moves) {
    hana_->SendFrame(move);
    EXPECT_EQ(taro_->ReadBody(), move);
  }
  hana_->SendFrame("m2,100,200,1");
  EXPECT_EQ(taro_->ReadBody(), "m2,100,200,1");
  hana_->SendFrame("a-" + std::to_string(owned) + ",34,639,479,1");
  EXPECT_EQ(taro_->ReadBody(), "a-" + std::to_string(owned) + ",34,639,479,1");
  hana_->SendFrame("c2,Hanako> \x82\xcd\x82\xc8 " + std::string(114, 'x'));
  EXPECT_EQ(taro_->ReadBody(), "c2,Hanako> \x82\xcd\x82\xc8 " + std::string(114, 'x'));
}

TEST_F(RequestCheckTest, ASenderOfTooManyFaultyRequestsIsDropped) {
  ServerOptions options;
  options.limits.faulty_requests = 3;
  LogInBoth(163, options);
  for (int i = 0; i < 3; ++i) hana_->SendFrame("m2,100,200,9");
  hana_->SendFrame("c2,Hanako> still here");
  EXPECT_EQ(taro_->ReadBody(), "c2,Hanako> still here");
  hana_->SendFrame("es7,999999");
  EXPECT_TRUE(hana_->WaitForClose());
  EXPECT_EQ(taro_->ReadBody(), "d2");
}

TEST_F(RequestCheckTest, ARefusedMoveNeverFreezesAWalkingUser) {
  LogInBoth(146);
  // Seventy steps right at once, more than anyone walks: the first are
  // relayed, the rest are not, and hana is still served.
  for (int step = 1; step <= 70; ++step) {
    hana_->SendFrame("m2," + std::to_string(100 + 5 * step) + ",200,1");
  }
  int relayed = 0;
  for (std::string body = taro_->ReadBody(300); body != "(nothing)"; body = taro_->ReadBody(300)) {
    ++relayed;
  }
  EXPECT_GE(relayed, 50);
  EXPECT_LT(relayed, 70);
  // Walking on down from where her client now is, about thirty steps a
  // second, she is seen again.
  std::string seen;
  for (int step = 1; step <= 47 && seen.empty(); ++step) {
    hana_->SendFrame("m2,450," + std::to_string(200 + 5 * step) + ",1");
    seen = taro_->ReadBody(35);
  }
  EXPECT_EQ(seen.substr(0, 6), "m2,450");
}

TEST_F(RequestCheckTest, PresentsStayOnTheirMapAndTheWornLookIsKept) {
  LogInBoth(147);
  auto kumi = LogIn("kumi,pw", kKumi);  // on map 0
  int on_map_1 = AddItem(kTaro, "i1");
  int worn = AddItem(kHana, "3");
  int spare = AddItem(kHana, "5");
  std::string present = std::to_string(-on_map_1);
  taro_->SendFrame("a-" + std::to_string(on_map_1) + ",34,300,300,1");
  // Kumi, on map 0, cannot pick up a present on map 1.
  kumi->SendFrame("d" + present);
  // Hana cannot sell or give away the look she wears, but she can sell
  // another; only that one leaves her inventory.
  hana_->SendFrame("es3," + std::to_string(worn));
  hana_->SendFrame("a-" + std::to_string(worn) + ",34,300,300,1");
  hana_->SendFrame("es5," + std::to_string(spare));
  hana_->SendFrame("i");
  std::string inventory;
  do {
    inventory = hana_->ReadBody();
  } while (inventory.rfind("i", 0) != 0 && inventory != "(nothing)");
  EXPECT_EQ(inventory, "i3," + std::to_string(worn));
  // The present is still there for those on its map.
  hana_->SendFrame("d" + present);
  std::string picked;
  do {
    picked = taro_->ReadBody();
  } while (picked.rfind("d", 0) != 0 && picked != "(nothing)");
  EXPECT_EQ(picked, "d" + present);
  hana_->SendFrame("i");
  do {
    inventory = hana_->ReadBody();
  } while (inventory.rfind("i", 0) != 0 && inventory != "(nothing)");
  EXPECT_EQ(inventory, "ii1," + std::to_string(on_map_1) + ",3," + std::to_string(worn));
}

}  // namespace
}  // namespace posyvaled
