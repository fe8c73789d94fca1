#include "base/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace posyvaled {
namespace {

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

bool IsTrailByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xfc && byte != 0x7f;
}

bool IsSingleByte(unsigned char byte) {
  return (byte >= 0x01 && byte <= 0x7f) || (byte >= 0xa1 && byte <= 0xdf);
}

// Converts `text` between two encodings with room for `output_size` bytes;
// empty when the text does not convert whole.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view text,
                                   std::size_t output_size) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  std::string input(text);
  std::string output(output_size, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  output.resize(output.size() - out_left);
  return output;
}

}  // namespace

// CP932 never needs more bytes than UTF-8 for the same text.
std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  return Convert("CP932", "UTF-8", utf8, utf8.size() + 4);
}

// A CP932 character of one or two bytes takes at most three in UTF-8.
std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  return Convert("UTF-8", "CP932", cp932, cp932.size() * 3 + 4);
}

bool IsCp932Text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (IsSingleByte(byte)) continue;
    if (!IsLeadByte(byte) || i + 1 == text.size()) return false;
    if (!IsTrailByte(static_cast<unsigned char>(text[++i]))) return false;
  }
  return true;
}

bool IsPrintableCp932Text(std::string_view text, std::string_view allowed) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Trail bytes are 0x40 and above, so no control byte is part of a
    // double-byte character.
    if ((byte < 0x20 || byte == 0x7f) && allowed.find(c) == std::string_view::npos) return false;
  }
  return IsCp932Text(text);
}

}  // namespace posyvaled
