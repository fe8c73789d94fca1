// The client and the page viewer against the reference server's own web
// site: a click on the item shop opens the real page viewer, whose web view
// shows the shop page the server built for the logged-in user.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/desktop.h"
#include "tests/support/loopback_address.h"
#include "tests/support/reference_server.h"

namespace {

using testsupport::ClientInstall;
using testsupport::FindWindow;

// The pages' header bar, red 0x2f, green 0x6f, blue 0xb3.
constexpr std::uint32_t kHeaderColour = 0x2f6fb3;

// Pixels of the page header in the top part of the window, waiting up to
// timeout_ms for the page to load.
int HeaderPixels(const std::string& window, int timeout_ms) {
  const long long deadline = testsupport::NowMs() + timeout_ms;
  int count = 0;
  do {
    count = 0;
    for (std::uint32_t pixel : testsupport::CaptureWindow(window, 400, 100)) count += pixel == kHeaderColour;
    if (count > 0) break;
    usleep(200 * 1000);
  } while (testsupport::NowMs() < deadline);
  return count;
}

TEST(ServiceSiteTest, TheItemShopZoneShowsTheShopPageInThePageViewer) {
  const std::string address = testsupport::LoopbackAddress(44);
  testsupport::ReferenceServer server(44, 16,
                                     {"--http", address + ":8000", "--community-http", address + ":8080",
                                      "--pictures", POSYVALE_STAGE_DIR});
  server.AddAccount("hana", "s3cret", "Hana", 3, 100, 200, 0);
  ClientInstall install;
  install.RememberLogin("hana", "s3cret");
  install.Start(server.Address(), server.ServiceSite());

  const std::string dialog = FindWindow("☆彡 ログイン", 20000);
  ASSERT_FALSE(dialog.empty()) << "the login dialog did not appear";
  testsupport::SendKeys(dialog, "Return");
  ASSERT_TRUE(testsupport::WaitGone("☆彡 ログイン", 10000)) << "the login was not accepted";
  const std::string main_window = FindWindow("Posyvale Client Program  Ver 1.6", 1000);
  ASSERT_FALSE(main_window.empty());
  // The news page after the login comes from the site too.
  const std::string news = FindWindow("★★★　お知らせ　★★★", 10000);
  ASSERT_FALSE(news.empty());
  EXPECT_GT(HeaderPixels(news, 20000), 1000) << "the news page was not shown";
  install.CloseViewers();

  // The item shop zone reacts to clicks 32 pixels above its rectangle.
  testsupport::ClickAt(main_window, 127, 420);
  const std::string shop = FindWindow("アイテムＳｈｏｐ", 10000);
  ASSERT_FALSE(shop.empty()) << "the item shop did not open";
  EXPECT_GT(HeaderPixels(shop, 20000), 1000) << "the shop page was not shown";
  const std::string log = server.ServerLog();
  EXPECT_NE(log.find("GET /ItemShop/item.php 200"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the password was logged";
}

}  // namespace
