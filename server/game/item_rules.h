#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace posyvaled {

// The rules of items: what a new account is given, what items cost and
// pay, and what using one does. Item codes themselves are described in
// protocol/inventory_messages.h.

// What every new account finds in its inventory: ordinary items, and once
// its character has a look, the appearance items of StarterAppearanceItems.
inline constexpr const char* kStarterItems[] = {"i0", "i1", "i2"};
// Two appearance items a character of `appearance` can wear: a character
// only changes between looks of the same parity (boys even, girls odd),
// so these are of its own parity, and not the look it wears already.
std::vector<std::string> StarterAppearanceItems(int appearance);
void GiveStarterAppearanceItems(AccountRecords& store, int user_number, int appearance);

// The points that selling an item pays back, and what the service site's
// shops ask for one.
inline constexpr int kAppearanceItemPrice = 300;
inline constexpr int kOrdinaryItemPrice = 100;
int ItemPrice(std::string_view code);
inline constexpr int kAppearanceItemCost = 400;
inline constexpr int kOrdinaryItemCost = 150;

// Using an ordinary item raises the health by this much, up to the full
// health a new account starts with (shown to the user as 100).
inline constexpr int kOrdinaryItemHealth = 500;
inline constexpr int kFullHealth = 10000;

}  // namespace posyvaled
