// Composition of the scene: a frame is drawn anew on the back buffer from
// the world state, whole, and then shown in the main window in one copy;
// frames whose picture would not change are neither drawn nor shown.
#pragma once
#include <cstdint>

#include "client/platform/font.h"
#include "client/world/world_state.h"

// The map whose picture MapPicture holds; -1 until the first map is loaded.
extern std::int32_t LoadedMapNumber;
// The ticker line's x position: it slides from 500 to 15, one pixel a frame.
extern std::int32_t TickerX;
// The scene's place on the screen: the client-area origin of the main
// window and 640 x 480 from there.
extern SceneRect ScreenRect;

// How many frames have been shown since the program started.
extern std::uint64_t ShownFrameCount;

// The shortest time between a frame and one drawn after it between steps:
// a change shows within this time instead of waiting for the next step,
// and a stream of changes is drawn at most this often beside the steps.
inline constexpr std::uint32_t kFrameGapMs = 8;

// The frame of one step with the own character at the given rectangle: the
// ticker moves on, and when the picture differs from the one last shown the
// scene is composed anew and shown. An unchanged picture costs no drawing.
void RenderFrame(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Between steps: when the picture differs from the one last shown, the
// scene is composed and shown now, unless a frame was shown less than
// kFrameGapMs ago; then the answer is the milliseconds until it may be.
// The ticker keeps its place (it moves one pixel per step). 0 when nothing
// waits to be shown.
int ShowChangeBetweenSteps(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// True while the ticker line still slides in: it moves with every step.
bool TickerSlides();

// The milliseconds from now until the picture changes by time alone: a
// shown balloon or the ticker text expires. -1 when nothing shown expires.
int MillisecondsToNextExpiry(std::uint32_t now);

// Composes the whole scene on the back buffer from the world state, with
// the ticker text given (as ReadTickerText returned it) at TickerX. The map
// picture must be loaded already; nothing is shown.
void ComposeFrame(const SceneRect& own, const char* ticker_text);

// Draws a character's balloon (while now is before the expiry) and then its
// picture onto the rectangle.
void DrawCharacter(const char* balloon_text, std::uint32_t balloon_expiry, const SceneRect& rect,
                   std::int32_t appearance);

// Follows the main window's position on the screen.
void UpdateScreenRect();

// The balloon font of the face at the height. Only horizontal text is drawn,
// so the escapement must be 0. The font is kept and shared, not created anew.
platform::Font* CreateBalloonFont(const char* face, int height, int escapement);
