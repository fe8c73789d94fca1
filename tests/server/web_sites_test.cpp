// The two web sites over real HTTP against a running game server on the
// same store, an SQLite file or a PostgreSQL database: registration,
// character creation and login, purchases, the message board, and what
// wrong passwords, stale forms and oversized requests leave unchanged. Each
// test serves on its own loopback address.
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include "app/command_line.h"
#include "protocol/handle_names.h"
#include "reference_server.h"
#include "server_fixture.h"
#include "site_client.h"
#include "store/open_store.h"
#include "test_postgres.h"
#include "web/form_tokens.h"
#include "web/site_context.h"
#include "web/site_forms.h"

namespace posyvaled {
namespace {

// "はな" (the handle of the fixture's account "jp") and "ゆき" in CP932, as
// the client and the forms send them percent-encoded.
const std::string kHanaCp932 = "\x82\xcd\x82\xc8";
const std::string kYukiCp932 = "\x82\xe4\x82\xab";

// What an HTML parser finds wrong on a page, one line each: unclosed or
// stray tags, broken attributes, bare "&" and "<". Elements it does not
// know are fine: it reads HTML 4, without header, nav and main.
std::string HtmlProblems(const std::string& page) {
  std::string problems;
  xmlSetStructuredErrorFunc(&problems, [](void* found, auto* error) {
    if (error->code == XML_HTML_UNKNOWN_TAG) return;
    *static_cast<std::string*>(found) += "line " + std::to_string(error->line) + ": " + error->message;
  });
  htmlDocPtr document = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NONET | HTML_PARSE_NOWARNING);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (document == nullptr) problems += "not read as HTML";
  xmlFreeDoc(document);
  return problems;
}

enum class StoreKind { kSqlite, kPostgres };

class WebSitesTest : public ServerTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  // The PostgreSQL runs serve 20 addresses above the SQLite runs.
  // With a `mail_command`, the community site sends recovery mails
  // through it.
  void StartAll(int host_octet, const std::string& mail_command = "", const std::string& contact = "") {
    if (GetParam() == StoreKind::kPostgres) {
      store_location_ = TestPostgres::Instance().NewDatabase();
      host_octet += 20;
    }
    ServerOptions options;
    options.roster = &roster_;
    options.login_throttle = &throttle_;
    StartServer(host_octet, options);
    site_options_ = SiteOptions{"http://" + address_ + ":8000", "http://" + address_ + ":8080", "",
                                mail_command, contact};
    site_.emplace(store_location_, &roster_, site_options_, throttle_);
    sites_.emplace(site_log_, web_limits_);
    sites_->Listen(address_ + ":8000", "service", ServiceSiteHandler(*site_));
    sites_->Listen(address_ + ":8080", "community", CommunitySiteHandler(*site_));
    sites_->Start();
  }

  // The sites of a second server process on the same store, each one port
  // above the first process's.
  void StartOtherProcessSites() {
    other_site_.emplace(store_location_, &roster_, site_options_, other_throttle_);
    other_sites_.emplace(site_log_);
    other_sites_->Listen(address_ + ":8001", "service", ServiceSiteHandler(*other_site_));
    other_sites_->Listen(address_ + ":8081", "community", CommunitySiteHandler(*other_site_));
    other_sites_->Start();
  }

  void TearDown() override {
    if (other_sites_) other_sites_->Stop();
    if (sites_) sites_->Stop();
    if (HasFailure()) std::cerr << "site log:\n" << site_log_.str();
    ServerTest::TearDown();
  }

  Answer Request(int port, const std::string& method, const std::string& target,
                 const std::string& body = "") {
    return SiteRequest(address_, port, method, target, body);
  }
  Answer Get(int port, const std::string& target) { return Request(port, "GET", target); }
  // A form sent as a browser sends it: a redirect is followed to its page.
  Answer Post(int port, const std::string& target, const std::string& body) {
    Answer answer = Request(port, "POST", target, body);
    if (answer.status != 303) return answer;
    EXPECT_EQ(answer.location.front(), '/');
    return Get(port, answer.location);
  }
  static std::string Token(const std::string& page) { return FormToken(page); }

  // A connection of the test's own: the game server's is used on its thread.
  std::unique_ptr<Store> Stored() { return OpenStore(store_location_); }

  // Buys an item at a shop as the client's user would: load the shop, then
  // press the button.
  Answer Buy(const std::string& shop, const std::string& login, const std::string& password,
             const std::string& item) {
    Answer page = Get(8000, shop + "?id=" + login + "&pass=" + password);
    return Post(8000, shop, "id=" + login + "&pass=" + password + "&item=" + item + "&token=" + Token(page.body));
  }

  std::string Inventory(TestClient& client) {
    client.SendFrame("i");
    return client.ReadBody();
  }

  OnlineRoster roster_;
  // The first process's sites' limits and trusted balancers.
  HttpLimits web_limits_;
  LoginThrottle throttle_{ThrottleLimits{}, ThrottleLimits{}};
  std::ostringstream site_log_;
  SiteOptions site_options_;
  std::optional<SiteContext> site_;
  std::optional<HttpSites> sites_;
  LoginThrottle other_throttle_{ThrottleLimits{}, ThrottleLimits{}};
  std::optional<SiteContext> other_site_;
  std::optional<HttpSites> other_sites_;
};

TEST_P(WebSitesTest, RegistrationAndCharacterCreationLeadToALogin) {
  StartAll(161);
  Answer form = Get(8080, "/register.php");
  ASSERT_EQ(form.status, 200);
  Answer registered = Post(8080, "/register.php", "id=newbie&pass=h%26llo&pass2=h%26llo&token=" + Token(form.body));
  ASSERT_EQ(registered.status, 200) << registered.body;
  EXPECT_NE(registered.body.find("http://" + address_ + ":8000/usr_login.htm"), std::string::npos);

  auto early = Connect();
  EXPECT_EQ(LoginAnswer(*early, "lnewbie,h&llo").value_or(""), "05l-5");

  const std::string token = Token(Get(8000, "/usr_login.htm").body);
  const std::string login = "id=newbie&pass=h%26llo&appearance=7&token=" + token;
  Answer taken_handle = Post(8000, "/usr_login.htm", login + "&handle=" + PercentEncode(kHanaCp932));
  EXPECT_NE(taken_handle.body.find("ほかの人が使っています"), std::string::npos);
  const std::string character_body = login + "&handle=" + PercentEncode(kYukiCp932);
  Answer created = Post(8000, "/usr_login.htm", character_body);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_NE(created.body.find("「ゆき」ができました"), std::string::npos) << created.body;

  auto client = Connect();
  EXPECT_EQ(LoginAnswer(*client, "lnewbie,h&llo").value_or(""),
            "18l6,7," + kYukiCp932 + ",17,300,240,0");
  // The new account has the starter items: ordinary ones, and with the
  // character appearance items a girl (odd) can wear.
  EXPECT_EQ(Inventory(*client), "ii0,1,i1,2,i2,3,1,4,3,5");
  // The community site lists the online member and links to its page.
  Answer top = Get(8080, "/");
  EXPECT_NE(top.body.find("いまログインしている人</h2><a href=\"/userinfo.php?uid=6\">ゆき</a>"),
            std::string::npos);
  EXPECT_NE(top.body.find("<li><a href=\"/userinfo.php?uid=6\">ゆき</a>"), std::string::npos);
  Answer user = Get(8080, "/userinfo.php?uid=6");
  EXPECT_NE(user.body.find("<b>ゆき</b>"), std::string::npos);
  EXPECT_NE(user.body.find("<td>500</td>"), std::string::npos);

  // A second character for the same account, or a taken login ID or handle, is refused.
  const std::string second_character = "id=newbie&pass=h%26llo&appearance=7&handle=x&token=" +
                                        Token(Get(8000, "/usr_login.htm").body);
  Answer second = Post(8000, "/usr_login.htm", second_character);
  EXPECT_EQ(second.status, 409) << second.body;
  Answer form2 = Get(8080, "/register.php");
  Answer taken = Post(8080, "/register.php", "id=newbie&pass=other1&pass2=other1&token=" + Token(form2.body));
  EXPECT_NE(taken.body.find("ほかの人が使っています"), std::string::npos);
}

