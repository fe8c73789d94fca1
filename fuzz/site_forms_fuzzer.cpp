// Reads arbitrary bytes as a query string or form body, then shows every
// decoded field the way the pages do and judges it as a form token, as a
// handle name and as a mail address, and names the characters it holds as
// references that CP932 cannot keep.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text_encoding.h"
#include "protocol/handle_names.h"
#include "web/form_tokens.h"
#include "web/site_context.h"
#include "web/site_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const posyvaled::FormTokens tokens(posyvaled::FormTokens::NewKey());
  constexpr long long kNow = 1'800'000'000;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<posyvaled::FormFields> fields = posyvaled::ParseFormFields(input);
  if (!fields) return 0;
  for (const auto& [name, value] : *fields) {
    posyvaled::HtmlText(name);
    if (posyvaled::IsPrintableCp932(value)) {
      posyvaled::HtmlText(value);
      posyvaled::HandleNameProblem(value);
      posyvaled::HandleNameKey(value);
    }
    posyvaled::PercentEncode(value);
    // Every character named as one that cannot be kept lies outside CP932.
    const std::string outside = posyvaled::CharactersOutsideCp932(value);
    if (!outside.empty() && posyvaled::Utf8ToCp932(outside)) __builtin_trap();
    // An address taken goes into a mail header: it can never end a line.
    if (posyvaled::IsMailAddress(value) && value.find_first_of("\r\n") != std::string::npos) {
      __builtin_trap();
    }
    // No token made here can match.
    if (tokens.Check(value, "buy", name, kNow)) __builtin_trap();
  }
  return 0;
}
