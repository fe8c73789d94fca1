// Composition of the scene: draw order, which characters are drawn, speech
// balloons, the ticker line and the reloading of map pictures, observed on
// the pixels of the back buffer.
#include "client/world/frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client/platform/clock.h"
#include "client/platform/font.h"
#include "client/session/program.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

namespace {

// Colour of the ground where no map picture is loaded: the tests without a map file expect it
// wherever no character or balloon is drawn.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Fill colour of a balloon's line cells; pixels of glyph ink differ from it.
constexpr std::uint32_t kBalloon = 0xFFFFAA;
constexpr std::uint32_t kMagenta = 0xFF00FF;

// Read by the tick source installed in SetUp, so each test sets the time the frame code sees by
// assigning this value.
std::uint32_t current_tick = 0;
std::uint32_t TestTick() { return current_tick; }

// The colour of each character picture used by the tests.
std::uint32_t PictureColour(int appearance) { return static_cast<std::uint32_t>(appearance * 7 + 16) << 16 | 0x40; }

// A 32 x 32 picture: the drawn 31 x 31 area in one colour, keyed on magenta
// like an installed picture whose top-left pixel is magenta.
std::unique_ptr<Surface> SolidPicture(std::uint32_t colour) {
  // The whole 32 x 32 area is filled with the one colour and holds no magenta, so the colour key
  // never hides a pixel of it.
  auto picture = std::make_unique<Surface>();
  picture->width = 32;
  picture->height = 32;
  picture->pixels.assign(32 * 32, colour);
  picture->has_color_key = true;
  picture->color_key = kMagenta;
  return picture;
}

// Writes a 24-bit bottom-up BMP of one colour.
void WriteBmp(const std::string& path, int width, int height, std::uint32_t colour) {
  // Each BMP row is padded to a multiple of 4 bytes: width 4 gives 12 bytes, width 2 gives 6
  // rounded up to 8.
  const int row_bytes = (width * 3 + 3) & ~3;
  const int image_bytes = row_bytes * height;
  // The 54 header bytes are the 14-byte file header and the 40-byte info header; the rest stays
  // zero except for the fields set below.
  std::vector<unsigned char> file(54 + image_bytes, 0);
  auto put32 = [&](int at, std::uint32_t value) {
    // BMP header fields are little-endian, so the low byte of the value goes first.
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // A positive height marks the rows as stored bottom-up; with one colour the row order makes no
  // difference.
  put32(22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  put32(34, static_cast<std::uint32_t>(image_bytes));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = &file[54 + y * row_bytes + x * 3];
      // Pixels are stored blue, green, red, so the low byte of the 0xRRGGBB colour goes first.
      pixel[0] = static_cast<unsigned char>(colour);
      pixel[1] = static_cast<unsigned char>(colour >> 8);
      pixel[2] = static_cast<unsigned char>(colour >> 16);
    }
  }
  // Binary mode keeps the bytes exactly as built.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

// The back buffer is row-major with a stride of kSceneWidth; the row is widened to size_t before
// the multiply.
std::uint32_t PixelAt(int x, int y) { return BackBuffer.pixels[static_cast<std::size_t>(y) * kSceneWidth + x]; }

// True only if every pixel of the back buffer equals the colour, so any drawing over a filled
// marker makes it false.
bool OnlyColour(std::uint32_t colour) {
  for (std::uint32_t pixel : BackBuffer.pixels) {
    if (pixel != colour) return false;
  }
  return true;
}

class FrameTest : public ::testing::Test {
 protected:
  // The folder is named after the process id so parallel test processes do not share map files;
  // InstallDir ends in a slash because MapPath appends the file name directly.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("frame_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    InstallDir = folder_.string() + "/";
    BackBuffer = Surface{};
    BackBuffer.width = kSceneWidth;
    BackBuffer.height = kSceneHeight;
    BackBuffer.pixels.assign(kSceneWidth * kSceneHeight, 0);
    // Each picture slot gets its own colour, so a sampled pixel tells which appearance was drawn
    // there.
    for (int n = 0; n < kCharacterPictureSlots; ++n) CharacterPictures[n] = SolidPicture(PictureColour(n));
    MapPicture.reset();
    // No map counts as loaded, so the first Render tries to load the map file of MapNumber.
    LoadedMapNumber = -1;
    TickerX = 500;
    // With every rect zeroed, each slot's top is 0, which the draw test treats as a slot not in
    // use.
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    std::memset(&TickerText, 0, sizeof TickerText);
    OwnAvatar = {};
    OwnAvatar.appearance = 20;
    OwnAvatar.rect = {600, 440, 632, 472};
    MapNumber = 0;
    current_tick = 100000;
    platform::SetTickSource(TestTick);
    // Without this the first Render could be skipped as unchanged; later tests show that a frame
    // equal to the last drawn one is not drawn again.
    ForgetDrawnFrame();
  }

  void TearDown() override {
    platform::SetTickSource(nullptr);
    for (auto& picture : CharacterPictures) picture.reset();
    MapPicture.reset();
    std::filesystem::remove_all(folder_);
  }

  // Other characters are 30 pixels square, while the own rect set in SetUp is 32; a top of 0
  // leaves the slot undrawn.
  static void PlaceSlot(int slot, int appearance, int map, int x, int y) {
    AvatarTable.appearance[slot] = appearance;
    AvatarTable.map[slot] = map;
    AvatarTable.rect[slot] = {x, y, x + 30, y + 30};
  }

  static void Render() {
    const SceneRect& own = OwnAvatar.rect;
    RenderFrame(own.left, own.top, own.right, own.bottom);
  }

  std::string MapPath(int map) const { return InstallDir + "map" + std::to_string(map) + ".bmp"; }

  std::filesystem::path folder_;
};

TEST_F(FrameTest, LaterSlotsCoverEarlierOnesAndTheOwnCharacterCoversAll) {
  struct Case {
    int low_slot_appearance, high_slot_appearance;
  };
  // Swapping the appearances checks that the covering follows the slot order and not the
  // appearance number.
  for (const Case& c : {Case{1, 2}, Case{2, 1}}) {
    SCOPED_TRACE(c.low_slot_appearance);
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    PlaceSlot(3, c.low_slot_appearance, 0, 100, 100);
    PlaceSlot(7, c.high_slot_appearance, 0, 115, 115);
    // Slot 3 spans 100 to 130 and slot 7 spans 115 to 145, so x 105 lies only in slot 3, 120 in
    // both, and 127 also in the own rect from 125.
    OwnAvatar.rect = {125, 125, 157, 157};
    Render();
    EXPECT_EQ(PixelAt(105, 105), PictureColour(c.low_slot_appearance));
    EXPECT_EQ(PixelAt(120, 120), PictureColour(c.high_slot_appearance));  // both slots overlap here
    EXPECT_EQ(PixelAt(127, 127), PictureColour(OwnAvatar.appearance));   // all three overlap here
  }
}

TEST_F(FrameTest, OnlySlotsInUseOnTheOwnMapAreDrawn) {
  struct Case {
    int top, map;
    bool drawn;
  };
  MapNumber = 2;
  // The third case has the right map but a top of 0, which marks the slot as not in use.
  for (const Case& c : {Case{50, 2, true}, Case{50, 3, false}, Case{0, 2, false}}) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " map " << c.map);
    PlaceSlot(0, 5, c.map, 100, c.top);
    Render();
    EXPECT_EQ(PixelAt(110, c.top + 10) == PictureColour(5), c.drawn);
    // With no map file the ground stays white, so an undrawn slot leaves white at the sampled
    // pixel.
    EXPECT_EQ(PixelAt(110, c.top + 10) == kWhite, !c.drawn);
  }
}

