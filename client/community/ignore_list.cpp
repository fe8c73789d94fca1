/*
 * Keeps the ignore list in a module-level vector that LoadIgnoreList fills from the list file and
 * that IsIgnored and IgnoredUsers read. ParseIgnoreList and FormatIgnoreList convert between the
 * file's "name,number" lines and that vector, and both pass names through StorableName. SetIgnored
 * changes the vector first and then rewrites the whole file, so the change stays in memory even
 * when the write fails. Lookups scan the vector by user number.
 */
#include "client/community/ignore_list.h"

#include <algorithm>
#include <cstdio>

#include "client/platform/files.h"
#include "client/platform/text.h"
#include "client/session/folders.h"
#include "client/session/program.h"
#include "client/session/wire_fields.h"

namespace {

std::vector<IgnoredUser> ignored_users;

// A name is stored on one line between the line start and the comma.
std::string StorableName(std::string_view name) {
  // The cut keeps at most kIgnoredNameMax bytes and stops on a CP932 character boundary.
  std::string stored(platform::Cp932Prefix(name, kIgnoredNameMax));
  // A name such as "a,b" is stored as "a b", so the first comma of a line is always the one before
  // the number and a name never splits its line.
  std::replace_if(stored.begin(), stored.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
  return stored;
}

bool IsListed(const std::vector<IgnoredUser>& users, int number) {
  return std::any_of(users.begin(), users.end(), [number](const IgnoredUser& user) { return user.number == number; });
}

// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
  std::string content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return content;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return content;
}

}  // namespace

std::string IgnoreListPath() { return UserFolder() + "mail/Ignore.dat"; }

std::vector<IgnoredUser> ParseIgnoreList(std::string_view content) {
  std::vector<IgnoredUser> users;
  while (!content.empty()) {
    const std::size_t feed = content.find('\n');
    std::string_view line = content.substr(0, feed);
    // A last line without an LF uses up the rest of the content.
    content.remove_prefix(feed == std::string_view::npos ? content.size() : feed + 1);
    // Both CR LF and bare LF line ends are accepted.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const int number = ReadWireInt(line.substr(comma + 1));
    // For "Bob,0" the number is 0, so the line is dropped. For a number seen before, the first
    // line is kept.
    if (number > 0 && !IsListed(users, number)) users.push_back({number, StorableName(line.substr(0, comma))});
  }
  return users;
}

std::string FormatIgnoreList(const std::vector<IgnoredUser>& users) {
  std::string content;
  for (const IgnoredUser& user : users) {
    content += StorableName(user.name) + "," + std::to_string(user.number) + "\r\n";
  }
  return content;
}

void LoadIgnoreList() { ignored_users = ParseIgnoreList(ReadWholeFile(IgnoreListPath())); }

const std::vector<IgnoredUser>& IgnoredUsers() { return ignored_users; }

bool IsIgnored(int user_number) { return IsListed(ignored_users, user_number); }

bool SetIgnored(int user_number, std::string_view handle_name, bool ignored) {
  // When nothing would change, or the number is not positive, the file is not rewritten.
  if (user_number <= 0 || IsIgnored(user_number) == ignored) return true;
  if (ignored) {
    ignored_users.push_back({user_number, StorableName(handle_name)});
  } else {
    std::erase_if(ignored_users, [&](const IgnoredUser& user) { return user.number == user_number; });
  }
  // The vector has already changed at this point, so a false result reports only the failed folder
  // preparation or file replacement.
  return PrepareUserFolder(MailFolder()) &&
         platform::ReplaceFileContent(IgnoreListPath(), FormatIgnoreList(ignored_users));
}
