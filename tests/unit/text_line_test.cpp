// A text line rendered once and drawn by copying gives the same pixels as
// drawing the text directly, wherever it lands, clipped edges included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/platform/font.h"

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 40;

// A background that differs from pixel to pixel, so a blend over the wrong
// pixel shows.
std::vector<std::uint32_t> Pattern() {
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  return pixels;
}

TEST(TextLine, DrawsWhatDrawTextDraws) {
  platform::Font* font = platform::OpenFont("Comic Sans MS", 14);
  ASSERT_NE(font, nullptr);
  const platform::TextStyle style = {font, 0x141414, true, 0xFFFFAA};
  struct Place {
    int x, y;
  };
  // Inside, and cut off at each edge of the buffer.
  const Place places[] = {{10, 10}, {-7, 12}, {60, -5}, {80, 30}, {-200, 0}};
  // Glyphs that reach beyond their cells (j, f, slashes), CP932 kana and a
  // lone lead byte at the end.
  const std::string texts[] = {"fjord /// jj", "\x82\xa0\x82\xa2 abc", "end\x82"};
  for (const std::string& text : texts) {
    const platform::TextLine line = platform::RenderTextLine(style, text);
    EXPECT_EQ(line.width, platform::MeasureText(*font, text));
    for (const Place& place : places) {
      SCOPED_TRACE(testing::Message() << text << " at " << place.x << "," << place.y);
      std::vector<std::uint32_t> direct = Pattern();
      std::vector<std::uint32_t> copied = Pattern();
      platform::DrawText({direct.data(), kWidth, kHeight, kWidth}, style, place.x, place.y, text);
      platform::DrawTextLine({copied.data(), kWidth, kHeight, kWidth}, line, place.x, place.y);
      EXPECT_EQ(direct, copied);
      if (place.x == 10) {
        EXPECT_NE(direct, Pattern()) << "the text is drawn";
      }
    }
  }
}

}  // namespace
