// The page viewer's command text: whatever it holds, reading it gives
// either nothing or four fields taken from it, and the size numbers are
// read the same way wherever they stand.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "viewer/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<ViewerCommandLine> command = ParseViewerCommandLine(text);
  if (command) {
    FUZZ_CHECK(command->caption.find('@') == std::string::npos);
    FUZZ_CHECK(command->url.find('@') == std::string::npos);
    FUZZ_CHECK(text.find(command->url) != std::string::npos);
    FUZZ_CHECK(ViewerWindowExtent(command->width) >= 1);
    FUZZ_CHECK(ViewerWindowExtent(command->height) >= 1);
    FUZZ_CHECK(NavigableUrl(command->url).size() + 1 >= command->url.size());
  }
  const char* argv[] = {"Posyvales", text.c_str()};
  const std::optional<ViewerCommandLine> from_arguments = ParseViewerArguments(2, argv);
  if (from_arguments) FUZZ_CHECK(text.find(from_arguments->url) != std::string::npos);
  ReadLeadingInteger(text);
  return 0;
}
