/*
 * Gives new accounts their starter appearance items and prices items for sale, telling appearance
 * items from ordinary ones by their code.
 */
#include "game/item_rules.h"

#include "protocol/inventory_messages.h"
#include "protocol/world_messages.h"

namespace posyvaled {

std::vector<std::string> StarterAppearanceItems(int appearance) {
  constexpr std::size_t kCount = 2;
  std::vector<std::string> codes;
  // Starts at 2 for an even look and 1 for an odd one, stepping by 2 and skipping the worn look:
  // appearance 4 gives "2" and "6", appearance 3 gives "1" and "5"; fewer come back if
  // kPresentAppearance is reached first.
  for (int code = appearance % 2 == 0 ? 2 : 1; code < kPresentAppearance && codes.size() < kCount;
       code += 2) {
    if (code != appearance) codes.push_back(std::to_string(code));
  }
  return codes;
}

void GiveStarterAppearanceItems(AccountRecords& store, int user_number, int appearance) {
  for (const std::string& code : StarterAppearanceItems(appearance)) store.AddItem(user_number, code);
}

int ItemPrice(std::string_view code) {
  return IsAppearanceItemCode(code) ? kAppearanceItemPrice : kOrdinaryItemPrice;
}

}  // namespace posyvaled
