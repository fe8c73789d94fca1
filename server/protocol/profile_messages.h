#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/protocol_limits.h"
#include "store/store.h"

namespace posyvaled {

// The longest profile text the client lets its user type, and so the
// longest the operator may set.
inline constexpr std::size_t kMaxProfileTextBytes = 100;

// Sent for a user who has stored no profile text: an empty field cannot
// travel, and the client sends this text back for an empty profile.
inline constexpr std::string_view kNoProfileText = "no profile";

// "u" (text after the letter): the sender's user number, the profile text
// and the points text the client shows (empty when it never got an "r").
// The points are the server's own and are not taken from the client.
struct ProfileUpdate {
  int user_number = 0;
  std::string profile_text;
};
// Empty for anything the client cannot have sent: a text with a comma (it
// splits into a field too many, or leaves no number where the points go) or
// a control byte, a text over the client's 100 bytes, or a request longer
// than the client's buffer.
std::optional<ProfileUpdate> ParseProfileUpdate(std::string_view text);

// "r": handle name, profile text, points, health.
std::string FormatProfile(const Profile& profile);

}  // namespace posyvaled
