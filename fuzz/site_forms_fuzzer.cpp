// Reads arbitrary bytes as a query string or form body, then shows every
// decoded field the way the pages do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "site_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<posyvaled::FormFields> fields = posyvaled::ParseFormFields(input);
  if (!fields) return 0;
  for (const auto& [name, value] : *fields) {
    posyvaled::HtmlText(name);
    if (posyvaled::IsPrintableCp932(value)) posyvaled::HtmlText(value);
    posyvaled::PercentEncode(value);
  }
  return 0;
}
