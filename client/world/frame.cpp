#include "client/world/frame.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "client/platform/clock.h"
#include "client/platform/text.h"
#include "client/platform/ui.h"
#include "client/session/folders.h"
#include "client/session/program.h"
#include "client/world/surfaces.h"

std::int32_t LoadedMapNumber = -1;
std::int32_t TickerX = 500;
SceneRect ScreenRect = {0, 0, kSceneWidth, kSceneHeight};
std::uint64_t ShownFrameCount = 0;

namespace {

constexpr std::uint32_t kGroundColour = 0xFFFFFF;
constexpr std::uint32_t kBalloonBackground = 0xFFFFAA;  // RGB(255, 255, 170)
constexpr std::uint32_t kBalloonTextColour = 0x141414;  // RGB(20, 20, 20)
constexpr std::uint32_t kTickerColour = 0xFFFFFF;
constexpr char kBalloonFace[] = "Comic Sans MS";
constexpr int kBalloonFontHeight = 14;
constexpr int kOneLineBalloonLimit = 40;
constexpr int kTickerY = 460;
constexpr std::int32_t kTickerEndX = 15;
// The top-left 31 x 31 pixels of a character picture (right and bottom
// exclusive).
constexpr SceneRect kCharacterSource = {0, 0, 31, 31};
constexpr SceneRect kWholeScene = {0, 0, kSceneWidth, kSceneHeight};

platform::PixelBuffer BackBufferPixels() {
  return {BackBuffer.pixels.data(), BackBuffer.width, BackBuffer.height, BackBuffer.width};
}

bool CanOpenForReading(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// Loads the picture of MapNumber when another map is loaded. A missing file
// keeps the current picture and is tried again next frame. Returns false
// when the file exists but does not load: the frame then ends.
bool LoadCurrentMap() {
  if (MapNumber == LoadedMapNumber) return true;
  char path[1024];
  std::snprintf(path, sizeof path, "%smap%d.bmp", DataFolder().c_str(), static_cast<int>(MapNumber));
  if (!CanOpenForReading(path)) return true;
  MapPicture.reset();
  MapPicture = LoadPicture(path);
  if (!MapPicture) return false;
  LoadedMapNumber = MapNumber;
  return true;
}

// The ground colour with the map picture over it, as every frame begins.
// It changes only with the map picture and the back buffer's size, so it is
// composed once and copied into each frame: one copy instead of a fill and
// a keyed stretch of the whole scene.
struct SceneBackground {
  Surface pixels;
  bool composed = false;
  std::uint64_t map_id = 0;  // the map picture's id; 0 without one
};
SceneBackground Background;

void DrawBackground() {
  const std::uint64_t map_id = MapPicture ? MapPicture->id : 0;
  Surface& ground = Background.pixels;
  if (!Background.composed || Background.map_id != map_id || ground.width != BackBuffer.width ||
      ground.height != BackBuffer.height) {
    ground.width = BackBuffer.width;
    ground.height = BackBuffer.height;
    ground.pixels.resize(BackBuffer.pixels.size());
    FillSurface(ground, kGroundColour);
    if (MapPicture) {
      StretchBlit(*MapPicture, {0, 0, MapPicture->width, MapPicture->height}, ground, kWholeScene, SceneScale);
    }
    Background.composed = true;
    Background.map_id = map_id;
  }
  std::copy(ground.pixels.begin(), ground.pixels.end(), BackBuffer.pixels.begin());
}

// The rendered lines of the balloons, one set per table slot and one for the
// own character: a line is rendered when its text first shows and copied
// in every later frame.
struct BalloonLineCache {
  std::string text[2];
  platform::TextLine line[2];
};
BalloonLineCache BalloonLines[kAvatarSlots + 1];

// The cache of the character whose balloon text lies at `text`; null for a
// text held anywhere else.
BalloonLineCache* BalloonLinesOf(const char* text) {
  const std::less<const char*> before;
  const char* table = &AvatarTable.balloon_text[0][0];
  if (!before(text, table) && before(text, table + sizeof AvatarTable.balloon_text)) {
    return &BalloonLines[(text - table) / kBalloonTextSize];
  }
  return text == OwnAvatar.balloon_text ? &BalloonLines[kAvatarSlots] : nullptr;
}

// One line of balloon text: its cells are filled with the balloon colour.
// Text is drawn at the screen's resolution: at SceneScale times the scene's
// font height and positions.
void DrawBalloonLine(BalloonLineCache* cache, int index, platform::Font* font, std::string_view text, int x, int y) {
  x *= SceneScale;
  y *= SceneScale;
  const platform::TextStyle style = {font, kBalloonTextColour, true, kBalloonBackground};
  if (!cache) {
    platform::DrawText(BackBufferPixels(), style, x, y, text);
    return;
  }
  if (cache->text[index] != text) {
    cache->text[index].assign(text);
    cache->line[index] = platform::RenderTextLine(style, text);
  }
  platform::DrawTextLine(BackBufferPixels(), cache->line[index], x, y);
}

// Up to 40 bytes in one line over the character; longer texts in two lines,
// the first 37 bytes (38 when the 39th byte starts a double-byte character)
// above the rest.
void DrawBalloon(const char* text, const SceneRect& rect) {
  platform::Font* font = CreateBalloonFont(kBalloonFace, kBalloonFontHeight * SceneScale, 0);
  BalloonLineCache* cache = BalloonLinesOf(text);
  const std::string_view whole(text);
  const int length = static_cast<int>(whole.size());
  if (length <= kOneLineBalloonLimit) {
    DrawBalloonLine(cache, 0, font, whole, rect.left - 3 * length, rect.top - 20);
    return;
  }
  const int first = platform::IsCp932LeadByte(static_cast<unsigned char>(text[38])) ? 38 : 37;
  DrawBalloonLine(cache, 0, font, whole.substr(0, first), rect.left - 120, rect.top - 35);
  DrawBalloonLine(cache, 1, font, whole.substr(first), rect.left - 3 * (length - first), rect.top - 20);
}

void DrawTicker(const char* text) {
  if (text[0] == '\0') return;
  const platform::TextStyle style = {platform::DefaultUiFont(SceneScale), kTickerColour, false, 0};
  platform::DrawText(BackBufferPixels(), style, TickerX * SceneScale, kTickerY * SceneScale, text);
}

// What one character adds to the picture.
struct CharacterView {
  const Surface* picture = nullptr;
  SceneRect rect = {};
  std::array<char, kBalloonTextSize> balloon = {};  // all zero while no balloon is shown

  bool operator==(const CharacterView&) const = default;
};

// Everything the picture of a frame is made of: two frames with equal views
// are equal pixel for pixel. The pictures and the back buffer are named by
// address; they change only when the surfaces are made anew, which forgets
// the drawn frame.
struct SceneView {
  const std::uint32_t* back_buffer = nullptr;
  const Surface* map_picture = nullptr;
  std::int32_t loaded_map = -1;
  int character_count = 0;
  std::array<CharacterView, kAvatarSlots + 1> characters = {};  // in drawing order, the own one last
  std::array<char, kTickerTextSize> ticker = {};
  std::int32_t ticker_x = 0;  // only while a ticker text is shown

  bool operator==(const SceneView&) const = default;
};

template <std::size_t Size>
void CopyText(const char* text, std::array<char, Size>& to) {
  to.fill('\0');
  std::memcpy(to.data(), text, strnlen(text, Size - 1));
}

void AddCharacter(SceneView& view, const char* balloon_text, std::uint32_t balloon_expiry, const SceneRect& rect,
                  std::int32_t appearance, std::uint32_t now) {
  CharacterView& character = view.characters[static_cast<std::size_t>(view.character_count++)];
  character.picture = appearance >= 0 && appearance < kCharacterPictureSlots ? CharacterPictures[appearance].get()
                                                                            : nullptr;
  character.rect = rect;
  if (BalloonShown(balloon_expiry, now)) {
    CopyText(balloon_text, character.balloon);
  } else {
    character.balloon.fill('\0');
  }
}

bool IsDrawnSlot(int slot) { return AvatarTable.rect[slot].top != 0 && AvatarTable.map[slot] == MapNumber; }

void ViewScene(SceneView& view, const SceneRect& own, const char* ticker_text) {
  const std::uint32_t now = platform::TickCount();
  view.back_buffer = BackBuffer.pixels.data();
  view.map_picture = MapPicture.get();
  view.loaded_map = LoadedMapNumber;
  view.character_count = 0;
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    if (IsDrawnSlot(slot)) {
      AddCharacter(view, AvatarTable.balloon_text[slot], AvatarTable.balloon_expiry[slot], AvatarTable.rect[slot],
                   AvatarTable.appearance[slot], now);
    }
  }
  AddCharacter(view, OwnAvatar.balloon_text, OwnAvatar.balloon_expiry, own, OwnAvatar.appearance, now);
  for (std::size_t i = static_cast<std::size_t>(view.character_count); i < view.characters.size(); ++i) {
    view.characters[i] = {};
  }
  CopyText(ticker_text, view.ticker);
  view.ticker_x = ticker_text[0] != '\0' ? TickerX : 0;
}

// The view of the frame last shown (valid while HaveDrawnView).
SceneView DrawnView;
SceneView NextView;
// When the last frame was shown.
std::uint32_t ShownTick = 0;

// Reads the scene's view into NextView; true when its picture differs from
// the frame last shown.
bool ViewChanged(const SceneRect& own, const char* ticker_text) {
  ViewScene(NextView, own, ticker_text);
  return !HaveDrawnView || !(NextView == DrawnView);
}

void ShowNextView(const SceneRect& own, const char* ticker_text) {
  ComposeFrame(own, ticker_text);
  PresentBackBuffer();
  DrawnView = NextView;
  HaveDrawnView = true;
  ShownTick = platform::TickCount();
  ++ShownFrameCount;
}

}  // namespace

