// Desktop notifications for what happens while the user is in another
// window: the own handle name said in a chat line on the own map, postcards
// waiting on the server, a friend arriving. The main window also asks for
// the user's attention. Each kind can be switched off in the settings file
// (section "Posyvale", the value 0): "NotifyMention", "NotifyPostcard",
// "NotifyFriend".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

inline constexpr char kNotifyMentionSetting[] = "NotifyMention";
inline constexpr char kNotifyPostcardSetting[] = "NotifyPostcard";
inline constexpr char kNotifyFriendSetting[] = "NotifyFriend";

// Arrivals this soon after the login are the users who were there already,
// which the server tells a newcomer at once; they are no news.
inline constexpr std::uint32_t kLoginRosterMs = 3000;

struct NoticeSwitches {
  bool mention = true;
  bool postcard = true;
  bool friend_arrival = true;
};

// A notification's title and body (CP932).
struct DesktopNotice {
  std::string title;
  std::string body;
};

// Reads the switches from the settings file; done once at start.
void LoadNoticeSwitches();
const NoticeSwitches& CurrentNoticeSwitches();

// Remembers when the login was accepted (system milliseconds).
void NoteLoginTime(std::uint32_t now);

// What a received message (zero-terminated, already handled) has to tell
// the user, from what the client knows of the world: a chat line on the own
// map from another user who is not ignored and whose typed text holds the
// own handle name; "h5" with a count above 0; a listed friend (not ignored)
// arriving later than kLoginRosterMs after the login.
std::optional<DesktopNotice> NoticeForMessage(const char* message, const NoticeSwitches& switches,
                                              std::uint32_t since_login);

// Called with every received message after it was handled: while the main
// window is not active, shows its notice, if any, and asks for attention.
void NotifyAboutMessage(const char* message);