TEST_P(WebSitesTest, RegistrationChecksItsFields) {
  StartAll(162);
  const std::string token = Token(Get(8080, "/register.php").body);
  struct Case {
    std::string body;
    const char* problem;
  };
  const Case cases[] = {
      {"id=a%2Cb&pass=secret&pass2=secret", "コンマ"},
      {"id=&pass=secret&pass2=secret", "入力されていません"},
      {"id=" + std::string(32, 'x') + "&pass=secret&pass2=secret", "長すぎます"},
      {"id=ok&pass=abc&pass2=abc", "4文字以上"},
      {"id=ok&pass=secret&pass2=secreT", "確認のパスワードが違います"},
      {"id=%82&pass=secret&pass2=secret", "使えない文字"},  // half a double-byte character
      {"id=a%0Ab&pass=secret&pass2=secret", "使えない文字"},
  };
  for (const Case& c : cases) {
    Answer answer = Post(8080, "/register.php", c.body + "&token=" + token);
    EXPECT_NE(answer.body.find(c.problem), std::string::npos) << c.body;
  }
  EXPECT_FALSE(Stored()->FindByLoginId("ok"));
}

TEST_P(WebSitesTest, HandleNamesThatCouldPassForAnothersAreRefused) {
  StartAll(168);
  for (const char* id : {"newbie", "other"}) {
    Answer form = Get(8080, "/register.php");
    ASSERT_EQ(Post(8080, "/register.php", std::string("id=") + id + "&pass=pass1&pass2=pass1&token=" +
                                              Token(form.body)).status, 200);
  }
  struct Case {
    std::string handle;  // CP932, percent-encoded when sent
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"Alice ", "空白"},
      {" Alice", "空白"},
      {"\x81\x40" "Alice", "空白"},  // a full-width blank
      {"   ", "空白"},
      {"\x81\x40", "空白"},
      {"Alice> ", "空白"},
      {"A> lice", "「&gt; 」"},
      {"Ali\tce", "使えない文字"},
      {"hanako", "ほかの人が使っています"},                         // "Hanako", in another case
      {"\x82\x67\x82\x81\x82\x8e\x82\x81\x82\x8b\x82\x8f", "ほかの人が使っています"},  // "Ｈａｎａｋｏ"
      {"TARO", "ほかの人が使っています"},
  };
  for (const Case& c : cases) {
    const std::string token = Token(Get(8000, "/usr_login.htm").body);
    Answer answer = Post(8000, "/usr_login.htm", "id=newbie&pass=pass1&appearance=7&token=" + token +
                                                     "&handle=" + PercentEncode(c.handle));
    EXPECT_NE(answer.body.find(c.problem), std::string::npos) << PercentEncode(c.handle);
  }
  EXPECT_FALSE(Stored()->FindByLoginId("newbie")->handle_name);
  // Blanks inside a name are fine, and a name made first keeps the names
  // that look like it out.
  for (const auto& [id, handle, created] :
       {std::tuple{"newbie", "Al ice", true}, std::tuple{"other", "al\x81\x40ice", false}}) {
    const std::string token = Token(Get(8000, "/usr_login.htm").body);
    Answer answer = Post(8000, "/usr_login.htm", std::string("id=") + id + "&pass=pass1&appearance=7&token=" +
                                                     token + "&handle=" + PercentEncode(handle));
    EXPECT_EQ(answer.body.find("ができました") != std::string::npos, created) << handle;
  }
}

