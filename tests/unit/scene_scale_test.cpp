// The scene on a high-resolution screen: at a whole scale factor every scene
// pixel becomes a block of screen pixels holding what scale 1 draws there,
// and only the text is drawn finer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "client/platform/clock.h"
#include "client/world/frame.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

namespace {

constexpr std::uint32_t kMagenta = 0xFF00FF;

std::uint32_t current_tick = 0;
std::uint32_t TestTick() { return current_tick; }

// A picture whose every pixel differs from its neighbours, so a pixel taken
// from the wrong place shows; its top-left pixel is the transparent key.
std::unique_ptr<Surface> PatternPicture(int width, int height, std::uint32_t seed) {
  auto picture = std::make_unique<Surface>();
  picture->width = width;
  picture->height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture->pixels.push_back(((x * 37 + y * 101 + seed) * 2654435761u) & 0xFFFFFF);
  }
  picture->pixels[0] = kMagenta;
  picture->has_color_key = true;
  picture->color_key = kMagenta;
  return picture;
}

class SceneScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < kCharacterPictureSlots; ++n) CharacterPictures[n] = PatternPicture(32, 32, n);
    MapPicture = PatternPicture(320, 240, 99);  // stretched over the scene
    LoadedMapNumber = MapNumber = 0;
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    AvatarTable.appearance[0] = 3;
    AvatarTable.rect[0] = {100, 120, 130, 150};
    AvatarTable.appearance[1] = 4;
    AvatarTable.rect[1] = {-10, 470, 20, 500};  // partly outside the scene
    OwnAvatar = {};
    OwnAvatar.appearance = 5;
    OwnAvatar.rect = {300, 200, 332, 232};
    TickerX = 15;
    current_tick = 100000;
    platform::SetTickSource(TestTick);
  }
  void TearDown() override {
    platform::SetTickSource(nullptr);
    SceneScale = 1;
    BackBuffer = Surface{};
    for (auto& picture : CharacterPictures) picture.reset();
    MapPicture.reset();
  }

  // The back buffer composed at a scale, as the main loop composes it.
  static std::vector<std::uint32_t> Compose(int scale, const char* ticker) {
    SceneScale = scale;
    BackBuffer = Surface{};
    BackBuffer.width = kSceneWidth * scale;
    BackBuffer.height = kSceneHeight * scale;
    BackBuffer.pixels.assign(static_cast<std::size_t>(BackBuffer.width) * BackBuffer.height, 0);
    ComposeFrame(OwnAvatar.rect, ticker);
    return BackBuffer.pixels;
  }
};

TEST_F(SceneScaleTest, EveryScenePixelBecomesABlockOfWhatScaleOneDraws) {
  const std::vector<std::uint32_t> one = Compose(1, "");
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    const std::vector<std::uint32_t> big = Compose(scale, "");
    const int width = kSceneWidth * scale;
    int differing = 0;
    for (int y = 0; y < kSceneHeight * scale; ++y) {
      for (int x = 0; x < width; ++x) {
        differing += big[static_cast<std::size_t>(y) * width + x] != one[static_cast<std::size_t>(y / scale) * kSceneWidth + x / scale];
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(SceneScaleTest, TextIsDrawnAtTheScreensResolution) {
  AvatarTable.balloon_expiry[0] = current_tick + 1000;
  std::strcpy(AvatarTable.balloon_text[0], "hello こんにちは");
  const std::vector<std::uint32_t> one = Compose(1, "ticker line");
  const std::vector<std::uint32_t> big = Compose(2, "ticker line");
  // Outside the balloon band and the ticker line the picture is scale 1's
  // enlarged; inside, the glyphs have edges that do not follow 2 x 2 blocks.
  const SceneRect balloon = {40, 96, 280, 118};  // 16 bytes from x 52, y 100
  const SceneRect ticker = {10, 456, 200, 480};
  auto inside = [](const SceneRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  int differing_outside = 0;
  int split_blocks = 0;
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      const std::uint32_t* block = &big[static_cast<std::size_t>(2 * y) * 2 * kSceneWidth + 2 * x];
      const std::uint32_t corners[4] = {block[0], block[1], block[2 * kSceneWidth], block[2 * kSceneWidth + 1]};
      if (inside(balloon, x, y) || inside(ticker, x, y)) {
        split_blocks += corners[0] != corners[1] || corners[0] != corners[2] || corners[0] != corners[3];
        continue;
      }
      for (std::uint32_t pixel : corners) differing_outside += pixel != one[static_cast<std::size_t>(y) * kSceneWidth + x];
    }
  }
  EXPECT_EQ(differing_outside, 0);
  EXPECT_GT(split_blocks, 50) << "the text is the scale-1 text enlarged";
}

}  // namespace
