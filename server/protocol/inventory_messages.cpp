/*
 * Checks item codes and lists an inventory as "i" messages. A new message starts whenever the next
 * code,id pair would push the current one past kMaxMessageLength.
 */
#include "protocol/inventory_messages.h"

#include "protocol/world_messages.h"

namespace posyvaled {
namespace {

// Decimal digits without a leading zero ("0" itself included).
bool IsCanonicalNumber(std::string_view text) {
  // At most nine digits, so any accepted number is below 10^9 and fits in an int.
  if (text.empty() || text.size() > 9) return false;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return text.size() == 1 || text.front() != '0';
}

}  // namespace

bool IsItemCode(std::string_view code) {
  if (code.starts_with('i')) return IsCanonicalNumber(code.substr(1));
  if (!IsCanonicalNumber(code)) return false;
  int appearance = *ParseWholeNumber(code);
  return appearance >= 1 && appearance < kPresentAppearance;
}

bool IsAppearanceItemCode(std::string_view code) { return !code.starts_with('i'); }

std::vector<std::string> FormatInventory(const std::vector<Item>& items) {
  if (items.empty()) return {"i0"};
  std::vector<std::string> messages;
  std::string message = "i";
  for (const Item& item : items) {
    std::string pair = item.item_code + "," + std::to_string(item.item_id);
    // The 1 counts the separating comma. A message that holds only "i" always takes the next pair,
    // even one longer than the limit, because a split happens only once a pair is in.
    if (message.size() > 1 && message.size() + 1 + pair.size() > kMaxMessageLength) {
      messages.push_back(message);
      message = "i";
    }
    if (message.size() > 1) message += ',';
    message += pair;
  }
  messages.push_back(message);
  return messages;
}

}  // namespace posyvaled