TEST_P(WebSitesTest, EveryFormActsOnceHoweverOftenItIsSent) {
  StartAll(139);
  StartOtherProcessSites();
  RunCommand({"set-points", std::to_string(kHana), "1000"});
  const std::string hana = "id=hana&pass=secret";
  struct Case {
    const char* what;
    int port;
    std::string form;    // the page with the form
    std::string target;  // where it is sent
    std::string fields;  // without the token
    const char* again;   // what the answer to a form sent again says
  };
  const std::vector<Case> cases = {
      {"purchase", 8000, "/ItemShop/item.php?" + hana, "/ItemShop/item.php", hana + "&item=i3",
       "もう受け付けました"},
      {"post", 8000, "/bbs/shortBBS2.php?" + hana, "/bbs/shortBBS2.php", hana + "&text=once",
       "書き込みました"},
      {"sign-up", 8080, "/register.php", "/register.php", "id=newbie&pass=pass1&pass2=pass1",
       "もう受け付けました"},
      {"character", 8000, "/usr_login.htm", "/usr_login.htm",
       "id=newbie&pass=pass1&appearance=7&handle=Yuki", "「Yuki」ができました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = c.fields + "&token=" + Token(Get(c.port, c.form).body);
    // A double-click, then Back and send again: each is answered with a
    // redirect to a page, and Reload of that page changes nothing either.
    // The form goes to the two processes in turn, as a balancer without
    // affinity sends it: the first sending is taken by the process that did
    // not make the form.
    for (int i = 0; i < 3; ++i) {
      const int port = c.port + (i + 1) % 2;
      Answer sent = Request(port, "POST", c.target, body);
      ASSERT_EQ(sent.status, 303) << sent.body;
      Answer shown = Get(port, sent.location);
      EXPECT_EQ(shown.status, 200);
      if (i > 0) {
        EXPECT_NE(shown.body.find(c.again), std::string::npos) << shown.body;
      }
      Get(port, sent.location);
    }
  }
  EXPECT_EQ(Stored()->FindProfile(kHana)->points, 850);
  EXPECT_EQ(Stored()->BoardPostCount(), 1);
  EXPECT_EQ(*Stored()->FindByLoginId("newbie")->handle_name, "Yuki");
  EXPECT_EQ(Stored()->NewestMembers(10).size(), 5u);  // the four of the fixture and Yuki

  // Sign-ups from one address to the process that took the first: two
  // more, then a wait.
  for (const auto& [id, status] : {std::pair{"second", 200}, std::pair{"third", 200},
                                   std::pair{"fourth", 429}}) {
    const std::string token = Token(Get(8081, "/register.php").body);
    EXPECT_EQ(Post(8081, "/register.php", std::string("id=") + id + "&pass=pass1&pass2=pass1&token=" +
                                              token).status,
              status)
        << id;
  }
  EXPECT_FALSE(Stored()->FindByLoginId("fourth"));
}

TEST_P(WebSitesTest, GuessesCannotKeepTheOwnerOutNorRightPasswordsTheSiteBusy) {
  StartAll(138);
  auto status_from = [&](const std::string& source, const std::string& password) {
    return SiteRequest(address_, 8000, "GET", "/ItemShop/item.php?id=hana&pass=" + password, "",
                       source)
        .status;
  };
  // Guesses from two addresses: three each are checked, then each must wait.
  for (const char* source : {"127.0.11.1", "127.0.11.2"}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status_from(source, "guess"), 403) << source;
    EXPECT_EQ(status_from(source, "guess"), 429) << source;
  }
  // The owner, from an address that never failed, is let in at once, and
  // may open many pages, but not without end.
  std::vector<int> statuses;
  for (int i = 0; i < 70; ++i) statuses.push_back(status_from("127.0.11.3", "secret"));
  const auto served = std::count(statuses.begin(), statuses.end(), 200);
  EXPECT_GE(served, 60);
  EXPECT_LT(served, 70);
  EXPECT_EQ(statuses.front(), 200);
  EXPECT_EQ(statuses.back(), 429);
}

// A balancer's health check: a PROXY header naming no user.
const std::string kLocalProxyHeader("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);

TEST_P(WebSitesTest, BehindATrustedBalancerEachUserHasLimitsOfTheirOwn) {
  const std::string balancer = "127.0.13.1";
  web_limits_.trusted_proxies = {balancer};
  web_limits_.max_connections_per_address = 1;
  StartAll(174);
  auto shop = [&](const std::string& password) {
    return SiteRequestText(address_, "GET", "/ItemShop/item.php?id=hana&pass=" + password);
  };
  auto status_from = [&](const std::string& source, const std::string& sent) {
    return Exchange(address_, 8000, sent, source).status;
  };
  // One user's guesses make that user wait, and nobody else behind the
  // balancer; its own health check counts as the balancer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status_from(balancer, ProxyHeaderFrom(1) + shop("guess")), 403);
  EXPECT_EQ(status_from(balancer, ProxyHeaderFrom(1) + shop("guess")), 429);
  EXPECT_EQ(status_from(balancer, ProxyHeaderFrom(2) + shop("guess")), 403);
  EXPECT_EQ(status_from(balancer, ProxyHeaderFrom(2) + shop("secret")), 200);
  EXPECT_EQ(status_from(balancer, kLocalProxyHeader + shop("secret")), 200);
  EXPECT_NE(site_log_.str().find("service 198.51.100.1 GET /ItemShop/item.php 429"), std::string::npos);
  EXPECT_NE(site_log_.str().find("service " + balancer + " GET /ItemShop/item.php 200"), std::string::npos);

  // Connections are capped per user, not per balancer: a user's open one
  // leaves no room for a second of that user's, but for others.
  TestClient open(address_, 0, balancer, 8000);
  open.SendRaw(ProxyHeaderFrom(3) + "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(open.HasData(kReplyTimeoutMs));
  TestClient second(address_, 0, balancer, 8000);
  second.SendRaw(ProxyHeaderFrom(3));
  EXPECT_TRUE(second.WaitForClose());
  EXPECT_EQ(status_from(balancer, ProxyHeaderFrom(4) + shop("secret")), 200);

  // The balancer's connections must open with the header, and nobody else
  // can claim an address with one.
  EXPECT_EQ(status_from(balancer, shop("secret")), 0) << "closed unanswered";
  EXPECT_EQ(status_from("127.0.13.2", ProxyHeaderFrom(5) + shop("secret")), 400);
  EXPECT_EQ(site_log_.str().find("198.51.100.5"), std::string::npos);
}

// The server program hands its --trusted-proxy addresses to the sites.
TEST(WebSitesOfTheProgram, ReadTheHeaderOfTheTrustedBalancers) {
  const std::string balancer = "127.0.13.3";
  testsupport::ReferenceServer server(151, 16, {"--http", testsupport::LoopbackAddress(151) + ":8000",
                                                "--trusted-proxy", balancer});
  const std::string news = SiteRequestText(server.Address(), "GET", "/oshirase/oshirase.htm");
  EXPECT_EQ(Exchange(server.Address(), 8000, ProxyHeaderFrom(6) + news, balancer).status, 200);
  EXPECT_EQ(Exchange(server.Address(), 8000, news, balancer).status, 0) << "closed unanswered";
  EXPECT_NE(server.ServerLog().find("198.51.100.6 GET /oshirase/oshirase.htm 200"), std::string::npos)
      << server.ServerLog();
}

TEST(HandleNameKey, SameForNamesPeopleCannotTellApart) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"Alice", "alice"},
      {"Alice", "\x82\x60\x82\x8c\x82\x89\x82\x83\x82\x85"},  // Ａｌｉｃｅ
      {"No.7", "\x82\x6d\x82\x8f\x81\x44\x82\x56"},           // Ｎｏ．７
      {"\xb6\xde\xb0\xd9", "\x83\x4b\x81\x5b\x83\x8b"},      // ｶﾞｰﾙ, ガール
      {"\xca\xdf\xdd", "\x83\x70\x83\x93"},                    // ﾊﾟﾝ, パン
      {"\xb3\xde", "\x83\x94"},                                    // ｳﾞ, ヴ
  };
  for (const auto& [a, b] : same) EXPECT_EQ(HandleNameKey(a), HandleNameKey(b)) << b;
  const std::vector<std::pair<std::string, std::string>> different = {
      {"Alice", "Alicia"},
      {"\xb6\xde", "\x83\x4a"},  // ｶﾞ, カ
      {"\x82\xcd\x82\xc8", "\x83\x6e\x83\x69"},  // はな, ハナ
  };
  for (const auto& [a, b] : different) EXPECT_NE(HandleNameKey(a), HandleNameKey(b)) << b;
}