platform::Font* CreateBalloonFont(const char* face, int height, [[maybe_unused]] int escapement) {
  return platform::OpenFont(face, height);
}

void DrawCharacter(const char* balloon_text, std::uint32_t balloon_expiry, const SceneRect& rect,
                   std::int32_t appearance) {
  if (BalloonShown(balloon_expiry, platform::TickCount())) DrawBalloon(balloon_text, rect);
  if (appearance < 0 || appearance >= kCharacterPictureSlots) return;
  if (const Surface* picture = CharacterPictures[appearance].get()) {
    StretchBlit(*picture, kCharacterSource, BackBuffer, rect, SceneScale);
  }
}

void ComposeFrame(const SceneRect& own, const char* ticker_text) {
  DrawBackground();
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    if (IsDrawnSlot(slot)) {
      DrawCharacter(AvatarTable.balloon_text[slot], AvatarTable.balloon_expiry[slot], AvatarTable.rect[slot],
                    AvatarTable.appearance[slot]);
    }
  }
  DrawCharacter(OwnAvatar.balloon_text, OwnAvatar.balloon_expiry, own, OwnAvatar.appearance);
  DrawTicker(ticker_text);
}

void RenderFrame(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  // A map picture that fails to load ends the frame before anything is
  // drawn: the back buffer keeps the frame the window shows.
  if (!LoadCurrentMap()) return;
  if (TickerX > kTickerEndX) --TickerX;
  const SceneRect own = {left, top, right, bottom};
  const char* ticker_text = ReadTickerText();
  if (ViewChanged(own, ticker_text)) ShowNextView(own, ticker_text);
}

