/*
 * Decides whether a received server message deserves a desktop notification and shows it while the
 * main window is inactive. NotifyAboutMessage measures time since login and passes the message to
 * NoticeForMessage, which routes letters 'c', 'h' and 'a' to builders for mentions, waiting
 * postcards and friend arrivals, each gated by its switch. The switches and the login time are
 * file state, so LoadNoticeSwitches and NoteLoginTime should run before messages arrive.
 */
#include "client/app/desktop_notices.h"

#include <string_view>

#include "client/community/friends.h"
#include "client/community/ignore_list.h"
#include "client/platform/clock.h"
#include "client/platform/desktop_notice.h"
#include "client/session/program.h"
#include "client/session/settings.h"
#include "client/session/wire_fields.h"
#include "client/sidewindows/chat_log.h"
#include "client/sidewindows/chat_search.h"
#include "client/world/world_state.h"

namespace {

// Every switch is on until LoadNoticeSwitches reads the settings.
NoticeSwitches current_switches;
std::uint32_t login_time = 0;

// The typed part of a chat line "handle> typed"; the speaker's own name in
// front does not count as a mention.
std::string_view TypedText(std::string_view line) {
  // Only the first "> " splits the line: "Taro> hi Hanako" gives "hi Hanako".
  const std::size_t mark = line.find("> ");
  return mark == std::string_view::npos ? line : line.substr(mark + 2);
}

std::optional<DesktopNotice> MentionNotice(std::string_view text) {
  // At most two fields are taken: the speaker's number, then the chat line.
  const WireFields fields = SplitWireFields(text, 2);
  if (fields.count < 2) return std::nullopt;
  const int speaker = ReadWireInt(fields.field[0]);
  const std::string_view own_name = OwnAvatar.handle_name;
  // An empty own name is excluded, and so are the user's own lines and speakers not heard here.
  if (speaker == OwnAvatar.user_number || !HeardHere(speaker) || own_name.empty()) return std::nullopt;
  if (FindInLog(TypedText(fields.field[1]), own_name, 0).count == 0) return std::nullopt;
  return DesktopNotice{"チャットで名前が呼ばれました", std::string(fields.field[1])};
}

std::optional<DesktopNotice> PostcardNotice(std::string_view text) {
  // The body is "5" and then the count: "53" gives 3 postcards waiting.
  if (!text.starts_with('5')) return std::nullopt;
  const int waiting = ReadWireInt(text.substr(1));
  if (waiting <= 0) return std::nullopt;
  return DesktopNotice{"はがきが届いています", std::to_string(waiting) + "通のはがきが受信を待っています。"};
}

std::optional<DesktopNotice> FriendNotice(std::string_view text) {
  const WireFields fields = SplitWireFields(text, 1);
  // A missing or non-positive id gives no notice.
  const int id = fields.count > 0 ? ReadWireInt(fields.field[0]) : 0;
  if (id <= 0 || IsIgnored(id)) return std::nullopt;
  for (const Friend& listed : ReadFriends()) {
    if (listed.number == id) return DesktopNotice{"友達が来ました", listed.name + "さんが来ました。"};
  }
  return std::nullopt;
}

}  // namespace

void LoadNoticeSwitches() {
  // Any value other than "0" leaves the switch on.
  current_switches.mention = ReadSetting(kNotifyMentionSetting) != "0";
  current_switches.postcard = ReadSetting(kNotifyPostcardSetting) != "0";
  current_switches.friend_arrival = ReadSetting(kNotifyFriendSetting) != "0";
}

const NoticeSwitches& CurrentNoticeSwitches() { return current_switches; }

void NoteLoginTime(std::uint32_t now) { login_time = now; }

std::optional<DesktopNotice> NoticeForMessage(const char* message, const NoticeSwitches& switches,
                                              std::uint32_t since_login) {
  // An empty message gives empty text and falls to the default case.
  const std::string_view text = message[0] ? std::string_view(message + 1) : std::string_view();
  switch (message[0]) {
    case 'c':
      return switches.mention ? MentionNotice(text) : std::nullopt;
    case 'h':
      return switches.postcard ? PostcardNotice(text) : std::nullopt;
    case 'a':
      // A friend arriving 2500 ms after login is under kLoginRosterMs (3000), so no notice.
      return switches.friend_arrival && since_login >= kLoginRosterMs ? FriendNotice(text) : std::nullopt;
    default:
      return std::nullopt;
  }
}

void NotifyAboutMessage(const char* message) {
  // Nothing is shown before the main window exists or while it is active.
  if (!MainWindow || platform::GetActiveWindow() == MainWindow) return;
  const std::optional<DesktopNotice> notice =
      NoticeForMessage(message, current_switches, platform::TickCount() - login_time);
  if (!notice) return;
  platform::ShowDesktopNotice(notice->title, notice->body);
  platform::RequestAttention(MainWindow);
}