TEST_P(WebSitesTest, APurchaseTakesThePointsAndShowsInTheInventory) {
  StartAll(163);
  RunCommand({"set-points", std::to_string(kHana), "700"});
  auto hana = LogIn("hana,secret", kHana);
  ASSERT_EQ(Inventory(*hana), "i0");

  Answer bought = Buy("/ItemShop/item.php", "hana", "secret", "i3");
  ASSERT_EQ(bought.status, 200);
  EXPECT_NE(bought.body.find("お買い上げ"), std::string::npos);
  EXPECT_NE(bought.body.find("<b>550</b>"), std::string::npos);
  EXPECT_EQ(Inventory(*hana), "ii3,1");

  // Hana is a girl (appearance 3): the girls' shop sells odd appearances only.
  EXPECT_EQ(Buy("/ItemShop/f.php", "hana", "secret", "2").status, 400);
  EXPECT_EQ(Buy("/ItemShop/item.php", "hana", "secret", "5").status, 400);
  Answer dress = Buy("/ItemShop/f.php", "hana", "secret", "5");
  EXPECT_NE(dress.body.find("お買い上げ"), std::string::npos) << dress.body;
  EXPECT_EQ(Inventory(*hana), "ii3,1,5,2");

  // 150 - 400 would go below zero: nothing is bought or taken.
  Answer refused = Buy("/ItemShop/m.php", "hana", "secret", "4");
  EXPECT_NE(refused.body.find("ポイントが足りません"), std::string::npos);
  EXPECT_EQ(Stored()->FindProfile(kHana)->points, 150);
  EXPECT_EQ(Inventory(*hana), "ii3,1,5,2");
}

TEST_P(WebSitesTest, WrongPasswordsAndStaleFormsChangeNothing) {
  StartAll(164);
  auto hana = LogIn("hana,secret", kHana);
  const std::string token = Token(Get(8000, "/ItemShop/item.php?id=hana&pass=secret").body);
  const std::string taro_token = Token(Get(8000, "/ItemShop/item.php?id=taro&pass=pw").body);
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"id=hana&pass=wrong&item=i1&token=" + token, 403},
      {"id=hana&pass=secret&item=i1&token=" + taro_token, 403},    // another user's form
      {"id=hana&pass=secret&item=i1&token=" + token + "0", 403},   // altered
      {"id=hana&pass=secret&item=i1", 403},                        // none
      {"id=hana&pass=secret&item=i1&token=" + token + "&token=x", 200},  // the first counts
  };
  for (const Case& c : cases) EXPECT_EQ(Post(8000, "/ItemShop/item.php", c.body).status, c.status) << c.body;
  EXPECT_EQ(Inventory(*hana), "ii1,1");

  // Board posts with a wrong password are not stored.
  const std::string post_token = Token(Get(8000, "/bbs/shortBBS2.php?id=hana&pass=secret").body);
  EXPECT_EQ(Post(8000, "/bbs/shortBBS2.php", "id=hana&pass=bad&text=hi&token=" + post_token).status, 403);
  EXPECT_EQ(Stored()->BoardPostCount(), 0);

  // Two wrong passwords so far; the third is checked, the fourth from this
  // address must wait, and so must a password not signed in with lately;
  // the owner's right one still opens the page.
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=hana&pass=bad").status, 403);
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=hana&pass=bad").status, 429);
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=taro&pass=pw2").status, 429);
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=hana&pass=secret").status, 200);
  EXPECT_EQ(Stored()->FindProfile(kHana)->points, 350);

  // Nothing the sites log carries a password or a query.
  EXPECT_EQ(site_log_.str().find("secret"), std::string::npos);
  EXPECT_EQ(site_log_.str().find("pass="), std::string::npos);
  EXPECT_NE(site_log_.str().find("POST /ItemShop/item.php 403"), std::string::npos);
}

TEST_P(WebSitesTest, BoardPostsAreEscapedNewestFirstAndPaged) {
  StartAll(165);
  const std::string login = "id=hana&pass=secret";
  for (int i = 1; i <= 11; ++i) {
    const std::string token = Token(Get(8000, "/bbs/shortBBS2.php?" + login).body);
    const std::string text = i == 11 ? "%3Cscript%3Ealert(1)%3C%2Fscript%3E+%26+" + PercentEncode(kHanaCp932)
                                     : "post" + std::to_string(i) + "x";
    ASSERT_EQ(Post(8000, "/bbs/shortBBS2.php", login + "&text=" + text + "&token=" + token).status, 200);
  }
  // Read by a click: no form, the newest first, ten on a page.
  Answer first = Get(8000, "/bbs/shortBBS2.php?name=Hanako&key2=Qilvor");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body.find("<form"), std::string::npos);
  EXPECT_EQ(first.body.find("<script>"), std::string::npos);
  EXPECT_NE(first.body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; はな"), std::string::npos);
  EXPECT_LT(first.body.find("post10x"), first.body.find("post2x"));
  EXPECT_EQ(first.body.find("post1x"), std::string::npos);
  EXPECT_NE(first.body.find("page=1"), std::string::npos);
  Answer second = Get(8000, "/bbs/shortBBS2.php?name=Hanako&key2=Qilvor&page=1");
  EXPECT_NE(second.body.find("post1x"), std::string::npos);

  // Too long or empty posts are refused.
  const std::string token = Token(Get(8000, "/bbs/shortBBS2.php?" + login).body);
  for (const std::string& text : {std::string(201, 'x'), std::string()}) {
    Answer answer = Post(8000, "/bbs/shortBBS2.php", login + "&text=" + text + "&token=" + token);
    EXPECT_NE(answer.body.find("class=\"error\""), std::string::npos);
  }
  EXPECT_EQ(Stored()->BoardPostCount(), 11);
}

TEST_P(WebSitesTest, PagesAndLimits) {
  StartAll(166);
  RunCommand({"add-news", "<b>メンテナンス</b>のお知らせ"});
  Answer news = Get(8000, "/oshirase/oshirase.htm");
  EXPECT_EQ(news.status, 200);
  EXPECT_NE(news.body.find("&lt;b&gt;メンテナンス&lt;/b&gt;のお知らせ"), std::string::npos);
  for (const char* page : {"/", "/tsukaikata/index1.htm", "/faq.htm", "/usr_login.htm"}) {
    EXPECT_EQ(Get(8000, page).status, 200) << page;
  }
  for (const char* page : {"/", "/register.php", "/user.php"}) EXPECT_EQ(Get(8080, page).status, 200) << page;
  EXPECT_EQ(Get(8080, "/userinfo.php?uid=1").status, 404);  // no character
  EXPECT_EQ(Get(8000, "/nothing.htm").status, 404);
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=nochar&pass=pw1").status, 403);
  EXPECT_EQ(Get(8000, "/ItemShop/item.php?id=hana&pass=%zz").status, 400);
  EXPECT_EQ(Request(8000, "DELETE", "/").status, 405);
  EXPECT_EQ(Post(8000, "/bbs/shortBBS2.php", std::string(17 * 1024, 'x')).status, 413);
}