int ShowChangeBetweenSteps(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (!LoadCurrentMap()) return 0;
  const SceneRect own = {left, top, right, bottom};
  const char* ticker_text = ReadTickerText();
  if (!ViewChanged(own, ticker_text)) return 0;
  const std::uint32_t since_shown = platform::TickCount() - ShownTick;
  if (HaveDrawnView && since_shown < kFrameGapMs) return static_cast<int>(kFrameGapMs - since_shown);
  ShowNextView(own, ticker_text);
  return 0;
}

bool TickerSlides() { return TickerX > kTickerEndX; }

int MillisecondsToNextExpiry(std::uint32_t now) {
  std::uint32_t soonest = 0;
  const auto consider = [now, &soonest](std::uint32_t expiry) {
    if (expiry > now && (soonest == 0 || expiry - now < soonest)) soonest = expiry - now;
  };
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    if (IsDrawnSlot(slot) && AvatarTable.balloon_text[slot][0] != '\0') consider(AvatarTable.balloon_expiry[slot]);
  }
  if (OwnAvatar.balloon_text[0] != '\0') consider(OwnAvatar.balloon_expiry);
  // The text is gone once the tick count has passed its expiry.
  if (TickerText.text[0] != '\0') consider(TickerText.expiry + 1);
  return soonest == 0 ? -1 : static_cast<int>(std::min<std::uint32_t>(soonest, 0x7fffffff));
}

void UpdateScreenRect() {
  int x = 0;
  int y = 0;
  platform::GetSceneOrigin(MainWindow, &x, &y);
  ScreenRect = {x, y, x + kSceneWidth, y + kSceneHeight};
}
