#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace posyvaled {

// Who is logged in to the game, kept by the game server and read by the web
// sites on their own thread.
class OnlineRoster {
 public:
  void Arrive(int user_number, const std::string& handle_name);
  void Leave(int user_number);
  // Handle names (CP932) in the order of user numbers.
  std::vector<std::string> HandleNames() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> online_;
};

}  // namespace posyvaled