TEST_F(FrameTest, BalloonShowsUntilItsExpiryTickAndThePictureStays) {
  struct Case {
    std::uint32_t tick;
    bool shown;
  };
  const std::uint32_t set_at = 100000;
  PlaceSlot(0, 4, 0, 300, 200);
  // Four spaces draw no ink, so the sampled pixel inside the balloon shows plain balloon colour.
  std::strcpy(AvatarTable.balloon_text[0], "    ");
  AvatarTable.balloon_expiry[0] = set_at + kBalloonLifetimeMs;
  // The expiry tick is exclusive: shown at 5999 ms after setting, gone at 6000, which relies on
  // kBalloonLifetimeMs being 6000.
  for (const Case& c : {Case{set_at, true}, Case{set_at + 5999, true}, Case{set_at + 6000, false}}) {
    SCOPED_TRACE(c.tick);
    current_tick = c.tick;
    Render();
    // A four-byte line starts 12 pixels left of the character and 20 above it, so (290, 185) lies
    // inside its cell.
    EXPECT_EQ(PixelAt(300 - 12 + 2, 200 - 20 + 5) == kBalloon, c.shown);
    EXPECT_EQ(PixelAt(310, 210), PictureColour(4));
  }
}

// The main loop sleeps until the next expiry: a balloon on another map or
// one already gone must not wake it, and none may be slept through.
TEST_F(FrameTest, TheNextExpiryIsTheSoonestOfTheShownBalloonsAndTheTickerText) {
  const std::uint32_t now = current_tick;
  // -1 means no expiry to wake for.
  EXPECT_EQ(MillisecondsToNextExpiry(now), -1) << "nothing shown expires";

  PlaceSlot(0, 4, 1, 300, 200);  // another map
  std::strcpy(AvatarTable.balloon_text[0], "far");
  AvatarTable.balloon_expiry[0] = now + 100;
  PlaceSlot(1, 4, 0, 100, 200);
  std::strcpy(AvatarTable.balloon_text[1], "gone");
  AvatarTable.balloon_expiry[1] = now - 1;
  // Slot 0 is on map 1 while MapNumber is 0, and slot 1 expired a tick ago, so neither counts.
  EXPECT_EQ(MillisecondsToNextExpiry(now), -1);

  PlaceSlot(2, 4, 0, 200, 200);
  std::strcpy(AvatarTable.balloon_text[2], "near");
  AvatarTable.balloon_expiry[2] = now + 6000;
  EXPECT_EQ(MillisecondsToNextExpiry(now), 6000);
  std::strcpy(OwnAvatar.balloon_text, "own");
  OwnAvatar.balloon_expiry = now + 2000;
  EXPECT_EQ(MillisecondsToNextExpiry(now), 2000);
  std::strcpy(TickerText.text, "news");
  TickerText.expiry = now + 500;
  // The ticker counts until its tick has passed, so it expires 501 ms after now, one more than its
  // expiry value.
  EXPECT_EQ(MillisecondsToNextExpiry(now), 501) << "the ticker text is read until its expiry tick has passed";
  current_tick = now + 501;
  EXPECT_STREQ(ReadTickerText(), "");
}

