// The scene in the real main window at the screen's scale factor. CTest runs
// these tests twice: on an ordinary screen and with GDK_SCALE=2, where every
// scene pixel is a 2 x 2 block of screen pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/startup.h"
#include "client/platform/clock.h"
#include "client/resources/chat_log_dialog.h"
#include "client/session/program.h"
#include "client/sidewindows/chat_log.h"
#include "client/world/screenshot.h"
#include "client/world/surfaces.h"
#include "tests/support/desktop.h"
#include "tests/support/modal_script.h"
#include "tests/support/test_files.h"

namespace {

// The factor the desktop was started with.
int ExpectedScale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale ? std::atoi(scale) : 1;
}

void ServeEvents(int ms) {
  const std::uint32_t until = platform::TickCount() + static_cast<std::uint32_t>(ms);
  platform::RunMessageLoop([until] {
    if (platform::TickCount() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });
}

class SceneOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMainWindow(), 1);
    SceneScale = platform::GetSceneScale(MainWindow);
    ServeEvents(300);
    window_ = testsupport::FindWindow("Posyvale Client Program", 5000);
    ASSERT_FALSE(window_.empty());
  }
  void TearDown() override {
    platform::DestroyWindow(MainWindow);
    MainWindow = nullptr;
    BackBuffer = Surface{};
    SceneScale = 1;
  }

  std::string window_;
};

TEST_F(SceneOnScreen, TheFrameIsShownPixelForPixelAtTheScreensScale) {
  EXPECT_EQ(SceneScale, ExpectedScale());
  const int width = kSceneWidth * SceneScale;
  const int height = kSceneHeight * SceneScale;
  BackBuffer = Surface{};
  BackBuffer.width = width;
  BackBuffer.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) BackBuffer.pixels.push_back((x * 2654435761u ^ y * 40503u) & 0xFFFFFF);
  }
  PresentBackBuffer();
  ServeEvents(300);
  const std::vector<std::uint32_t> shown = testsupport::CaptureWindow(window_, width, height);
  ASSERT_EQ(shown.size(), BackBuffer.pixels.size());
  int differing = 0;
  // The buttons under the scene reach up into its last row.
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 479 * SceneScale; ++i) {
    differing += shown[i] != BackBuffer.pixels[i];
  }
  EXPECT_EQ(differing, 0) << "the frame is blurred or enlarged again";

  // In the last row the frame shows beside the buttons and the buttons stay
  // drawn over it: the send button from x 490, the mode button from 547.
  int beside = 0;
  int under_button = 0;
  for (std::size_t i = static_cast<std::size_t>(width) * 479 * SceneScale; i < shown.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(width)) / SceneScale;
    if (x < 490) beside += shown[i] != BackBuffer.pixels[i];
    if ((x >= 500 && x < 530) || (x >= 560 && x < 610)) under_button += shown[i] == BackBuffer.pixels[i];
  }
  EXPECT_EQ(beside, 0);
  EXPECT_EQ(under_button, 0) << "the frame was put over the buttons";
}

// The pixels of a PNG file as 0x00RRGGBB, row by row; empty when it cannot
// be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int* width, int* height) {
  std::vector<std::uint32_t> pixels;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!picture) return pixels;
  *width = gdk_pixbuf_get_width(picture);
  *height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* bytes = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const guchar* pixel = bytes + y * stride + x * channels;
      pixels.push_back(static_cast<std::uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]));
    }
  }
  g_object_unref(picture);
  return pixels;
}

