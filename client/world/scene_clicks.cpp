/*
 * Acts on left-button clicks in the scene and on sending a chat line. A click first puts down a
 * chosen present. It then runs the action of each hot zone it falls in, and toggles the profile of
 * any user it hits or picks up any present it hits. Finally it returns the keyboard to the main
 * window in move mode. Requests go to the server through SendRequest. Present changes are also
 * applied locally at once, by passing the request without its leading letter to the arrival and
 * departure handlers.
 */
#include "client/world/scene_clicks.h"

#include <cstdio>
#include <cstring>

#include "client/community/items_window.h"
#include "client/community/mailbox.h"
#include "client/platform/clock.h"
#include "client/platform/text.h"
#include "client/resources/templates.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/sidewindows/chat_log.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/control_row.h"
#include "client/world/hot_zones.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

// Starts true, so the first toggle hides the chat log window.
bool ChatLogShown = true;

namespace {

// Passed to GetDlgItemText as the most characters read from the chat input.
constexpr std::size_t kChatInputMax = 63;

void AskToEnd() {
  if (platform::MessageBox(MainWindow, "終了してもよいですか", "終了確認",
                           platform::MB_ICONQUESTION | platform::MB_YESNO) == platform::IDYES) {
    platform::DestroyWindow(MainWindow);
  }
}

void ToggleChatLog() {
  platform::ShowWindow(GetChatLogWindow(), ChatLogShown ? platform::Show::Hide : platform::Show::Normal);
  ChatLogShown = !ChatLogShown;
}

void OpenBoard() {
  const std::string url = ServicePageUrl(kBoardPage) + "?name=" + EscapeForViewer(OwnAvatar.handle_name) +
                          "&key2=Qilvor";
  OpenPageViewer(700, 500, "Posyvale_伝言版", url);
}

struct ClickZone {
  const HotZone& zone;
  void (*action)();
};

// Every zone that contains the click runs its action; the loop does not stop after the first hit.
const ClickZone kClickZones[] = {
    {ExitZone, AskToEnd},
    {ItemsZone, [] {
       OpenItemsWindow(MainWindow);
       CenterWindow(GetItemsWindow(), 0, 0);
     }},
    {ChatLogZone, ToggleChatLog},
    {AboutZone, [] {
       platform::MessageBox(MainWindow, AboutText(), "バージョン情報", platform::MB_ICONASTERISK);
     }},
    {BoardZone, OpenBoard},
    {ItemShopZone, [] { OpenPageViewer(650, 500, "アイテムＳｈｏｐ", LoginPageUrl(kItemShopPage)); }},
    {GirlsCharacterZone, [] { OpenPageViewer(650, 500, "女の子用キャラクタ", LoginPageUrl(kGirlsCharacterPage)); }},
    {BoysCharacterZone, [] { OpenPageViewer(650, 500, "男の子用キャラクタ", LoginPageUrl(kBoysCharacterPage)); }},
    {MailboxZone, [] {
       OpenMailbox(MainWindow);
       CenterWindow(GetMailbox(), 0, 0);
     }},
};

// Puts the chosen present down where the user clicked: shown at once and
// told to the server.
void PlacePendingPresent(int x, int y) {
  char request[kMaxMessageLength + 1];
  // The '-' written before PendingPresentId matches HandleSceneClick, which treats negative slot
  // ids as presents. Clearing the id at the end keeps the next click from placing it again.
  std::snprintf(request, sizeof request, "a-%s,%d,%d,%d,%d", PendingPresentId, PresentAppearance, x, y,
                MapNumber);
  HandleArrivalMessage(request + 1);
  SendRequest(request);
  PendingPresentId[0] = '\0';
}

void PickUpPresent(int id) {
  char request[32];
  // For id -7 the request is "d-7", and the departure handler gets "-7".
  std::snprintf(request, sizeof request, "d%d", id);
  HandleDepartureMessage(request + 1);
  SendRequest(request);
}

// A click hits a character when its x lies inside the rectangle and y lies
// inside it shifted up by 2 pixels.
bool ClickHits(const SceneRect& rect, int x, int y) { return PointInZone(rect, x, y - 30) == 1; }

}  // namespace

std::string AboutText() {
  return std::string("\n") + kMainWindowClass + " " + kVersionText + "\n\n" + ServicePageUrl("/");
}

void HandleSceneClick(int x, int y) {
  // The present goes down before the zone and avatar checks, so the same click can still open a
  // zone or a profile.
  if (PendingPresentId[0] != '\0') PlacePendingPresent(x, y);
  for (const ClickZone& click : kClickZones) {
    if (PointInZone(click.zone, x, y)) click.action();
  }
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    // A rect top of 0 marks an unused slot. Id 0 matches neither branch and is ignored.
    if (AvatarTable.rect[slot].top == 0 || !ClickHits(AvatarTable.rect[slot], x, y)) continue;
    const int id = AvatarTable.id[slot];
    if (id > 0) {
      ToggleProfileWindow(MainWindow, id);
    } else if (id < 0) {
      PickUpPresent(id);
    }
  }
  // The own avatar is not in the table; it is checked here by its user number.
  if (ClickHits(OwnAvatar.rect, x, y)) ToggleProfileWindow(MainWindow, OwnAvatar.user_number);
  // The focus goes first: the chat input losing it would switch to speech mode.
  platform::SetFocus(MainWindow);
  MoveMode = true;
  SetModeButtonImage(ModeButton, true);
  SetImeOpen(false);
}

void SendChatLine(platform::WindowHandle main_window) {
  const std::string typed = platform::GetDlgItemText(main_window, resources::kChatInputId, kChatInputMax);
  // An empty input sends nothing and leaves the balloon as it was.
  if (typed.empty()) return;
  char balloon[kBalloonTextSize];
  std::snprintf(balloon, sizeof balloon, "%s> %s", OwnAvatar.handle_name, typed.c_str());
  std::memcpy(OwnAvatar.balloon_text, balloon, sizeof balloon);
  // When CheckNoComma refuses the text, nothing is sent and the input keeps its text.
  if (!CheckNoComma(main_window, typed)) return;
  char request[kMaxMessageLength + 1];
  const int length = std::snprintf(request, sizeof request, "c%d,%s", OwnAvatar.user_number, balloon);
  SendRequest(request);
  // The expiry is set only after the send, so the balloon shows for kBalloonLifetimeMs from this
  // moment.
  OwnAvatar.balloon_expiry = platform::TickCount() + kBalloonLifetimeMs;
  LogChatMessage(request, length);
  // The input is cleared only after a line has gone out.
  platform::SetDlgItemText(main_window, resources::kChatInputId, "");
}
