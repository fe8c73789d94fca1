#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// random nonce and a keyed hash of these, the purpose and the subject. The
// key is kept in the store, so that every process of the sites and a
// restarted one accept a form; the store also remembers which tokens were
// used (see UseToken).
class FormTokens {
 public:
  // A new random key.
  static std::string NewKey();
  // `key` as NewKey makes it.
  explicit FormTokens(std::string_view key);

  std::string Make(std::string_view purpose, std::string_view subject, long long now) const;
  // Whether the token is valid; does not use it up.
  bool Check(std::string_view token, std::string_view purpose, std::string_view subject,
             long long now) const {
    return ValidUntil(token, purpose, subject, now).has_value();
  }
  // When a valid token expires (seconds since the epoch); nothing for an
  // invalid one.
  std::optional<long long> ValidUntil(std::string_view token, std::string_view purpose,
                                      std::string_view subject, long long now) const;

 private:
  std::string Mac(std::string_view purpose, std::string_view subject, long long made,
                  std::string_view nonce) const;

  std::string key_;
};

}  // namespace posyvaled