// The links of a page that lead to one of the two sites, as (port, target)
// without their fragment.
std::vector<std::pair<int, std::string>> SiteLinks(const std::string& page, int port,
                                                   const std::string& address) {
  std::vector<std::pair<int, std::string>> links;
  const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it) {
    std::string target = std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&");
    target = target.substr(0, target.find('#'));
    int link_port = port;
    for (int site_port : {8000, 8080}) {
      const std::string root = "http://" + address + ":" + std::to_string(site_port);
      if (target.starts_with(root)) {
        link_port = site_port;
        target = target.substr(root.size());
      }
    }
    if (target.starts_with("/")) links.emplace_back(link_port, target);
  }
  return links;
}

// A reader who follows every link from the two top pages meets no dead end:
// every page answers, shows its site's name leading to its top and the way
// to the other site, and names things as the client does.
TEST_P(WebSitesTest, EveryPageSharesTheFrameAndEveryLinkLeadsOn) {
  StartAll(167);
  Stored()->AddBoardPost(kHana, 1700000000, "hello");
  const std::string hana_page = "/userinfo.php?uid=" + std::to_string(kHana);
  std::set<std::pair<int, std::string>> seen = {{8000, "/"}, {8080, "/"}};
  std::deque<std::pair<int, std::string>> waiting(seen.begin(), seen.end());
  while (!waiting.empty()) {
    const auto [port, target] = waiting.front();
    waiting.pop_front();
    Answer page = Get(port, target);
    EXPECT_EQ(page.status, 200) << port << target;
    EXPECT_EQ(HtmlProblems(page.body), "") << port << target;
    const bool service = port == 8000;
    EXPECT_NE(page.body.find(service ? "<header><a href=\"/\">Posyvale</a>"
                                     : "<header><a href=\"/\">Posyvale ｺﾐｭﾆﾃｨ</a>"),
              std::string::npos) << target;
    const std::string other = "http://" + address_ + (service ? ":8080/\">ｺﾐｭﾆﾃｨ" : ":8000/\">公式 HP");
    EXPECT_NE(page.body.find(other), std::string::npos) << target;
    for (const char* word : {"伝言版", "ノート", "まだありません", "コミュニティ"}) {
      EXPECT_EQ(page.body.find(word), std::string::npos) << word << " on " << target;
    }
    for (const auto& link : SiteLinks(page.body, port, address_)) {
      if (seen.insert(link).second) waiting.push_back(link);
    }
  }
  // The crawl reached character creation, the board, the shops and the
  // page of the board's writer.
  const std::vector<std::pair<int, std::string>> reached = {
      {8000, "/usr_login.htm"}, {8000, "/bbs/shortBBS2.php"}, {8000, "/ItemShop/m.php"},
      {8080, "/register.php"}, {8080, hana_page}};
  for (const auto& page : reached) {
    EXPECT_EQ(seen.count(page), 1) << page.second;
  }
  // A user without a profile text shows the client's placeholder.
  EXPECT_NE(Get(8080, hana_page).body.find("<td>no profile</td>"), std::string::npos);
  // Error pages lead back to their form and to the top. The fourth wrong
  // password from this address must wait.
  const std::string account_token = Token(Get(8080, "/user.php").body);
  struct Refusal {
    int port;
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string back;
  };
  const std::vector<Refusal> refusals = {
      {8000, "GET", "/ItemShop/item.php?id=hana&pass=wrong", "", 403, "/ItemShop/item.php"},
      {8000, "GET", "/bbs/shortBBS2.php?id=hana&pass=wrong", "", 403, "/bbs/shortBBS2.php"},
      {8000, "GET", "/ItemShop/m.php?id=", "", 403, "/ItemShop/m.php"},
      {8000, "GET", "/ItemShop/f.php?id=hana&pass=wrong", "", 403, "/ItemShop/f.php"},
      {8080, "POST", "/user.php", "action=change&id=hana&pass=wrong&new=better1&new2=better1&token=" + account_token,
       429, "/user.php"},
      {8080, "POST", "/user.php", "action=other&token=" + account_token, 400, "/user.php"},
      {8080, "POST", "/user.php", "action=recover&recover=dead&new=better1&new2=better1&token=" + account_token,
       403, "/user.php#lost"},
  };
  for (const Refusal& r : refusals) {
    Answer refused = Request(r.port, r.method, r.target, r.body);
    EXPECT_EQ(refused.status, r.status) << r.target << " " << r.body;
    EXPECT_NE(refused.body.find("<a href=\"" + r.back + "\">"), std::string::npos) << refused.body;
    EXPECT_NE(refused.body.find("<a href=\"/\">"), std::string::npos) << refused.body;
    EXPECT_EQ(HtmlProblems(refused.body), "") << r.target;
  }
}

