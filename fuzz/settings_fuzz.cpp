// The settings file as a user may have edited it. Saving the login ID must
// keep every other entry of the section readable with its value, and the ID
// must read back as saved.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/program.h"
#include "client/session/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

// The keys of "key=value" lines: the ones the reader might find.
std::vector<std::string> CandidateKeys(std::string_view content) {
  std::vector<std::string> keys = {"ID", "PASS"};
  std::size_t start = 0;
  while (start < content.size() && keys.size() < 16) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      std::string key(line.substr(0, equals));
      const std::size_t first = key.find_first_not_of(" \t");
      const std::size_t last = key.find_last_not_of(" \t");
      if (first != std::string::npos) key = key.substr(first, last - first + 1);
      if (!key.empty() && key.find('\0') == std::string::npos && key.front() != '[' && key.front() != ';') {
        keys.push_back(key);
      }
    }
    start = end + 1;
  }
  return keys;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  SetupSettingsPath();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  WriteWholeFile(SettingsPath(), content);
  const std::vector<std::string> keys = CandidateKeys(content);
  std::vector<std::string> before;
  for (const std::string& key : keys) before.push_back(ReadSetting(key.c_str()));

  WriteSetting("ID", "fuzzuser");
  FUZZ_CHECK(ReadSetting("ID") == "fuzzuser");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (SameIgnoringCase(keys[i], "ID")) continue;
    FUZZ_CHECK(ReadSetting(keys[i].c_str()) == before[i]);
  }

  WriteStoredPassword("pw,1");
  FUZZ_CHECK(ReadStoredPassword() == "pw,1");
  FUZZ_CHECK(ReadSetting("ID") == "fuzzuser");
  return 0;
}
