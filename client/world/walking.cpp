/*
 * Walks the own avatar with the arrow keys. A step moves it 5 pixels inside the map's limits. At a
 * limit, the kMapChanges table moves it onto a neighbouring map, placed at the opposite edge. Any
 * change of place or map is sent as an "m" request with the user number, left, top and map. After
 * every key the spots of the current map are checked, and a spot's page or the mailbox opens once
 * per entry, tracked by WalkInFlags.
 */
#include "client/world/walking.h"

#include <cstdio>

#include "client/community/mailbox.h"
#include "client/platform/ui.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/world/hot_zones.h"
#include "client/world/world_state.h"

namespace {

// Each arrow press moves the rectangle by this many pixels.
constexpr int kStep = 5;

// Step limits inside a map.
constexpr int kTopLimit = 50;
constexpr int kBottomLimit = 475;
// Compared with the rectangle's left edge, not its right.
constexpr int kRightLimit = 600;
constexpr int kLeftLimit = 5;

struct MapChange {
  int key;
  int from_map;
  int to_map;
};

// Map neighbours: 4 above 1, 1 above 0, 2 right of 1 and above 3, 3 right
// of 0.
constexpr MapChange kMapChanges[] = {
    {platform::VK_UP, 0, 1},    {platform::VK_UP, 1, 4},     {platform::VK_UP, 3, 2},
    {platform::VK_DOWN, 1, 0},  {platform::VK_DOWN, 2, 3},   {platform::VK_DOWN, 4, 1},
    {platform::VK_RIGHT, 0, 3}, {platform::VK_RIGHT, 1, 2},  {platform::VK_LEFT, 2, 1},
    {platform::VK_LEFT, 3, 0},
};

enum WalkInFlag { kGirlsFlag, kBoysFlag, kBoardFlag, kMailboxFlag, kItemShopFlag, kWalkInFlagCount };
// One flag per spot, true while the avatar stands in it. The board's flag is shared by maps 0 and
// 1.
bool WalkInFlags[kWalkInFlagCount];

void MoveRect(int dx, int dy) {
  OwnAvatar.rect.left += dx;
  OwnAvatar.rect.right += dx;
  OwnAvatar.rect.top += dy;
  OwnAvatar.rect.bottom += dy;
}

void PlaceVertically(int top) {
  OwnAvatar.rect.top = top;
  OwnAvatar.rect.bottom = top + kOwnAvatarSize;
}

void PlaceHorizontally(int left) {
  OwnAvatar.rect.left = left;
  OwnAvatar.rect.right = left + kOwnAvatarSize;
}

bool StepInsideMap(int key) {
  const SceneRect& own = OwnAvatar.rect;
  switch (key) {
    case platform::VK_UP:
      // With top at 55, one step reaches 50. The next up press fails here and goes on to
      // ChangeMap.
      if (own.top <= kTopLimit) return false;
      MoveRect(0, -kStep);
      return true;
    case platform::VK_DOWN:
      if (own.bottom >= kBottomLimit) return false;
      MoveRect(0, kStep);
      return true;
    case platform::VK_RIGHT:
      if (own.left >= kRightLimit) return false;
      MoveRect(kStep, 0);
      return true;
    case platform::VK_LEFT:
      if (own.left <= kLeftLimit) return false;
      MoveRect(-kStep, 0);
      return true;
    default:
      return false;
  }
}

// At an edge: moves onto the neighbouring map, arriving just beyond the
// step limit of the opposite direction.
bool ChangeMap(int key) {
  // Only arrows are passed in. A key and map with no entry, such as up on map 4, leaves place and
  // map alone and returns false.
  for (const MapChange& change : kMapChanges) {
    if (change.key != key || change.from_map != MapNumber) continue;
    switch (key) {
      case platform::VK_UP: PlaceVertically(447); break;
      case platform::VK_DOWN: PlaceVertically(47); break;
      // The arrival lies outside the step limits: left 2 is below kLeftLimit 5, so a left press
      // here at once tries the map to the left.
      case platform::VK_RIGHT: PlaceHorizontally(2); break;
      case platform::VK_LEFT: PlaceHorizontally(602); break;
    }
    MapNumber = change.to_map;
    return true;
  }
  return false;
}

void SendMoveRequest() {
  char request[64];
  std::snprintf(request, sizeof request, "m%d,%d,%d,%d", OwnAvatar.user_number, OwnAvatar.rect.left,
                OwnAvatar.rect.top, MapNumber);
  SendRequest(request);
}

void OpenShopPage(int width, const char* title, const char* page) {
  OpenPageViewer(width, 500, title, LoginPageUrl(page));
}

void OpenMailboxHere() {
  OpenMailbox(MainWindow);
  CenterWindow(GetMailbox(), 0, 0);
}

// Opens a spot's target once each time the character's feet enter it.
template <typename Open>
void CheckWalkIn(const HotZone& zone, WalkInFlag flag, Open open) {
  // The point tested is 16 pixels right of the rectangle's left edge, at its top, and PointInZone
  // moves it 32 pixels down. At left 100 and top 200, the zone must hold (116, 232).
  const int inside = PointInZone(zone, OwnAvatar.rect.left + 16, OwnAvatar.rect.top);
  // Leaving the spot re-arms it, so the next entry opens the spot again.
  if (!inside) {
    WalkInFlags[flag] = false;
  } else if (!WalkInFlags[flag]) {
    open();
    WalkInFlags[flag] = true;
  }
}

void RunWalkInChecks() {
  // Maps without spots check nothing, and the flags of spots not checked keep their value.
  switch (MapNumber) {
    case 0:
      CheckWalkIn(GirlsCharacterZone, kGirlsFlag, [] { OpenShopPage(650, "女の子用キャラクタ", kGirlsCharacterPage); });
      CheckWalkIn(BoysCharacterZone, kBoysFlag, [] { OpenShopPage(650, "男の子用キャラクタ", kBoysCharacterPage); });
      CheckWalkIn(BoardZone, kBoardFlag, [] { OpenShopPage(700, "Posyvale_伝言版", kBoardPage); });
      break;
    case 1:
      CheckWalkIn(BoardZone, kBoardFlag, [] { OpenShopPage(700, "Posyvale_伝言版", kBoardPage); });
      break;
    case 2:
      CheckWalkIn(MailboxZone, kMailboxFlag, OpenMailboxHere);
      break;
    case 3:
      CheckWalkIn(ItemShopZone, kItemShopFlag, [] { OpenShopPage(650, "アイテムＳｈｏｐ", kItemShopPage); });
      break;
    default:
      break;
  }
}

}  // namespace

int PointInZone(const HotZone& zone, int x, int y) {
  const int shifted = y + 32;
  // The edges count as outside. With zone top 100 and bottom 200, y = 68 gives 100 and misses,
  // while y = 69 hits.
  return zone.left < x && x < zone.right && zone.top < shifted && shifted < zone.bottom ? 1 : 0;
}

void HandleWalkKey(int virtual_key) {
  const bool arrow = virtual_key == platform::VK_UP || virtual_key == platform::VK_DOWN ||
                     virtual_key == platform::VK_LEFT || virtual_key == platform::VK_RIGHT;
  // The || tries a map change only when the step inside the map failed. The request goes out only
  // when one of the two moved the avatar.
  if (arrow && (StepInsideMap(virtual_key) || ChangeMap(virtual_key))) SendMoveRequest();
  // Runs for every key, arrow or not.
  RunWalkInChecks();
}

void ResetWalkInFlags() {
  // Clears every spot, so an avatar standing in one opens it again at the next check.
  for (bool& flag : WalkInFlags) flag = false;
}
