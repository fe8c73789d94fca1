/*
 * Copies printable ASCII other than backslash and double quote, and turns every other byte into \x
 * and two lowercase hex digits: a newline, 0x0a, becomes \x0a.
 */
#include "log_text.h"

namespace posyvaled {

std::string LogText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
      escaped += c;
      continue;
    }
    escaped += "\\x";
    escaped += kHexDigits[byte >> 4];
    escaped += kHexDigits[byte & 0x0f];
  }
  return escaped;
}

}  // namespace posyvaled
