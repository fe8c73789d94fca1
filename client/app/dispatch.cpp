#include "client/app/dispatch.h"

#include "client/community/ignore_list.h"
#include "client/community/items_window.h"
#include "client/community/mailbox.h"
#include "client/community/postcard_send.h"
#include "client/platform/files.h"
#include "client/session/folders.h"
#include "client/session/wire_fields.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/world_state.h"

void PlayChime(const char* message) {
  const char* sound = message[0] == 'a' ? "CHIME-1.WAV" : message[0] == 'd' ? "CHIME-3.WAV" : nullptr;
  if (sound == nullptr) return;
  // Both messages begin with the id of the one who comes or goes.
  if (IsIgnored(ReadWireInt(SplitWireFields(message + 1, 1).field[0]))) return;
  platform::PlayWaveAsync(DataFolder() + sound);
}

void DispatchServerMessage(char* text) {
  PlayChime(text);
  char* fields = text + 1;
  switch (text[0]) {
    case 'a': HandleArrivalMessage(fields); break;
    case 'c': HandleChatMessage(fields); break;
    case 'd': HandleDepartureMessage(fields); break;
    case 'e': HandleAppearanceMessage(fields); break;
    case 'h': HandlePostcardMessage(fields); break;
    case 'i': HandleItemsMessage(fields); break;
    case 'm': HandleMoveMessage(fields); break;
    case 'o': HandleTickerMessage(fields); break;
    case 'r': HandleProfileMessage(fields); break;
    default: break;  // unknown letters, upper case included, are ignored
  }
  // Arrivals and departures change which friends are online.
  if (text[0] == 'a' || text[0] == 'd') {
    ShowFriendsOnline();
    ShowProfileFriendState();
  }
}
