/*
 * Parses percent-encoded form and query strings into a name-sorted map, and turns CP932 byte
 * strings into escaped UTF-8 for pages or percent-encoded text for addresses, plus two checks on
 * submitted text. ParseFormFields splits on "&", skips empty pieces, counts the rest against
 * kMaxFormFields and hands both halves of each "name=value" to PercentDecoded; any refusal empties
 * the whole result. HtmlText falls back to ASCII-only output when Cp932ToUtf8 fails, and
 * IsPrintableCp932 uses that same converter as its well-formedness test.
 */
#include "web/site_forms.h"

#include "base/percent_encoding.h"
#include "base/text_encoding.h"

namespace posyvaled {

std::optional<FormFields> ParseFormFields(std::string_view encoded) {
  FormFields fields;
  std::size_t count = 0;
  while (!encoded.empty()) {
    std::size_t end = encoded.find('&');
    std::string_view piece = encoded.substr(0, end);
    // With no "&" left, the rest is the last piece and `encoded` becomes empty, which ends the
    // loop.
    encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
    // "a=1&&b=2" and a trailing "&" give empty pieces; they are skipped before counting, so they
    // never use up kMaxFormFields.
    if (piece.empty()) continue;
    if (++count > kMaxFormFields) return std::nullopt;
    std::size_t equals = piece.find('=');
    std::optional<std::string> name = PercentDecoded(piece.substr(0, equals), true);
    // A piece without "=" such as "flag" gets an empty value.
    std::optional<std::string> value =
        PercentDecoded(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1), true);
    if (!name || !value) return std::nullopt;
    // emplace keeps an existing key, so "a=1&a=2" leaves "1".
    fields.emplace(std::move(*name), std::move(*value));
  }
  return fields;
}

std::string FieldOr(const FormFields& fields, std::string_view name, std::string_view fallback) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string(fallback) : it->second;
}

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += c;
    } else {
      encoded += '%';
      // High nibble first: byte 0x82 becomes "%82".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::string HtmlEscape(std::string_view utf8) {
  std::string escaped;
  escaped.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string HtmlText(std::string_view cp932) {
  if (std::optional<std::string> utf8 = Cp932ToUtf8(cp932)) return HtmlEscape(*utf8);
  std::string ascii;
  for (char c : cp932) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return HtmlEscape(ascii);
}

bool IsPrintableCp932(std::string_view text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Refuses tab, newline and the other C0 controls and DEL; bytes from 0x80 up are left to the
    // conversion check.
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return Cp932ToUtf8(text).has_value();
}

bool IsMailAddress(std::string_view text) {
  constexpr std::size_t kMaxAddressBytes = 254;
  constexpr std::string_view kDelimiters = "<>()[]\\,;:\"@";
  std::size_t at = text.find('@');
  // `at` is the first "@", and at 0 the local part would be empty; a second "@" is caught later
  // because "@" is one of kDelimiters.
  if (text.size() > kMaxAddressBytes || at == std::string_view::npos || at == 0) return false;
  std::string_view local = text.substr(0, at);
  std::string_view domain = text.substr(at + 1);
  std::size_t dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0 || domain.ends_with('.')) return false;
  for (std::string_view part : {local, domain}) {
    for (char c : part) {
      // Whether char is signed or not, a byte of 0x80 or more fails here, either as negative (<= '
      // ') or as >= 0x7f.
      if (c <= ' ' || c >= 0x7f || kDelimiters.find(c) != std::string_view::npos) return false;
    }
  }
  return true;
}

}  // namespace posyvaled