// A refused form comes back holding what was typed, but never a password,
// and says what to change next to the field, in the form that was sent.
TEST_P(WebSitesTest, RefusedFormsKeepWhatWasTypedButPasswords) {
  StartAll(168, "true");  // a mail command, so that the lost-password form is there
  struct Case {
    int port;
    std::string page;  // where the form is
    std::string action;
    std::string body;  // without the token
    std::string field;  // the one to change
    std::string problem;
    std::vector<std::string> kept;
    // Where the sent form starts, on a page of several forms.
    std::string form = "<form";
  };
  const std::string long_post(201, 'x');
  // "悪口" in CP932.
  const std::string reason = PercentEncode("\x88\xab\x8c\xfb");
  auto account_form = [](const char* action) { return std::string("name=\"action\" value=\"") + action + "\""; };
  const std::vector<Case> cases = {
      {8080, "/register.php", "/register.php", "id=newbie&pass=ab&pass2=ab", "pass", "4文字以上",
       {"value=\"newbie\""}},
      {8080, "/register.php", "/register.php", "id=hana&pass=abcd&pass2=abcd", "id", "ほかの人が使っています",
       {"value=\"hana\""}},
      {8000, "/usr_login.htm", "/usr_login.htm", "id=nochar&pass=pw1&handle=hanako&appearance=5", "handle",
       "その名前はほかの人が使っています", {"value=\"nochar\"", "value=\"hanako\"", "value=\"5\" checked"}},
      {8000, "/usr_login.htm", "/usr_login.htm", "id=nochar&pass=wrong&handle=Newname&appearance=7", "pass",
       "パスワードが違います", {"value=\"nochar\"", "value=\"Newname\"", "value=\"7\" checked"}},
      {8000, "/bbs/shortBBS2.php?id=hana&pass=secret", "/bbs/shortBBS2.php",
       "id=hana&pass=secret&text=" + long_post, "text", "長すぎます", {"value=\"" + long_post + "\""}},
      // What Shift_JIS cannot hold arrives as references and is named.
      {8000, "/bbs/shortBBS2.php?id=hana&pass=secret", "/bbs/shortBBS2.php",
       "id=hana&pass=secret&text=hi%26%23128512%3B%26%2312354%3B%26%23128512%3B", "text", "「😀」は", {}},
      {8000, "/usr_login.htm", "/usr_login.htm", "id=nochar&pass=pw1&handle=Hana%26%239825%3B&appearance=5", "handle",
       "「♡」は", {"value=\"nochar\""}},
      // The account page's forms: each keeps to itself what was typed into it.
      {8080, "/user.php", "/user.php", "action=change&id=hana&pass=wrong&new=better1&new2=better2", "new2",
       "確認のパスワードが違います", {"value=\"hana\""}, account_form("change")},
      {8080, "/user.php", "/user.php", "action=change&id=hana&pass=secret&new=ab&new2=ab", "new", "4文字以上",
       {"value=\"hana\""}, account_form("change")},
      {8080, "/user.php", "/user.php", "action=email&id=hana&pass=wrong&email=hana%40example%0d%0aBcc%3a", "email",
       "メールアドレスとして読めません", {"value=\"hana\"", "value=\"hana@example"}, account_form("email")},
      {8080, "/user.php", "/user.php", "action=email&id=hana&pass=&email=hana%40example.org", "pass",
       "入力されていません", {"value=\"hana\"", "value=\"hana@example.org\""}, account_form("email")},
      {8080, "/user.php", "/user.php", "action=lost&id=a%2Cb", "id", "コンマ", {"value=\"a,b\""}, account_form("lost")},
      {8080, "/user.php?recover=abc", "/user.php", "action=recover&recover=abc&new=better1&new2=better2", "new2",
       "確認のパスワードが違います", {"name=\"recover\" value=\"abc\""}, account_form("recover")},
      {8080, "/report.php", "/report.php", "id=hana&pass=secret&handle=Nobody&reason=" + reason, "handle",
       "その名前のユーザーはいません", {"value=\"hana\"", "value=\"Nobody\"", "value=\"悪口\""}},
      {8080, "/report.php", "/report.php", "id=&pass=secret&handle=Taro&reason=" + reason, "id", "入力されていません",
       {"value=\"Taro\"", "value=\"悪口\""}},
      {8080, "/report.php", "/report.php", "id=hana&pass=secret&handle=Taro&reason=", "reason", "入力されていません",
       {"value=\"hana\"", "value=\"Taro\""}},
      {8080, "/report.php", "/report.php", "id=hana&pass=secret&handle=Taro&reason=" + reason + "&excerpt=%26%23128512%3B",
       "excerpt", "「😀」は", {"value=\"Taro\"", "value=\"悪口\""}},
      // A mistyped login on the account page and in a report: the third
      // wrong password from this address, so still checked.
      {8080, "/user.php", "/user.php", "action=change&id=hana&pass=wrong&new=better1&new2=better1", "pass",
       "ログインIDかパスワードが違います", {"value=\"hana\""}, account_form("change")},
      {8080, "/report.php", "/report.php", "id=hana&pass=wrong&handle=Taro&reason=" + reason, "pass",
       "ログインIDかパスワードが違います", {"value=\"hana\"", "value=\"Taro\"", "value=\"悪口\""}},
  };
  for (const Case& c : cases) {
    const std::string token = Token(Get(c.port, c.page).body);
    Answer refused = Post(c.port, c.action, c.body + "&token=" + token);
    EXPECT_EQ(refused.status, 200) << c.body;
    EXPECT_EQ(HtmlProblems(refused.body), "") << c.body;
    const std::size_t form = refused.body.find(c.form);
    ASSERT_NE(form, std::string::npos) << c.body;
    const std::string sent_form = refused.body.substr(form, refused.body.find("</form>", form) - form);
    for (const std::string& kept : c.kept) EXPECT_NE(sent_form.find(kept), std::string::npos) << kept;
    for (const char* password : {"value=\"ab\"", "value=\"abcd\"", "value=\"pw1\"", "value=\"wrong\"",
                                 "value=\"better1\"", "value=\"better2\""}) {
      EXPECT_EQ(refused.body.find(password), std::string::npos) << c.body;
    }
    // The one note on the page stands after the field, in the form sent.
    const std::size_t note = refused.body.find("<span class=\"error\">");
    EXPECT_LT(sent_form.find("name=\"" + c.field + "\""), note - form) << c.body;
    EXPECT_LT(note - form, sent_form.size()) << c.body;
    EXPECT_NE(refused.body.substr(note, refused.body.find("</span>", note) - note).find(c.problem),
              std::string::npos)
        << c.body;
  }
  // Nothing of the refused forms was stored.
  EXPECT_FALSE(Stored()->FindByLoginId("newbie"));
  EXPECT_FALSE(Stored()->FindByUserNumber(1)->handle_name);
  EXPECT_EQ(Stored()->BoardPostCount(), 0);
}

