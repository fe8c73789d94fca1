#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace posyvaled {

// Converts UTF-8 text (as it comes from the command line) to the CP932 bytes
// the server stores and sends. Empty when the text is not valid UTF-8 or has
// a character CP932 cannot represent.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// True when `text` is well-formed CP932 without a zero byte, as every text a
// client types is: single bytes 0x01-0x7f and 0xa1-0xdf, and double bytes led
// by 0x81-0x9f or 0xe0-0xfc and trailed by 0x40-0x7e or 0x80-0xfc.
bool IsCp932Text(std::string_view text);
// IsCp932Text without control bytes (0x01-0x1f, 0x7f), as every one-line
// text a client types is; `allowed` names control bytes that may appear
// all the same (the line breaks of a postcard).
bool IsPrintableCp932Text(std::string_view text, std::string_view allowed = {});

// Converts stored CP932 bytes to UTF-8 for web pages. Empty when the bytes
// are not well-formed CP932.
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

}  // namespace posyvaled
