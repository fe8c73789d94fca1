// The friends file as found on disk. Adding a friend keeps every listed
// name and makes the new one findable; removing it again gives the list
// back as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/community/friends.h"
#include "client/session/program.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char kNewName[] = "Fuzzfriend";
constexpr int kNewNumber = 987654;

// The names as listed, without the line end that a name read from a line
// without a comma keeps: a line end added to the last line changes only that.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  FUZZ_CHECK(ReadFriendNames(names).result == 0);
  for (std::string& name : names) {
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  WriteWholeFile(FriendsFilePath(), content);
  const std::vector<std::string> before = Names();
  if (std::find(before.begin(), before.end(), kNewName) != before.end()) return 0;

  const FriendsOutcome added = AppendFriend(kNewName, kNewNumber);
  if (added.result == 1) return 0;  // the number is listed already
  FUZZ_CHECK(added.result == 0 && added.failure == nullptr);
  const std::vector<std::string> after = Names();
  FUZZ_CHECK(after.size() == before.size() + 1);
  FUZZ_CHECK(std::equal(before.begin(), before.end(), after.begin()));
  FUZZ_CHECK(after.back() == kNewName);
  FUZZ_CHECK(FindFriendNumber(kNewName).result == kNewNumber);

  FUZZ_CHECK(RemoveFriendLines(kNewName).result == 0);
  FUZZ_CHECK(FindFriendNumber(kNewName).result == 0);
  FUZZ_CHECK(Names() == before);
  return 0;
}
