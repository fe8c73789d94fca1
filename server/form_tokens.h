#pragma once

#include <array>
#include <string>
#include <string_view>

namespace posyvaled {

// Tokens against cross-site requests: every form that changes something
// carries one, made for what the form does and for whom, and the change is
// made only when the token comes back unaltered and not too old. A token is
// the time it was made and a keyed hash of that time, the purpose and the
// subject; the key is new each time the server starts.
class FormTokens {
 public:
  FormTokens();

  std::string Make(std::string_view purpose, std::string_view subject, long long now) const;
  bool Check(std::string_view token, std::string_view purpose, std::string_view subject,
             long long now) const;

 private:
  std::string Mac(std::string_view purpose, std::string_view subject, long long made) const;

  std::array<unsigned char, 32> key_;
};

}  // namespace posyvaled
