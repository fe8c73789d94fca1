/*
 * Converts UTF-8 text to CP932 with iconv, giving nothing when some character has no CP932 form.
 * It also checks byte by byte that a string consists of whole CP932 characters: single bytes, or
 * lead bytes each followed by a trail byte.
 */
#include "text_encoding.h"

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

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv cannot convert UTF-8 to CP932");
  }
  std::string input(utf8);
  // CP932 never needs more bytes than UTF-8 for the same text.
  std::string output(input.size() + 4, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  // iconv returns -1 on an invalid or unconvertible sequence, and leftover input means the
  // conversion stopped early.
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  output.resize(output.size() - out_left);
  return output;
}

bool IsCp932Text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (IsSingleByte(byte)) continue;
    // A lead byte in the last position has no trail byte. NUL, 0x80, 0xa0 and 0xfd to 0xff fall in
    // none of the ranges and also fail.
    if (!IsLeadByte(byte) || i + 1 == text.size()) return false;
    if (!IsTrailByte(static_cast<unsigned char>(text[++i]))) return false;
  }
  return true;
}

}  // namespace posyvaled
