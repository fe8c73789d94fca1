// The add-account command: what it stores, and the accounts it refuses.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "auth/password_hash.h"
#include "protocol/inventory_messages.h"
#include "store/sqlite_store.h"

namespace posyvaled {
namespace {

// Holds the exit code and the two captured streams of one RunCommandLine call; a successful
// add-account puts the new user number on out (for example "1\n"), and a refusal puts its message
// on err.
struct CommandResult {
  int exit_code;
  std::string out;
  std::string err;
};

// "は" in UTF-8; two bytes in CP932.
const std::string kHa = "\xe3\x81\xaf";

// Returns count copies of text, or an empty string for zero or negative counts. It builds texts
// whose CP932 size differs from their UTF-8 size: Repeat(kHa, 16) is 48 bytes of UTF-8 but 32 of
// CP932.
std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Each test gets a fresh temporary folder holding the database path, so user numbers start again
// at 1. TearDown deletes the whole folder.
class AddAccountCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "add-account-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside pattern's own buffer, so afterwards pattern names the
    // created folder. A null result means no folder exists, and the test stops there.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    db_path_ = folder_ + "/server.db";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // After both insertions the arguments read {"--db", db_path_, "add-account", login, password,
  // options...}. That is why Run's prefix ends up first.
  CommandResult AddAccount(std::vector<std::string> args) {
    args.insert(args.begin(), "add-account");
    return Run(args);
  }

  // Uses string streams in place of stdout and stderr, so a command's output is checked in memory
  // without starting a process.
  CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db_path_});
    std::ostringstream out, err;
    int exit_code = RunCommandLine(args, out, err);
    return {exit_code, out.str(), err.str()};
  }

  std::string folder_;
  std::string db_path_;
};