TEST_F(FrameTest, BalloonLinesStartWhereTheTextLengthPutsThem) {
  struct Line {
    int dx, dy;  // cell origin relative to the character's left and top
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Line> lines;
  };
  const std::string wide_space = "\x81\x40";  // a double-byte character: its first byte is a lead byte
  const Case cases[] = {
      {"40 bytes", std::string(40, ' '), {{-120, -20}}},
      {"41 bytes", std::string(41, ' '), {{-120, -35}, {-12, -20}}},
      {"50 bytes, no lead byte at 38", std::string(50, ' '), {{-120, -35}, {-39, -20}}},
      {"50 bytes, lead byte at 38", std::string(38, ' ') + wide_space + std::string(10, ' '), {{-120, -35}, {-36, -20}}},
      {"10 bytes", std::string(10, ' '), {{-30, -20}}},
  };
  const int left = 300, top = 200;
  // The cell height comes from the balloon font itself, so the checks below follow whatever line
  // height the font reports.
  const int cell_height = platform::FontLineHeight(*CreateBalloonFont("Comic Sans MS", 14, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is copied with strcpy, which would stop at an embedded NUL, so the case must not
    // hold one.
    ASSERT_EQ(c.text.size(), std::strlen(c.text.c_str()));
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    PlaceSlot(0, 4, 0, left, top);
    std::strcpy(AvatarTable.balloon_text[0], c.text.c_str());
    AvatarTable.balloon_expiry[0] = current_tick + 1;
    Render();
    // Per the cases, a one-line balloon starts 3 pixels left per byte (10 bytes at -30, 40 at
    // -120); over 40 bytes a second line is added 15 pixels higher, and a lead byte at 38 moves
    // the second line's start from -39 to -36.
    for (const Line& line : c.lines) {
      const int x = left + line.dx, y = top + line.dy;
      SCOPED_TRACE(testing::Message() << "line at " << x << "," << y);
      EXPECT_EQ(PixelAt(x, y), kBalloon);
      // The cell must begin exactly at (x, y) and span cell_height rows: the pixel left of it, the
      // one above and the one below must not be balloon colour.
      EXPECT_EQ(PixelAt(x, y + cell_height - 1), kBalloon);
      EXPECT_NE(PixelAt(x - 1, y + cell_height / 2), kBalloon);
      EXPECT_NE(PixelAt(x + 1, y - 1), kBalloon);
      EXPECT_NE(PixelAt(x + 1, y + cell_height), kBalloon);
    }
    if (c.lines.size() == 1) {
      // For one line, no pixel anywhere on the row where a first line would lie may be balloon
      // colour.
      for (int x = 0; x < kSceneWidth; ++x) ASSERT_NE(PixelAt(x, top - 28), kBalloon) << "no first line";
    }
  }
}

TEST_F(FrameTest, JapaneseBalloonTextIsDrawnWithRealGlyphs) {
  // Pixels of the balloon cells that are neither balloon colour nor ground:
  // the glyph's ink.
  auto ink_of = [&](const char* text) {
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    PlaceSlot(0, 4, 0, 300, 200);
    std::strcpy(AvatarTable.balloon_text[0], text);
    AvatarTable.balloon_expiry[0] = current_tick + 1;
    Render();
    std::vector<bool> ink;
    // The window covers the first cell of a two-byte, one-character text drawn for a character at
    // (300, 200).
    for (int y = 180; y < 194; ++y) {
      for (int x = 294; x < 310; ++x) ink.push_back(PixelAt(x, y) != kBalloon && PixelAt(x, y) != kWhite);
    }
    return ink;
  };
  const std::vector<bool> a = ink_of("あ");
  const std::vector<bool> i = ink_of("い");
  // Enough ink in each and differing patterns show that real glyphs are drawn and not one fallback
  // box for both.
  EXPECT_GT(std::count(a.begin(), a.end(), true), 15);
  EXPECT_GT(std::count(i.begin(), i.end(), true), 10);
  EXPECT_NE(a, i);
}

// Column of the leftmost ticker pixel on the dark map, -1 when none.
int LeftmostTickerColumn() {
  // The scan runs column by column across the bottom rows, so the first pixel that is not the dark
  // map colour gives the ticker's left edge.
  for (int x = 0; x < kSceneWidth; ++x) {
    for (int y = 455; y < 480; ++y) {
      if (PixelAt(x, y) != 0x004000) return x;
    }
  }
  return -1;
}

TEST_F(FrameTest, TickerSlidesInFrom499To15AndStaysThere) {
  WriteBmp(MapPath(0), 4, 3, 0x004000);
  OwnAvatar.rect = {300, 100, 332, 132};
  char ticker[] = "I";
  HandleTickerMessage(ticker);
  struct Case {
    int frames_drawn;
    std::int32_t ticker_x;
  };
  int drawn = 0;
  int first_column = -1;
  // TickerX starts at 500 and drops by one per drawn frame until it reaches 15: 500 - 485 = 15,
  // after which it stays.
  for (const Case& c : {Case{1, 499}, Case{484, 16}, Case{485, 15}, Case{600, 15}}) {
    SCOPED_TRACE(c.frames_drawn);
    while (drawn < c.frames_drawn) {
      Render();
      ++drawn;
    }
    EXPECT_EQ(TickerX, c.ticker_x);
    const int column = LeftmostTickerColumn();
    ASSERT_GE(column, 0) << "ticker text is drawn";
    if (c.frames_drawn == 1) first_column = column;
    // The drawn text moves by exactly as many columns as TickerX changed since the first frame.
    EXPECT_EQ(column - first_column, c.ticker_x - 499);
  }
  // A ticker text that arrives later starts at 15 too.
  current_tick += kTickerLifetimeMs + 1;
  Render();
  EXPECT_EQ(LeftmostTickerColumn(), -1) << "the old text has expired";
  char later[] = "I";
  HandleTickerMessage(later);
  Render();
  // TickerX is not reset when the text expires, so the new text appears at once at 15 instead of
  // sliding in from 499.
  EXPECT_EQ(TickerX, 15);
  EXPECT_EQ(LeftmostTickerColumn() - first_column, 15 - 499);
}

TEST_F(FrameTest, MissingMapFileKeepsTheOldMapAndIsTriedAgain) {
  WriteBmp(MapPath(0), 4, 3, 0x204020);
  Render();
  EXPECT_EQ(LoadedMapNumber, 0);
  EXPECT_EQ(PixelAt(5, 5), 0x204020u);

  MapNumber = 1;
  PlaceSlot(0, 6, 1, 50, 50);
  Render();
  // Map 1 has no file yet, so the loaded map and its picture stay those of map 0 while the
  // characters of map 1 are drawn over them.
  EXPECT_EQ(LoadedMapNumber, 0);
  EXPECT_EQ(PixelAt(5, 5), 0x204020u) << "the old map stays under the new map's characters";
  EXPECT_EQ(PixelAt(55, 55), PictureColour(6));

  WriteBmp(MapPath(1), 2, 2, 0x102030);
  // The load is tried again on each frame, so the file written just before is picked up here.
  Render();
  EXPECT_EQ(LoadedMapNumber, 1);
  EXPECT_EQ(PixelAt(5, 5), 0x102030u);
}

TEST_F(FrameTest, BrokenMapFileEndsTheFrameBeforeAnythingIsDrawn) {
  WriteBmp(MapPath(0), 4, 3, 0x204020);
  Render();
  ASSERT_EQ(LoadedMapNumber, 0);
  const std::vector<std::uint32_t> shown = BackBuffer.pixels;

  std::ofstream(MapPath(2)) << "not a picture";
  MapNumber = 2;
  PlaceSlot(0, 6, 2, 50, 50);
  char ticker[] = "I";
  HandleTickerMessage(ticker);
  const std::int32_t ticker_x = TickerX;
  // Two attempts show the failure repeats on each Render without leaving the map picture loaded,
  // drawing anything or moving the ticker.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Render();
    EXPECT_EQ(LoadedMapNumber, 0);
    EXPECT_FALSE(MapPicture);
    EXPECT_EQ(BackBuffer.pixels, shown) << "the back buffer keeps the frame last shown";
    EXPECT_EQ(TickerX, ticker_x);
  }

  WriteBmp(MapPath(2), 4, 3, 0x302010);
  Render();
  EXPECT_EQ(LoadedMapNumber, 2);
  EXPECT_EQ(PixelAt(5, 5), 0x302010u);
  EXPECT_EQ(PixelAt(55, 55), PictureColour(6));
}

