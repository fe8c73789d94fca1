/*
 * Splits the comma-separated text of protocol messages into its fields, for the parsers of the
 * protocol files.
 */
#include "protocol/wire_fields.h"

namespace posyvaled {

std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skipping every comma before a field's start merges runs of commas and drops leading and
    // trailing ones: ",,a,,b," gives "a" and "b", and "," or an empty text gives no fields.
    std::size_t start = text.find_first_not_of(',', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    fields.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return fields;
}

}  // namespace posyvaled
