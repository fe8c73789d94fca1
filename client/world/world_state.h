// What the client knows of the world: the own character, the other
// characters and placed presents, and the ticker line. Fixed-size state;
// nothing is allocated per message.
#pragma once
#include <cstdint>

#include "common/protocol_limits.h"

struct SceneRect {
  std::int32_t left, top, right, bottom;

  bool operator==(const SceneRect&) const = default;
};

inline constexpr std::int32_t kOwnAvatarSize = 32;
inline constexpr std::int32_t kSlotAvatarSize = 30;
inline constexpr std::uint32_t kBalloonLifetimeMs = 6000;
inline constexpr std::uint32_t kTickerLifetimeMs = 60000;

// Coordinates taken from the server are kept within this distance of the
// scene's origin. Far beyond the scene nothing is drawn anyway, and inside
// it every position, size and text offset the drawing adds stays far from
// the ends of the 32-bit range.
inline constexpr std::int32_t kWorldCoordinateLimit = 1 << 20;

// The coordinate as kept: cut to -kWorldCoordinateLimit..kWorldCoordinateLimit.
// 0 stays 0, and other values stay other than 0, since a top of 0 marks a
// free slot.
std::int32_t KeepCoordinate(std::int32_t value);

// Other characters and placed presents, in parallel arrays indexed by slot.
// A slot is in use exactly when its rectangle's top is not 0; freeing a slot
// only clears its top.
struct AvatarTableState {
  std::int32_t id[kAvatarSlots];
  std::int32_t appearance[kAvatarSlots];
  std::int32_t map[kAvatarSlots];
  SceneRect rect[kAvatarSlots];
  char balloon_text[kAvatarSlots][kBalloonTextSize];
  std::uint32_t balloon_expiry[kAvatarSlots];
};
extern AvatarTableState AvatarTable;

struct OwnAvatarState {
  std::int32_t user_number = 0;
  char handle_name[kHandleNameSize] = {};
  std::int32_t appearance = 0;
  SceneRect rect = {};
  char balloon_text[kBalloonTextSize] = {};
  std::uint32_t balloon_expiry = 0;
};
extern OwnAvatarState OwnAvatar;
extern std::int32_t MapNumber;

struct TickerTextState {
  char text[kTickerTextSize];
  std::uint32_t expiry;
};
extern TickerTextState TickerText;

// The lowest slot whose id equals id, in use or not; -1 when none has it.
int FindAvatarSlot(std::int32_t id);

// True when a character with this id stands in the world: a slot in use
// holds it.
bool IsPresent(std::int32_t id);

// Handlers of the world messages; each gets the message text after its
// type letter. The chat handler leaves the text unchanged and shows no
// balloon for an ignored user.
void HandleArrivalMessage(char* text);
void HandleChatMessage(char* text);
void HandleDepartureMessage(char* text);
void HandleAppearanceMessage(char* text);
void HandleMoveMessage(char* text);
void HandleTickerMessage(char* text);

// Ends the balloons of every slot with this id at once.
void HideBalloonsOf(std::int32_t id);

// The current ticker text, emptied once its 60 seconds have passed.
const char* ReadTickerText();

// True while a balloon set with this expiry is shown at tick now.
inline bool BalloonShown(std::uint32_t expiry, std::uint32_t now) { return now < expiry; }
