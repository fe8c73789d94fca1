/*
 * Reads the client's profile-update request into a ProfileUpdate and writes the "r" reply that
 * shows a character's profile. An empty stored text is replaced by kNoProfileText, so no field of
 * the comma-separated reply is empty.
 */
#include "protocol/profile_messages.h"

#include <vector>

#include "base/text_encoding.h"
#include "protocol/wire_fields.h"
#include "protocol/world_messages.h"

namespace posyvaled {

std::optional<ProfileUpdate> ParseProfileUpdate(std::string_view text) {
  // The 1 counts the "u" letter already stripped from `text`, so the whole request is measured
  // against the client's buffer.
  if (1 + text.size() > kMaxProfileRequest) return std::nullopt;
  std::vector<std::string> fields = SplitFields(text);
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  std::optional<int> user_number = ParseWholeNumber(fields[0]);
  if (!user_number || fields[1].size() > kMaxProfileTextBytes ||
      !IsPrintableCp932Text(fields[1])) {
    return std::nullopt;
  }
  // The optional third field, the points the client shows, must be a number but is then dropped.
  if (fields.size() == 3 && !ParseWholeNumber(fields[2])) return std::nullopt;
  return ProfileUpdate{*user_number, fields[1]};
}

std::string FormatProfile(const Profile& profile) {
  std::string text = profile.profile_text.empty() ? std::string(kNoProfileText)
                                                  : profile.profile_text;
  // For example handle "neko", an empty text, 500 points and 10000 health give "rneko,no
  // profile,500,10000".
  return "r" + profile.handle_name + "," + text + "," + std::to_string(profile.points) + "," +
         std::to_string(profile.health);
}

}  // namespace posyvaled