TEST_F(FrameTest, AnUnchangedSceneIsNotDrawnAgain) {
  WriteBmp(MapPath(0), 4, 3, 0x204020);
  PlaceSlot(0, 4, 0, 300, 200);
  Render();
  ASSERT_EQ(PixelAt(5, 5), 0x204020u);

  // A marker in the back buffer survives a frame that draws nothing.
  std::fill(BackBuffer.pixels.begin(), BackBuffer.pixels.end(), kMagenta);
  // Time alone passes; with nothing that changes the picture the frame is skipped and the magenta
  // marker stays.
  current_tick += 1000;
  Render();
  EXPECT_TRUE(OnlyColour(kMagenta));

  // Any change of the picture draws the whole frame again.
  char move[] = "0,310,200,0";  // slot 0 holds id 0
  // The character moves 10 pixels right, so x 335 lies only in the new rect from 310 to 340.
  HandleMoveMessage(move);
  Render();
  EXPECT_EQ(PixelAt(5, 5), 0x204020u);
  EXPECT_EQ(PixelAt(335, 210), PictureColour(4));
}

TEST_F(FrameTest, AChangeBetweenStepsIsDrawnOnceTheFrameGapHasPassedAndTheTickerStays) {
  WriteBmp(MapPath(0), 4, 3, 0x204020);
  PlaceSlot(0, 4, 0, 300, 200);
  char ticker[] = "news";
  HandleTickerMessage(ticker);
  Render();
  ASSERT_EQ(TickerX, 499);
  const auto show_change = [] {
    const SceneRect& own = OwnAvatar.rect;
    return ShowChangeBetweenSteps(own.left, own.top, own.right, own.bottom);
  };
  const std::uint64_t frames = ShownFrameCount;
  // The frame just drawn was 3 ms ago.
  current_tick += 3;
  EXPECT_EQ(show_change(), 0) << "nothing changed: nothing waits";
  EXPECT_EQ(ShownFrameCount, frames);

  char move[] = "0,310,200,0";
  HandleMoveMessage(move);
  // The change waits for the rest of the frame gap: the return value is the milliseconds still to
  // wait, and nothing is drawn yet.
  EXPECT_EQ(show_change(), static_cast<int>(kFrameGapMs) - 3) << "3 ms after the last frame";
  EXPECT_EQ(ShownFrameCount, frames);
  EXPECT_NE(PixelAt(335, 210), PictureColour(4));

  current_tick += kFrameGapMs - 3;
  EXPECT_EQ(show_change(), 0);
  // Once the gap has passed the change is shown at once as one more frame.
  EXPECT_EQ(ShownFrameCount, frames + 1);
  EXPECT_EQ(PixelAt(335, 210), PictureColour(4));
  // Only Render steps the ticker, so a frame shown between steps leaves TickerX where it was.
  EXPECT_EQ(TickerX, 499) << "the ticker moves with the steps only";
}