TEST_F(SceneOnScreen, F12SavesTheSceneAsShownAndTheChatLogSaysWhere) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/posyvale-screenshot-XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  InstallDir = folder.string() + "/";  // the self-contained layout
  CreateChatLogWindow(nullptr);  // lives on, as in the program
  const int width = kSceneWidth * SceneScale;
  const int height = kSceneHeight * SceneScale;
  BackBuffer = Surface{};
  BackBuffer.width = width;
  BackBuffer.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) BackBuffer.pixels.push_back((x * 40503u ^ y * 2654435761u) & 0xFFFFFF);
  }
  PresentBackBuffer();
  ServeEvents(200);

  testsupport::RunShell("xdotool windowfocus --sync " + window_ + " key F12");
  const std::uint32_t until = platform::TickCount() + 500;
  platform::RunMessageLoop([until] {
    CheckStepKeys();
    if (platform::TickCount() >= until) platform::PostQuitMessage(0);
    return platform::IdleWait{5};
  });

  std::vector<fs::path> saved;
  if (fs::exists(folder / "screenshots")) {
    for (const auto& entry : fs::directory_iterator(folder / "screenshots")) saved.push_back(entry.path());
  }
  ASSERT_EQ(saved.size(), 1u) << "one press, one file";
  int png_width = 0, png_height = 0;
  const std::vector<std::uint32_t> png = ReadPng(saved[0].string(), &png_width, &png_height);
  EXPECT_EQ(png_width, width);
  EXPECT_EQ(png_height, height);
  const std::vector<std::uint32_t> shown = testsupport::CaptureWindow(window_, width, height);
  ASSERT_EQ(png.size(), shown.size());
  int differing = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 479 * SceneScale; ++i) differing += png[i] != shown[i];
  EXPECT_EQ(differing, 0) << "the file holds other pixels than the screen";

  const std::string log = platform::GetDlgItemText(GetChatLogWindow(), resources::kChatLogBox, 100000);
  EXPECT_TRUE(log.ends_with("スクリーンショットを保存しました: " + saved[0].string() + "\r\n")) << log;
  fs::remove_all(folder);
}

TEST_F(SceneOnScreen, FramesShownBackToBackEndWithTheLastOne) {
  const int width = kSceneWidth * SceneScale;
  const int height = kSceneHeight * SceneScale;
  for (std::uint32_t colour : {0x102030u, 0x405060u, 0x708090u}) {
    BackBuffer = Surface{};
    BackBuffer.width = width;
    BackBuffer.height = height;
    BackBuffer.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    PresentBackBuffer();
  }
  ServeEvents(300);
  const std::vector<std::uint32_t> shown = testsupport::CaptureWindow(window_, width, height);
  ASSERT_EQ(shown.size(), BackBuffer.pixels.size());
  int differing = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 479 * SceneScale; ++i) differing += shown[i] != 0x708090u;
  EXPECT_EQ(differing, 0);
}

// Frames that change a few bands of rows, the way walking characters do. A
// band changed two frames ago and changed back now must reach the screen
// too, although the frame before did not touch it.
TEST_F(SceneOnScreen, FramesChangingSomeRowsEndWithTheLastOne) {
  struct Band {
    int first_row;
    int rows;
    std::uint32_t colour;
  };
  const Band bands[] = {{100, 50, 0x405060u}, {300, 20, 0x708090u}, {100, 50, 0x102030u}, {0, 1, 0xA0B0C0u}};
  const int width = kSceneWidth * SceneScale;
  const int height = kSceneHeight * SceneScale;
  BackBuffer = Surface{};
  BackBuffer.width = width;
  BackBuffer.height = height;
  BackBuffer.pixels.assign(static_cast<std::size_t>(width) * height, 0x102030u);
  PresentBackBuffer();
  for (const Band& band : bands) {
    ServeEvents(50);
    const auto begin = BackBuffer.pixels.begin() + static_cast<std::ptrdiff_t>(band.first_row) * SceneScale * width;
    std::fill(begin, begin + static_cast<std::ptrdiff_t>(band.rows) * SceneScale * width, band.colour);
    PresentBackBuffer();
  }
  ServeEvents(300);
  const std::vector<std::uint32_t> shown = testsupport::CaptureWindow(window_, width, height);
  ASSERT_EQ(shown.size(), BackBuffer.pixels.size());
  int differing = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 479 * SceneScale; ++i) {
    differing += shown[i] != BackBuffer.pixels[i];
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(SceneOnScreen, AClickArrivesInScenePixels) {
  testsupport::ModalScript script;
  // Scene pixel (600, 10) lies in the version information's zone, scene
  // pixel (600, 60) does not; the screen pixels are the middle of each.
  for (int scene_y : {60, 10}) {
    const int x = 600 * SceneScale + SceneScale / 2;
    const int y = scene_y * SceneScale + SceneScale / 2;
    testsupport::RunShell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
                          std::to_string(y) + " click 1");
    ServeEvents(300);
  }
  const auto boxes = script.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "バージョン情報");
}

}  // namespace
