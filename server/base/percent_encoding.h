#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace posyvaled {

// The value of a hexadecimal digit of either case; -1 for any other
// character.
int HexDigitValue(char c);

// Undoes the %XX escapes of `text`; with `plus_is_space` (form fields) a
// '+' stands for a space. Empty when an escape is cut short or not hex.
std::optional<std::string> PercentDecoded(std::string_view text, bool plus_is_space = false);

}  // namespace posyvaled
