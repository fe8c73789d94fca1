// The ignore list: users whose speech balloons, chat lines, chimes and
// postcards the client keeps from the user. Ignoring is the user's own
// choice on this computer; the server is never told.
//
// The list is the file "Ignore.dat" in the "mail" folder beside the friends
// list: one line "name,number" per ignored user (CP932, CR LF line ends),
// the handle name as the profile window showed it and the user number. The
// client reads the file at start and keeps the list in memory; every change
// rewrites the whole file in one step. A damaged file never stops the
// client: whatever lines name a user number are taken, the rest is dropped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Handle names are kept with at most this many bytes.
inline constexpr std::size_t kIgnoredNameMax = 35;

struct IgnoredUser {
  int number;
  std::string name;
};

std::string IgnoreListPath();  // InstallDir + "mail/Ignore.dat"

// The users a file names, in file order: a line is the name up to its first
// comma and the number after it. Lines without a comma or a positive user
// number are skipped, a number listed again keeps its first line, names are
// cut to kIgnoredNameMax bytes.
std::vector<IgnoredUser> ParseIgnoreList(std::string_view content);
// The file content for a list: one "name,number" line each, CR LF ended.
std::string FormatIgnoreList(const std::vector<IgnoredUser>& users);

// Reads the list from its file; a missing or unreadable file is an empty
// list.
void LoadIgnoreList();
const std::vector<IgnoredUser>& IgnoredUsers();

// True when the user number is on the list.
bool IsIgnored(int user_number);

// Adds the user to the list, or takes them off, and rewrites the file; the
// change holds for this run even when the file cannot be written. False
// when the write failed.
bool SetIgnored(int user_number, std::string_view handle_name, bool ignored);
