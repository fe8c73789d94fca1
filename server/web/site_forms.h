// Reading what browsers send to the web sites (query strings and form
// bodies) and writing texts into pages.
//
// Every value the sites read is a CP932 byte string: the client puts its
// login and handle name into addresses percent-encoded byte for byte, and
// the sites' forms ask the browser to send CP932. Pages themselves are UTF-8.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace posyvaled {

// A form or query string can carry no more fields than this; more is refused.
inline constexpr std::size_t kMaxFormFields = 16;

// Decoded fields by name. The first of repeated names counts.
using FormFields = std::map<std::string, std::string, std::less<>>;

// Splits "a=1&b=%82%A0" into its fields, percent-decoding names and values
// and reading "+" as a blank. Empty when a "%" is not followed by two hex
// digits or there are too many fields.
std::optional<FormFields> ParseFormFields(std::string_view encoded);

// The value of a field, empty when the form has none.
std::string FieldOr(const FormFields& fields, std::string_view name, std::string_view fallback = "");

// Percent-encodes every byte but letters, digits and "-._~", for building
// addresses that carry CP932 values.
std::string PercentEncode(std::string_view bytes);

// Escapes the five characters with a meaning in HTML.
std::string HtmlEscape(std::string_view utf8);

// A CP932 text as escaped UTF-8 for a page; bytes that are not CP932 are
// shown as "?".
std::string HtmlText(std::string_view cp932);

// True when the text is well-formed CP932 without control characters, so it
// can be stored and shown.
bool IsPrintableCp932(std::string_view text);

// True for a mail address that can go into a mail header as it is: one
// "@" between a local part and a domain with a dot, printable ASCII
// without blanks or the characters that delimit addresses, at most 254
// bytes.
bool IsMailAddress(std::string_view text);

}  // namespace posyvaled