// The account forms of the community site, sent as a browser sends them.
std::string AccountForm(const std::string& page, const std::string& action,
                        const std::string& fields) {
  return "action=" + action + "&" + fields + "&token=" + FormToken(page);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST_P(WebSitesTest, TheUserChangesThePasswordAndRecoversALostOneByMail) {
  const std::string mailbox = std::filesystem::temp_directory_path() /
                              ("recovery-mail-" + std::to_string(getpid()) + "-" +
                               std::to_string(static_cast<int>(GetParam())));
  std::filesystem::remove(mailbox);
  StartAll(170, "cat >> '" + mailbox + "'");
  auto form = [this] { return Get(8080, "/user.php").body; };
  // The login answer without its frame's length.
  auto login = [this](const std::string& request) {
    return LoginAnswer(*Connect(), request).value_or("").substr(2, 3);
  };

  // A change needs the right old password and a new one by the rules of
  // registration; a refused one leaves the password as it was.
  struct Refused {
    std::string fields;
    std::string shown;
  };
  const Refused refused[] = {
      {"id=hana&pass=wrong&new=better1&new2=better1", "ログインIDかパスワードが違います"},
      {"id=hana&pass=secret&new=better1&new2=better2", "確認のパスワードが違います"},
      {"id=hana&pass=secret&new=abc&new2=abc", "4文字以上"},
      {"id=hana&pass=secret&new=a%2Cb12&new2=a%2Cb12", "コンマ"},
  };
  for (const Refused& r : refused) {
    Answer answer = Post(8080, "/user.php", AccountForm(form(), "change", r.fields));
    EXPECT_NE(answer.body.find(r.shown), std::string::npos) << r.fields << "\n" << answer.body;
  }
  EXPECT_EQ(login("lhana,secret"), "l2,");
  Answer changed = Post(8080, "/user.php",
                        AccountForm(form(), "change", "id=hana&pass=secret&new=better1&new2=better1"));
  EXPECT_NE(changed.body.find("パスワードを変更しました"), std::string::npos) << changed.body;
  EXPECT_EQ(login("lhana,secret"), "l-2");
  EXPECT_EQ(login("lhana,better1"), "l2,");

  // A lost password without a recovery address sends nothing, and says the
  // same as with one, so the page tells nobody which IDs have one.
  Answer mailed = Post(8080, "/user.php", AccountForm(form(), "lost", "id=hana"));
  EXPECT_NE(mailed.body.find("メールを送りました"), std::string::npos) << mailed.body;
  EXPECT_FALSE(std::filesystem::exists(mailbox));

  Answer bad_address = Post(8080, "/user.php",
                            AccountForm(form(), "email", "id=hana&pass=better1&email=hana%0d%0aBcc%3a+x%40y.org"));
  EXPECT_NE(bad_address.body.find("メールアドレスとして読めません"), std::string::npos);
  Answer saved = Post(8080, "/user.php",
                      AccountForm(form(), "email", "id=hana&pass=better1&email=hana%40example.org"));
  EXPECT_NE(saved.body.find("メールアドレスを登録しました"), std::string::npos) << saved.body;
  EXPECT_EQ(Stored()->FindByLoginId("hana")->recovery_email, "hana@example.org");

  Post(8080, "/user.php", AccountForm(form(), "lost", "id=hana"));
  Post(8080, "/user.php", AccountForm(form(), "lost", "id=nobody"));
  const std::string mail = ReadFile(mailbox);
  EXPECT_EQ(mail.find("To: hana@example.org\r\n"), 0u) << mail;
  EXPECT_NE(mail.find("Subject: =?UTF-8?B?"), std::string::npos);
  std::smatch link;
  ASSERT_TRUE(std::regex_search(mail, link, std::regex("http://" + address_ + ":8080/user.php\\?recover=([0-9a-f]{64})")))
      << mail;
  EXPECT_EQ(mail.find("To:", 1), std::string::npos) << "one mail only: nobody has no address";

  // The link sets a new password once.
  const std::string recover_page = Get(8080, "/user.php?recover=" + link[1].str()).body;
  const std::string recover = "recover=" + link[1].str() + "&new=fresh12&new2=fresh12";
  Answer recovered = Post(8080, "/user.php", AccountForm(recover_page, "recover", recover));
  EXPECT_NE(recovered.body.find("パスワードを変更しました"), std::string::npos) << recovered.body;
  EXPECT_EQ(login("lhana,fresh12"), "l2,");
  Answer again = Post(8080, "/user.php", AccountForm(form(), "recover", recover));
  EXPECT_EQ(again.status, 403);
  std::filesystem::remove(mailbox);
}

// The page sends users to the operator at the address the operator gave,
// and shows no operator's command.
TEST_P(WebSitesTest, WithoutAMailCommandTheLostPasswordPageSendsToTheOperator) {
  StartAll(171, "", "help@posyvale.example");
  Answer page = Get(8080, "/user.php");
  EXPECT_NE(page.body.find("このサーバはメールを送らない"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<a href=\"mailto:help@posyvale.example\">help@posyvale.example</a>"),
            std::string::npos);
  EXPECT_EQ(page.body.find("posyvaled"), std::string::npos) << "an operator's command on a user's page";
  Answer lost = Post(8080, "/user.php", AccountForm(page.body, "lost", "id=hana"));
  EXPECT_NE(lost.body.find("このサーバはメールを送らない"), std::string::npos) << lost.body;
}

TEST_P(WebSitesTest, AppearanceShopsMarkWhatTheUserHasAndSellItOnce) {
  StartAll(172);
  RunCommand({"set-points", std::to_string(kHana), "2000"});
  AddItem(kHana, "5");
  // Hana wears 3 and owns 5: neither has a button, 7 has one.
  Answer shop = Get(8000, "/ItemShop/f.php?id=hana&pass=secret");
  EXPECT_NE(shop.body.find("着ています"), std::string::npos);
  EXPECT_NE(shop.body.find("持っています"), std::string::npos);
  auto button = [](const std::string& code) { return "name=\"item\" value=\"" + code + "\""; };
  EXPECT_EQ(shop.body.find(button("3")), std::string::npos);
  EXPECT_EQ(shop.body.find(button("5")), std::string::npos);
  EXPECT_NE(shop.body.find(button("7")), std::string::npos);

  // A form made up for an item the user has sells nothing.
  for (const char* code : {"3", "5"}) {
    Answer refused = Buy("/ItemShop/f.php", "hana", "secret", code);
    EXPECT_NE(refused.body.find("もう持っています"), std::string::npos) << code << refused.body;
  }
  EXPECT_NE(Buy("/ItemShop/f.php", "hana", "secret", "7").body.find("お買い上げ"), std::string::npos);
  EXPECT_NE(Buy("/ItemShop/f.php", "hana", "secret", "7").body.find("もう持っています"), std::string::npos);
  EXPECT_EQ(Stored()->FindProfile(kHana)->points, 1600);

  // Ordinary items are spent when used: they are marked, and sold again.
  Buy("/ItemShop/item.php", "hana", "secret", "i3");
  Answer second = Buy("/ItemShop/item.php", "hana", "secret", "i3");
  EXPECT_NE(second.body.find("お買い上げ"), std::string::npos);
  EXPECT_NE(second.body.find("持っています"), std::string::npos);
  EXPECT_EQ(Stored()->FindProfile(kHana)->points, 1300);
}

TEST_P(WebSitesTest, AUserReportsAnotherAndTheOperatorListsTheReports) {
  StartAll(173);
  Answer user = Get(8080, "/userinfo.php?uid=" + std::to_string(kTaro));
  EXPECT_NE(user.body.find("/report.php?uid=" + std::to_string(kTaro)), std::string::npos);
  auto form = [this] { return Get(8080, "/report.php?uid=" + std::to_string(kTaro)).body; };
  EXPECT_NE(form().find("value=\"Taro\""), std::string::npos);
  // "悪口" and "Taro> ばか" in CP932.
  const std::string reason = PercentEncode("\x88\xab\x8c\xfb");
  const std::string excerpt = PercentEncode("Taro> \x82\xce\x82\xa9");
  struct Refused {
    std::string fields;
    std::string shown;
  };
  const Refused refused[] = {
      {"id=hana&pass=wrong&handle=Taro&reason=" + reason, "ログインIDかパスワードが違います"},
      {"id=hana&pass=secret&handle=Nobody&reason=" + reason, "その名前のユーザーはいません"},
      {"id=hana&pass=secret&handle=Hanako&reason=" + reason, "自分は通報できません"},
      {"id=hana&pass=secret&handle=Taro&reason=", "理由"},
  };
  for (const Refused& r : refused) {
    Answer answer = Post(8080, "/report.php", r.fields + "&token=" + FormToken(form()));
    EXPECT_NE(answer.body.find(r.shown), std::string::npos) << r.fields << "\n" << answer.body;
  }
  const std::string report = "id=hana&pass=secret&handle=Taro&reason=" + reason + "&excerpt=" +
                             excerpt + "&token=" + FormToken(form());
  EXPECT_NE(Post(8080, "/report.php", report).body.find("通報を受け付けました"), std::string::npos);
  Post(8080, "/report.php", report);  // sent twice, filed once

  std::ostringstream out, err;
  ASSERT_EQ(RunCommandLine({"--store", store_location_, "reports"}, out, err), 0) << err.str();
  const std::string listed = out.str();
  EXPECT_NE(listed.find("Hanako reports Taro (user 4): 悪口\n    chat: Taro> ばか\n"), std::string::npos)
      << listed;
  EXPECT_EQ(listed.find("#2"), std::string::npos) << listed;
}

// The installed Chromium on the PATH; empty when there is none.
std::string ChromiumProgram() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string program = folder + "/chromium";
    if (access(program.c_str(), X_OK) == 0) return program;
  }
  return {};
}

