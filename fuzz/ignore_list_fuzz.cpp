// The ignore list file (Ignore.dat) as found on disk. Every entry read is
// one the file can hold and is written back as it was read; ignoring a new
// user keeps every entry and adds that one; taking them off again gives the
// list back; a change that is refused or changes nothing leaves the file
// byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/community/ignore_list.h"
#include "client/session/program.h"
#include "fuzz/fuzz_support.h"

namespace {

// A name as a hostile profile could show it: a comma and line breaks.
constexpr char kNewName[] = "Fuzz,na\r\nme";

bool SameUsers(const std::vector<IgnoredUser>& a, const std::vector<IgnoredUser>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IgnoredUser& x, const IgnoredUser& y) {
    return x.number == y.number && x.name == y.name;
  });
}

std::vector<IgnoredUser> Reloaded() {
  LoadIgnoreList();
  return IgnoredUsers();
}

std::string FileContent() {
  std::string content;
  ReadWholeFile(IgnoreListPath(), &content);
  return content;
}

void CheckEntries(const std::vector<IgnoredUser>& users) {
  for (std::size_t i = 0; i < users.size(); ++i) {
    const IgnoredUser& user = users[i];
    FUZZ_CHECK(user.number > 0);
    FUZZ_CHECK(user.name.size() <= kIgnoredNameMax);
    FUZZ_CHECK(user.name.find_first_of(",\r\n") == std::string::npos);
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(users[j].number != user.number);
  }
}

// Each change must leave the file and the list as they were.
void CheckUnchanged(int number, bool ignored) {
  const std::string file_before = FileContent();
  const std::vector<IgnoredUser> before = IgnoredUsers();
  FUZZ_CHECK(SetIgnored(number, "Other", ignored));
  FUZZ_CHECK(FileContent() == file_before);
  FUZZ_CHECK(SameUsers(IgnoredUsers(), before));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteWholeFile(IgnoreListPath(), std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<IgnoredUser> before = Reloaded();
  CheckEntries(before);
  FUZZ_CHECK(SameUsers(ParseIgnoreList(FormatIgnoreList(before)), before));

  CheckUnchanged(0, true);
  CheckUnchanged(-7, true);
  if (!before.empty()) CheckUnchanged(before.front().number, true);

  int number = 1;
  while (IsIgnored(number)) ++number;
  CheckUnchanged(number, false);
  FUZZ_CHECK(SetIgnored(number, kNewName, true));
  const std::vector<IgnoredUser> added = Reloaded();
  CheckEntries(added);
  FUZZ_CHECK(added.size() == before.size() + 1);
  FUZZ_CHECK(SameUsers(std::vector<IgnoredUser>(added.begin(), added.end() - 1), before));
  FUZZ_CHECK(added.back().number == number && added.back().name == "Fuzz na  me");
  FUZZ_CHECK(IsIgnored(number));

  FUZZ_CHECK(SetIgnored(number, kNewName, false));
  FUZZ_CHECK(SameUsers(Reloaded(), before));
  return 0;
}
