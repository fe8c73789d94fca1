// The operator's console and moderation on one game server (who is there,
// kicks, mutes and bans), bans from the command line, and the daily login
// bonus. Each test serves on its own loopback address; the server's clock
// is the test's.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/operator_input.h"
#include "base/text_encoding.h"
#include "server_fixture.h"
#include "store/open_store.h"

namespace posyvaled {
namespace {

constexpr std::time_t kMonday = 1'800'000'000;  // a day's noon, UTC

std::string Cp932(const std::string& utf8) { return *Utf8ToCp932(utf8); }

class ModerationTest : public ServerTest {
 protected:
  void Start(int host_octet, ServerOptions options = {}) {
    options.clock = [this] { return now_.load(); };
    StartServer(host_octet, options);
  }

  // Starts the server with its console read from a pipe the test writes.
  void StartWithConsole(int host_octet) {
    Start(host_octet);
    ASSERT_EQ(pipe(console_), 0);
    RunOnServer([this] {
      console_input_.emplace(io_, console_[0], *server_, console_log_);
      console_input_->Start();
    });
  }

  void TearDown() override {
    if (console_input_) {
      RunOnServer([this] { console_input_->Stop(); });
      close(console_[0]);
      close(console_[1]);
    }
    if (HasFailure()) std::cerr << "console:\n" << ConsoleLog();
    ServerTest::TearDown();
  }

  // Types a line on the console and waits until its answer contains
  // `answer`.
  void Type(const std::string& line, const std::string& answer = "") {
    const std::string typed = line + "\n";
    ASSERT_EQ(write(console_[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ConsoleLog().find(answer) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no \"" << answer << "\" for " << line;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string ConsoleLog() {
    std::string text;
    RunOnServer([&] { text = console_log_.str(); });
    return text;
  }

  // Reads what the server sent so far and arrives within a moment.
  static void Drain(TestClient& client) {
    while (client.ReadFrame(200)) {
    }
  }

  // Logs in on a new connection; a session of the user that just ended
  // may take a moment to be gone. The answer without its frame's length
  // goes to `answer`.
  std::unique_ptr<TestClient> LogInAgain(const std::string& login, std::string& answer) {
    std::unique_ptr<TestClient> client;
    for (int attempt = 0; attempt < 20; ++attempt) {
      client = Connect();
      answer = LoginAnswer(*client, "l" + login).value_or("").substr(2);
      if (answer != "l-6") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return client;
  }

  std::string Answer(const std::string& login) {
    std::string answer;
    LogInAgain(login, answer);
    return answer;
  }

  std::atomic<std::time_t> now_{kMonday};
  int console_[2] = {-1, -1};
  std::ostringstream console_log_;
  std::optional<OperatorInput> console_input_;
};

TEST_F(ModerationTest, TheConsoleListsKicksMutesAndBansUsers) {
  StartWithConsole(176);
  auto hana = LogIn("hana,secret", kHana);
  auto taro = LogIn("taro,pw", kTaro);
  Drain(*hana);
  Drain(*taro);

  Type("/who", "who: 2 users in the world");
  EXPECT_NE(ConsoleLog().find("who: 2 Hanako map 1\n"), std::string::npos);
  EXPECT_NE(ConsoleLog().find("who: 4 Taro map 1\n"), std::string::npos);

  // A muted user is told once; their chat reaches nobody until the mute is
  // lifted or ends.
  const std::string chat = "c4,Taro> hi";
  Type("/mute Taro 5", "muted Taro for 5 minutes");
  EXPECT_EQ(taro->ReadBody(), "o" + Cp932("運営者によりチャットが止められています（あと5分）。"));
  taro->SendFrame(chat);
  taro->SendFrame(chat);
  EXPECT_FALSE(hana->HasData(300));
  EXPECT_FALSE(taro->HasData(0));
  Type("/mute Taro 0", "muted Taro for 0 minutes");
  taro->SendFrame(chat);
  EXPECT_EQ(hana->ReadBody(), chat);
  Type("/mute Taro 1", "muted Taro for 1 minutes");
  Drain(*taro);
  now_ += 61;
  taro->SendFrame(chat);
  EXPECT_EQ(hana->ReadBody(), chat);

  Type("/kick Hanako", "kicked Hanako");
  EXPECT_TRUE(hana->WaitForClose());
  EXPECT_EQ(Answer("hana,secret").substr(0, 3), "l2,") << "a kick is no ban";
  Type("/kick Nobody", "kick: nobody in the world is called Nobody");

  Type("/ban taro 2", "banned taro for 2 days");
  EXPECT_TRUE(taro->WaitForClose());
  EXPECT_EQ(Answer("taro,pw"), "l-9");
  EXPECT_EQ(Answer("taro,wrong"), "l-2") << "a ban tells nothing to a wrong password";
  now_ += 2 * 24 * 3600 + 1;
  EXPECT_EQ(Answer("taro,pw").substr(0, 3), "l4,");

  Type("/ban nobody 1", "ban: no account has the login ID nobody");
  Type("/mute Taro many", "mute: MINUTES must be a whole number");
  Type("/frobnicate", "unknown operator command");
  // Any other line is a ticker for everyone; "//" begins one with "/".
  auto kumi = LogIn("kumi,pw", kKumi);
  Drain(*kumi);
  Type("//slash");
  EXPECT_EQ(kumi->ReadBody(), "o/slash");
}

TEST_F(ModerationTest, CommandLineBansLastTheirDaysOrUntilLifted) {
  Start(177);
  now_ = std::time(nullptr);
  struct Case {
    std::vector<std::string> command;
    std::string kumi_login;
  };
  const Case cases[] = {
      {{"ban", "kumi"}, "l-9"},
      {{"unban", "kumi"}, "l5,"},
      {{"ban", "kumi", "--days", "1"}, "l-9"},
      {{"unban", "kumi"}, "l5,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    RunCommand(c.command);
    EXPECT_EQ(Answer("kumi,pw").substr(0, 3), c.kumi_login);
  }
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"ban", "nobody"}, {"ban", "kumi", "--days", "0"}, {"unban"}}) {
    std::vector<std::string> args = {"--store", store_location_};
    args.insert(args.end(), refused.begin(), refused.end());
    std::ostringstream out, err;
    EXPECT_NE(RunCommandLine(args, out, err), 0) << refused.size();
  }
}

TEST_F(ModerationTest, TheFirstLoginOfADayEarnsTheBonusShownOnceInTheTicker) {
  ServerOptions options;
  options.daily_points = 50;
  options.welcome_ticker = "Welcome";
  Start(178, options);
  const std::string bonus = Cp932("今日のログインボーナス：50ポイントもらいました。");
  auto points = [this] { return OpenStore(store_location_)->FindProfile(kHana)->points; };

  auto hana = LogIn("hana,secret", kHana);
  EXPECT_EQ(hana->ReadBody(), "oWelcome\x81\x40" + bonus);
  EXPECT_EQ(points(), 550);
  hana->Close();
  std::string answer;
  hana = LogInAgain("hana,secret", answer);
  ASSERT_EQ(answer.substr(0, 3), "l2,");
  EXPECT_EQ(hana->ReadBody(), "oWelcome");
  EXPECT_EQ(points(), 550);
  hana->Close();

  now_ += 24 * 3600;
  hana = LogInAgain("hana,secret", answer);
  ASSERT_EQ(answer.substr(0, 3), "l2,");
  EXPECT_EQ(hana->ReadBody(), "oWelcome\x81\x40" + bonus);
  EXPECT_EQ(points(), 600);
}

}  // namespace
}  // namespace posyvaled
