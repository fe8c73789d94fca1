// Folder listing lines from the update server: an entry read from a line
// has a name that stands in the line and holds no line break.
#include <cstdint>
#include <string_view>

#include "client/platform/ftp.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  platform::FtpEntry entry;
  if (!platform::ParseFtpListLine(line, &entry)) return 0;
  FUZZ_CHECK(!entry.name.empty());
  FUZZ_CHECK(line.find(entry.name) != std::string_view::npos);
  FUZZ_CHECK(entry.name.find_first_of("\r\n") == std::string::npos);
  return 0;
}