// What Chromium shows of a page once its scripts ran, in a window `width`
// pixels wide.
std::string RenderedDom(const std::string& chromium, const std::filesystem::path& page, int width) {
  const std::filesystem::path profile = page.parent_path() / ("profile-" + std::to_string(width));
  const std::string command = "'" + chromium + "' --headless --no-sandbox --disable-gpu --no-first-run "
                              "--user-data-dir='" + profile.string() + "' --window-size=" + std::to_string(width) +
                              ",700 --dump-dom 'file://" + page.string() + "' 2>/dev/null";
  std::string dom;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return dom;
  char chunk[4096];
  while (std::size_t read = fread(chunk, 1, sizeof chunk, output)) dom.append(chunk, read);
  pclose(output);
  return dom;
}

// Laid out by a real browser, the board keeps each name and date on one
// line however long a post is, and a post wraps inside its own cell
// instead of widening the page.
TEST_P(WebSitesTest, TheBoardKeepsNamesAndDatesOnOneLineBesideLongPosts) {
  const std::string chromium = ChromiumProgram();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on the PATH (tools/install-deps.sh --tests installs it)";
  StartAll(169);
  const int jp = 3;  // the fixture's account with the name はな
  std::string long_post;
  for (int i = 0; i < 100; ++i) long_post += "\x82\xa0";  // "あ", a place to break after each
  Stored()->AddBoardPost(jp, 1700000000, long_post);
  Stored()->AddBoardPost(kHana, 1700000060, std::string(200, 'x'));  // no place to break at all
  Stored()->AddBoardPost(jp, 1700000120, "short");
  Answer board = Get(8000, "/bbs/shortBBS2.php");
  ASSERT_EQ(board.status, 200);

  // The page as served, with a script that measures its cells: more than
  // twice the font's size high is more than one line.
  const std::string measure = R"(<script>
const problems = [];
for (const cell of document.querySelectorAll('td.name, td.date')) {
  const range = document.createRange();
  range.selectNodeContents(cell);
  const size = parseFloat(getComputedStyle(cell).fontSize);
  if (range.getBoundingClientRect().height > 2 * size) problems.push('broken: ' + cell.textContent);
}
if (document.documentElement.scrollWidth > innerWidth) problems.push('wider than the window');
const result = document.createElement('pre');
result.id = 'layout';
result.textContent = problems.join(', ') || 'fine';
document.body.append(result);
</script>)";
  std::string page = board.body;
  page.insert(page.rfind("</body>"), measure);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("board-layout-" + std::to_string(getpid()) + "-" +
                                        std::to_string(static_cast<int>(GetParam())));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "board.html";
  std::ofstream(file, std::ios::binary) << page;
  for (int width : {1000, 400}) {
    const std::string dom = RenderedDom(chromium, file, width);
    std::smatch layout;
    ASSERT_TRUE(std::regex_search(dom, layout, std::regex("<pre id=\"layout\">([^<]*)</pre>"))) << dom;
    EXPECT_EQ(layout[1].str(), "fine") << width << " pixels wide";
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Stores, WebSitesTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                           return info.param == StoreKind::kSqlite ? "Sqlite" : "Postgres";
                         });

TEST(FormFields, DecodePercentAndPlusAndRefuseBrokenInput) {
  std::optional<FormFields> fields = ParseFormFields("a=1&b=%82%cd+x&&c&a=2&%3D=%26");
  ASSERT_TRUE(fields);
  EXPECT_EQ(FieldOr(*fields, "a"), "1");
  EXPECT_EQ(FieldOr(*fields, "b"), "\x82\xcd x");
  EXPECT_EQ(FieldOr(*fields, "c", "none"), "");
  EXPECT_EQ(FieldOr(*fields, "="), "&");
  for (const char* broken : {"a=%", "a=%4", "a=%G0"}) EXPECT_FALSE(ParseFormFields(broken)) << broken;
  std::string many;
  for (std::size_t i = 0; i <= kMaxFormFields; ++i) many += "f" + std::to_string(i) + "=1&";
  EXPECT_FALSE(ParseFormFields(many));
  EXPECT_EQ(HtmlText("\x82\xcd<\"'&>"), "は&lt;&quot;&#39;&amp;&gt;");
  EXPECT_EQ(HtmlText("\x82\xcd<\xff"), "??&lt;?");  // not CP932: bytes shown as "?"
}

TEST(FormTokens, OnlyTheSameFormForTheSameSubjectWithinTwoHours) {
  const std::string key = FormTokens::NewKey();
  FormTokens tokens(key);
  const long long now = 1'800'000'000;
  const std::string token = tokens.Make("buy", "2", now);
  EXPECT_TRUE(tokens.Check(token, "buy", "2", now + 60));
  EXPECT_FALSE(tokens.Check(token, "buy", "3", now));
  EXPECT_FALSE(tokens.Check(token, "post", "2", now));
  EXPECT_FALSE(tokens.Check(token, "buy", "2", now + 2 * 60 * 60 + 1));
  EXPECT_FALSE(tokens.Check(token, "buy", "2", now - 1));
  EXPECT_FALSE(tokens.Check(std::to_string(now + 1) + token.substr(token.find('-')), "buy", "2", now + 1));
  EXPECT_FALSE(FormTokens(FormTokens::NewKey()).Check(token, "buy", "2", now));
  EXPECT_TRUE(FormTokens(key).Check(token, "buy", "2", now));  // another process on the same store
  EXPECT_EQ(tokens.ValidUntil(token, "buy", "2", now + 60), now + 2 * 60 * 60);
  EXPECT_NE(tokens.Make("buy", "2", now), token);  // two tabs opened in the same second
}

}  // namespace
}  // namespace posyvaled
