#include "protocol/handle_names.h"

#include <optional>

#include "base/text_encoding.h"

namespace posyvaled {
namespace {

constexpr std::string_view kFullWidthBlank = "\x81\x40";

bool StartsWithBlank(std::string_view text) {
  return text.starts_with(' ') || text.starts_with(kFullWidthBlank);
}

// The last character is a blank. A full-width blank's bytes cannot be the
// end of another character: 0x81 is no trail byte and 0x40 no single one.
bool EndsWithBlank(std::string_view text) {
  return text.ends_with(' ') || text.ends_with(kFullWidthBlank);
}

// Code points of UTF-8 text known to be well formed.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    char32_t point = length == 1 ? byte : byte & (0x7f >> length);
    for (int k = 1; k < length; ++k) point = (point << 6) | (utf8[i + k] & 0x3f);
    points.push_back(point);
    i += length;
  }
  return points;
}

// U+FF61 to U+FF9D in full width.
constexpr std::u32string_view kFullWidthKana =
    U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    U"ハヒフヘホマミムメモヤユヨラリルレロワン";
constexpr char32_t kHalfWidthVoiced = U'\uFF9E';
constexpr char32_t kHalfWidthSemiVoiced = U'\uFF9F';

// The katakana with a voiced mark, or nothing when it has none.
std::optional<char32_t> Voiced(char32_t kana, char32_t mark) {
  const bool ka_to_row = std::u32string_view(U"カキクケコサシスセソタチツテト").find(kana) !=
                         std::u32string_view::npos;
  const bool ha_row = kana >= U'ハ' && kana <= U'ホ' && (kana - U'ハ') % 3 == 0;
  if (mark == kHalfWidthVoiced) {
    if (kana == U'ウ') return U'ヴ';
    if (ka_to_row || ha_row) return kana + 1;
  }
  if (mark == kHalfWidthSemiVoiced && ha_row) return kana + 2;
  return std::nullopt;
}

}  // namespace

std::string HandleNameProblem(std::string_view handle) {
  if (StartsWithBlank(handle) || EndsWithBlank(handle)) {
    return "名前の最初と最後には空白を使えません。";
  }
  if (handle.find("> ") != std::string_view::npos) return "「> 」は使えません。";
  return {};
}

std::u32string HandleNameKey(std::string_view handle) {
  std::optional<std::string> utf8 = Cp932ToUtf8(handle);
  if (!utf8) return {};
  std::u32string key;
  for (char32_t point : CodePoints(*utf8)) {
    if (point >= U'\uFF01' && point <= U'\uFF5E') point -= 0xFEE0;
    if (point == U'\u3000') point = U' ';
    if (point >= U'A' && point <= U'Z') point += U'a' - U'A';
    if ((point == kHalfWidthVoiced || point == kHalfWidthSemiVoiced) && !key.empty()) {
      if (std::optional<char32_t> voiced = Voiced(key.back(), point)) {
        key.back() = *voiced;
        continue;
      }
    }
    if (point == kHalfWidthVoiced) point = U'゛';
    if (point == kHalfWidthSemiVoiced) point = U'゜';
    if (point >= U'\uFF61' && point <= U'\uFF9D') point = kFullWidthKana[point - 0xFF61];
    key.push_back(point);
  }
  return key;
}

}  // namespace posyvaled