// A digest of the back buffer: equal frames give equal digests, and a
// differing pixel changes it.
std::uint64_t FrameDigest() {
  std::uint64_t digest = 1469598103934665603u;
  // Each pixel is mixed in by xor and then a multiply, so the result depends on both the values
  // and their order.
  for (std::uint32_t pixel : BackBuffer.pixels) digest = (digest ^ pixel) * 1099511628211u;
  return digest;
}

// The same scripted session, step by step: characters arrive, move, talk
// and leave, a balloon runs out, the own character walks and changes map, a
// ticker slides in. Run drawing every frame, drawing only changed frames,
// and drawing changes also as soon as they come between steps, the frame
// shown after every step must be the same.
TEST_F(FrameTest, DrawingOnlyChangedFramesShowsWhatDrawingEveryFrameShows) {
  WriteBmp(MapPath(0), 4, 3, 0x204020);
  WriteBmp(MapPath(1), 4, 3, 0x102030);
  constexpr int kSteps = 700;
  constexpr std::uint32_t kStepMs = 17;
  enum class Drawing { EveryFrame, ChangedOnly, ChangesBetweenSteps };
  // Each run resets the same state as SetUp, so the three runs start from one scene and one clock.
  const auto run = [&](Drawing drawing) {
    std::memset(&AvatarTable, 0, sizeof AvatarTable);
    std::memset(&TickerText, 0, sizeof TickerText);
    OwnAvatar = {};
    OwnAvatar.appearance = 20;
    OwnAvatar.rect = {300, 300, 332, 332};
    MapNumber = 0;
    MapPicture.reset();
    LoadedMapNumber = -1;
    TickerX = 500;
    current_tick = 100000;
    std::fill(BackBuffer.pixels.begin(), BackBuffer.pixels.end(), 0u);
    ForgetDrawnFrame();
    std::vector<std::uint64_t> shown;
    for (int step = 0; step < kSteps; ++step) {
      // The text is copied into a string so each handler receives a writable buffer of its own.
      const auto message = [](std::string text, void (*handler)(char*)) { handler(text.data()); };
      switch (step) {
        case 5: message("7,3,100,100,0", HandleArrivalMessage); break;
        case 6: message("8,5,200,150,1", HandleArrivalMessage); break;  // another map: never seen
        case 20: message("7,120,110,0", HandleMoveMessage); break;
        case 30: message("7,hello there", HandleChatMessage); break;  // shown for 6000 ms
        case 31: message("8,not seen", HandleChatMessage); break;
        case 60: message("news of the day", HandleTickerMessage); break;
        case 200: message("7,9", HandleAppearanceMessage); break;
        case 250:
          std::strcpy(OwnAvatar.balloon_text, "a balloon of more than forty bytes, in two lines");
          OwnAvatar.balloon_expiry = current_tick + kBalloonLifetimeMs;
          break;
        case 450: message("7", HandleDepartureMessage); break;
        case 500: MapNumber = 1; break;
        case 520: message("8,210,160,1", HandleMoveMessage); break;
        default: break;
      }
      // The own character walks 5 pixels right per step for 40 steps, from x 300 to 495 at step
      // 139.
      if (step >= 100 && step < 140) OwnAvatar.rect = {300 + 5 * (step - 100), 300, 332 + 5 * (step - 100), 332};
      // Forgetting the drawn frame forces a full draw at each step, the reference the other two
      // runs are compared with.
      if (drawing == Drawing::EveryFrame) ForgetDrawnFrame();
      if (drawing == Drawing::ChangesBetweenSteps) {
        const SceneRect& own = OwnAvatar.rect;
        // Steps are 17 ms apart and each expects 0 here, so a change is always shown at once and
        // the step must not be shorter than the frame gap.
        EXPECT_EQ(ShowChangeBetweenSteps(own.left, own.top, own.right, own.bottom), 0);
      }
      Render();
      shown.push_back(FrameDigest());
      current_tick += kStepMs;
    }
    return shown;
  };
  const std::vector<std::uint64_t> every_frame = run(Drawing::EveryFrame);
  const std::vector<std::uint64_t> changed_only = run(Drawing::ChangedOnly);
  const std::uint64_t frames_before = ShownFrameCount;
  const std::vector<std::uint64_t> between_steps = run(Drawing::ChangesBetweenSteps);
  // Only the third run's frames are counted, as the difference from the count before it.
  const std::uint64_t frames_between = ShownFrameCount - frames_before;
  for (int step = 0; step < kSteps; ++step) {
    ASSERT_EQ(every_frame[step], changed_only[step]) << "frame of step " << step;
    ASSERT_EQ(every_frame[step], between_steps[step]) << "frame of step " << step;
  }
  // The changes of the script were drawn between steps too: more frames
  // than the steps that changed the picture.
  EXPECT_GT(frames_between, std::set<std::uint64_t>(changed_only.begin(), changed_only.end()).size());
  // The script changes the picture: the run saw many different frames.
  EXPECT_GT(std::set<std::uint64_t>(every_frame.begin(), every_frame.end()).size(), 100u);
}

}  // namespace
