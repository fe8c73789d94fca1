/*
 * Keeps logged-in users' handle names by user number, with every access under one mutex so another
 * thread can read while the server writes.
 */
#include "game/online_roster.h"

namespace posyvaled {

void OnlineRoster::Arrive(int user_number, const std::string& handle_name) {
  std::lock_guard lock(mutex_);
  online_[user_number] = handle_name;
}

void OnlineRoster::Leave(int user_number) {
  std::lock_guard lock(mutex_);
  online_.erase(user_number);
}

std::vector<std::string> OnlineRoster::HandleNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  // The names are copied while the lock is held, and the map's ordering yields them in user-number
  // order.
  for (const auto& [user_number, name] : online_) names.push_back(name);
  return names;
}

}  // namespace posyvaled