// Numbers are handed out 1, 2, 3 in the order the accounts are added. Options that are left out
// take the defaults checked below: appearance 0, x 300, y 240, map 0, and no handle name at all.
TEST_F(AddAccountCommandTest, StoresAccountsUnderIncreasingUserNumbers) {
  CommandResult first = AddAccount({"hana", "secret", "--handle", kHa + "na", "--appearance", "3",
                                    "--x", "100", "--y", "-5", "--map", "4"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "1\n");
  CommandResult second = AddAccount({"taro", "pw", "--handle", "Taro"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "2\n");
  CommandResult third = AddAccount({"newcomer", "pw"});
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.out, "3\n");

  SqliteStore store(db_path_);
  std::optional<Account> hana = store.FindByLoginId("hana");
  ASSERT_TRUE(hana);
  EXPECT_EQ(hana->user_number, 1);
  // The handle is stored as CP932: kHa's three UTF-8 bytes become the two bytes 0x82 0xcd.
  EXPECT_EQ(hana->handle_name, "\x82\xcd" "na");
  EXPECT_EQ(hana->appearance, 3);
  EXPECT_EQ(hana->x, 100);
  EXPECT_EQ(hana->y, -5);
  EXPECT_EQ(hana->map, 4);
  // The stored hash must not contain the plain password. It must verify only the exact password,
  // so a change in one letter's case fails.
  EXPECT_EQ(hana->password_hash.find("secret"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("secret", hana->password_hash));
  EXPECT_FALSE(VerifyPassword("secreT", hana->password_hash));

  std::optional<Account> taro = store.FindByLoginId("taro");
  ASSERT_TRUE(taro);
  EXPECT_EQ(taro->appearance, 0);
  EXPECT_EQ(taro->x, 300);
  EXPECT_EQ(taro->y, 240);
  EXPECT_EQ(taro->map, 0);

  std::optional<Account> newcomer = store.FindByLoginId("newcomer");
  ASSERT_TRUE(newcomer);
  EXPECT_FALSE(newcomer->handle_name);
}

// The limit is counted in CP932 bytes. 15 × 2 + 1 = 31 is accepted, and the stored handle is 31
// bytes even though the UTF-8 input was 46.
TEST_F(AddAccountCommandTest, AcceptsTextsOfUpTo31Cp932Bytes) {
  // 15 Japanese characters are 45 bytes of UTF-8 but 30 of CP932.
  std::string handle = Repeat(kHa, 15) + "x";
  CommandResult result = AddAccount({std::string(31, 'i'), std::string(31, 'p'), "--handle", handle});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  SqliteStore store(db_path_);
  std::optional<Account> account = store.FindByLoginId(std::string(31, 'i'));
  ASSERT_TRUE(account);
  EXPECT_EQ(account->handle_name->size(), 31u);
}

// "hana" is added first so that the duplicate-login case has something to collide with. Every case
// must exit nonzero, name its reason on err and print nothing on out.
TEST_F(AddAccountCommandTest, RefusesBadAccountsWithAMessageAndAddsNothing) {
  ASSERT_EQ(AddAccount({"hana", "secret", "--handle", "Hanako"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"ha,na", "secret"}, "login ID must not contain a comma"},
      {{"taro", "se,cret"}, "password must not contain a comma"},
      {{"taro", "secret", "--handle", "Ta,ro"}, "handle name must not contain a comma"},
      {{"hana", "other", "--handle", "Other"}, "login ID \"hana\" is already taken"},
      {{std::string(32, 'i'), "secret"}, "login ID is 32 bytes"},
      {{"taro", std::string(32, 'p')}, "password is 32 bytes"},
      {{"taro", "secret", "--handle", Repeat(kHa, 16)}, "handle name is 32 bytes"},
      {{"taro", "secret", "--handle", "\xf0\x9f\x98\x80"}, "cannot be written in CP932"},
      {{"taro", "secret", "--handle", "Taro", "--x", "1o0"}, "--x needs a whole number"},
      {{"taro"}, "needs exactly a login ID and a password"},
      {{"taro", "secret", "--colour", "red"}, "unknown option --colour"},
      {{"taro", "secret", "--port", "5"}, "--port does not apply to add-account"},
  };
  // SCOPED_TRACE labels any failure with the message that was expected, so the failing case can be
  // found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CommandResult result = AddAccount(c.args);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Nothing above was stored: the next account gets the next number.
  CommandResult next = AddAccount({"taro", "secret"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out, "2\n");
}

// ken's --no-starter-items gives a fourth account with an empty inventory to compare against.
TEST_F(AddAccountCommandTest, NewAccountsGetStarterItemsTheirCharacterCanWear) {
  // A character only changes between looks of its own parity: a boy (even)
  // gets even appearance items, a girl (odd) odd ones, and an account
  // without a character only ordinary items until it has a look.
  ASSERT_EQ(AddAccount({"hana", "secret", "--handle", "Hana", "--appearance", "3"}).exit_code, 0);
  ASSERT_EQ(AddAccount({"taro", "pw", "--handle", "Taro", "--appearance", "2"}).exit_code, 0);
  ASSERT_EQ(AddAccount({"kumi", "pw"}).exit_code, 0);
  ASSERT_EQ(AddAccount({"ken", "pw", "--handle", "Ken", "--no-starter-items"}).exit_code, 0);
  SqliteStore store(db_path_);
  struct Case {
    int user_number;
    int wears;  // -1: no character
  };
  // The first two users have looks 3 and 2; user 3 has no character, marked -1.
  for (const Case& c : {Case{1, 3}, Case{2, 2}, Case{3, -1}}) {
    SCOPED_TRACE(c.user_number);
    int appearance_items = 0;
    bool ordinary = false;
    for (const Item& item : store.Inventory(c.user_number)) {
      SCOPED_TRACE(item.item_code);
      ASSERT_TRUE(IsItemCode(item.item_code));
      if (!IsAppearanceItemCode(item.item_code)) {
        ordinary = true;
        continue;
      }
      ++appearance_items;
      const int code = std::stoi(item.item_code);
      // Each appearance item shares the parity of the character's look but is never the look
      // itself. For look 3 that means odd codes other than 3.
      EXPECT_EQ(code % 2, c.wears % 2);
      EXPECT_NE(code, c.wears);
    }
    EXPECT_TRUE(ordinary);
    // Two appearance items for each account with a look, none without one. Every account here must
    // also get at least one ordinary item.
    EXPECT_EQ(appearance_items, c.wears < 0 ? 0 : 2);
  }
  EXPECT_TRUE(store.Inventory(4).empty());
}

TEST_F(AddAccountCommandTest, SetsProfileTextPointsAndHealth) {
  ASSERT_EQ(AddAccount({"hana", "secret", "--handle", "Hana"}).exit_code, 0);
  // 50 × 2 = 100 CP932 bytes is the longest profile accepted; the 101-byte case in the next test
  // is refused.
  std::string longest = Repeat(kHa, 50);  // 100 bytes in CP932
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set-profile", "1", longest}, {"set-points", "1", "-20"},
        {"set-health", "1", "250"}}) {
    CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  SqliteStore store(db_path_);
  std::optional<Profile> profile = store.FindProfile(1);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->profile_text, Repeat("\x82\xcd", 50));
  EXPECT_EQ(profile->points, -20);
  EXPECT_EQ(profile->health, 250);
}

TEST_F(AddAccountCommandTest, RefusesBadItemsAndProfilesWithAMessage) {
  // --no-starter-items leaves the inventory empty, so the checks after the loop can show that no
  // refused add-item stored anything.
  ASSERT_EQ(AddAccount({"hana", "secret", "--handle", "Hana", "--no-starter-items"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"add-item", "1", "0"}, "item code must be"},  // would read as an empty list
      {{"add-item", "1", "07"}, "item code must be"},
      {{"add-item", "1", "34"}, "item code must be"},  // the present picture
      {{"add-item", "1", "i01"}, "item code must be"},
      {{"add-item", "1", "x1"}, "item code must be"},
      {{"add-item", "0", "i1"}, "user number must be a whole number from 1"},
      {{"set-profile", "1", "hello, there"}, "must not contain a comma"},
      {{"set-profile", "1", Repeat(kHa, 50) + "x"}, "101 bytes in CP932"},
      {{"set-profile", "9", "hello"}, "no account has the user number 9"},
      {{"set-points", "1", "12a"}, "points must be a whole number"},
      {{"set-health", "1"}, "needs exactly a user number and a health value"},
  };
  // Unlike the add-account refusals, out is not checked here, only the exit code and the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CommandResult result = Run(c.args);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // After every refusal the inventory is still empty and the profile text is still the empty
  // default.
  SqliteStore store(db_path_);
  EXPECT_TRUE(store.Inventory(1).empty());
  EXPECT_EQ(store.FindProfile(1)->profile_text, "");
}

// Calls RunCommandLine directly, so no --db is added; each case supplies its own options, and
// those lacking --db check that it is required.
TEST(ServerCommandLineTest, RefusesBadServerOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--address", "127.0.0.1"}, "--db PATH is required"},
      {{"--db", "unused.db", "--port", "0"}, "--port needs a whole number from 1 to 65535"},
      {{"--db", "unused.db", "--address", "localhost"}, "--address needs an IPv4 address"},
      {{"--db", "unused.db", "--newest-version", "1.6"}, "--newest-version needs a whole number"},
      {{"--db", "unused.db", "serve"}, "unknown command serve"},
      {{"--db", "unused.db", "--store", "unused.db"}, "--db PATH is required"},
      {{"--store", "postgresql:///x", "copy-to-store", "postgresql:///y"},
       "copies from an SQLite file"},
      {{"--db", "unused.db", "copy-to-store", "other.db"}, "needs exactly one postgresql:// URI"},
      {{"--store", "postgresql:///x?host=/nonexistent", "set-points", "1", "5"},
       "cannot connect to the database"},
      {{"--db", "unused.db", "--bus", "nats://127.0.0.1:4222"}, "--bus needs redis://[[USER]:PASSWORD@]HOST[:PORT]"},
      {{"--db", "unused.db", "--bus", "redis://127.0.0.1:0"}, "--bus needs redis://[[USER]:PASSWORD@]HOST[:PORT]"},
      {{"--db", "unused.db", "--bus", "redis://"}, "--bus needs redis://[[USER]:PASSWORD@]HOST[:PORT]"},
      {{"--db", "unused.db", "--idle-timeout", "0"}, "--idle-timeout needs a whole number from 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::ostringstream out, err;
    EXPECT_NE(RunCommandLine(c.args, out, err), 0);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // "unused.db" is relative to the working directory. None of the refused runs may create it, so
  // each refusal must happen before any database is opened.
  EXPECT_FALSE(std::filesystem::exists("unused.db"));
}

}  // namespace
}  // namespace posyvaled
