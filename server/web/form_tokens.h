#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace posyvaled {

enum class TokenUse {
  kFirst,    // valid and not used before: the change may be made
  kAgain,    // valid but used already (a second click, Back and Reload)
  kInvalid,  // altered, for another form or subject, or too old
};

// Tokens against cross-site requests and repeated forms: every form that
// changes something carries one, made for what the form does and for
// whom, and the change is made only when the token comes back unaltered,
// not too old and for the first time. A token is the time it was made, a
// random nonce and a keyed hash of these, the purpose and the subject; the
// key is new each time the server starts. Used tokens are remembered until they
// expire.
class FormTokens {
 public:
  FormTokens();

  std::string Make(std::string_view purpose, std::string_view subject, long long now) const;
  // Whether the token is valid; does not use it up.
  bool Check(std::string_view token, std::string_view purpose, std::string_view subject,
             long long now) const;
  bool WasUsed(std::string_view token) const { return used_.count(std::string(token)) != 0; }
  // Uses the token up when it is valid and new.
  TokenUse Use(std::string_view token, std::string_view purpose, std::string_view subject,
               long long now);

 private:
  std::string Mac(std::string_view purpose, std::string_view subject, long long made,
                  std::string_view nonce) const;

  std::array<unsigned char, 32> key_;
  // Used tokens and when each was made.
  std::unordered_map<std::string, long long> used_;
};

}  // namespace posyvaled
