#include "web/form_tokens.h"

#include <sodium.h>

#include <charconv>
#include <stdexcept>

namespace posyvaled {
namespace {

// A form left open longer than this must be loaded again.
constexpr long long kTokenLifetimeSeconds = 2 * 60 * 60;
// Used tokens remembered at most. A token is used only by a change made
// (a purchase, a post, an account, a character), each limited per account
// or address; should the changes within a token's lifetime outgrow this
// all the same, new forms are refused rather than old ones taken twice.
constexpr std::size_t kMaxUsedTokens = 200000;
// Random bytes that tell apart tokens made in the same second.
constexpr std::size_t kNonceBytes = 8;

}  // namespace

FormTokens::FormTokens() {
  static_assert(sizeof key_ == crypto_auth_KEYBYTES);
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  crypto_auth_keygen(key_.data());
}

std::string FormTokens::Mac(std::string_view purpose, std::string_view subject, long long made,
                            std::string_view nonce) const {
  // The lengths keep "a" + "bc" apart from "ab" + "c".
  std::string message = std::to_string(made) + "\n" + std::string(nonce) + "\n" +
                        std::to_string(purpose.size()) + ":" +
                        std::string(purpose) + std::to_string(subject.size()) + ":" +
                        std::string(subject);
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
              key_.data());
  char hex[crypto_auth_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

std::string FormTokens::Make(std::string_view purpose, std::string_view subject,
                             long long now) const {
  // Forms made in the same second for the same purpose and subject (two
  // tabs, say) must not share a token, or the second could not be sent.
  unsigned char random[kNonceBytes];
  randombytes_buf(random, sizeof random);
  char nonce[kNonceBytes * 2 + 1];
  sodium_bin2hex(nonce, sizeof nonce, random, sizeof random);
  return std::to_string(now) + "-" + nonce + "-" + Mac(purpose, subject, now, nonce);
}

bool FormTokens::Check(std::string_view token, std::string_view purpose, std::string_view subject,
                       long long now) const {
  std::size_t dash = token.find('-');
  if (dash == std::string_view::npos) return false;
  long long made = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + dash, made);
  if (error != std::errc() || end != token.data() + dash) return false;
  if (made > now || now - made > kTokenLifetimeSeconds) return false;
  std::string_view rest = token.substr(dash + 1);
  std::size_t second_dash = rest.find('-');
  if (second_dash != kNonceBytes * 2) return false;
  std::string expected = Mac(purpose, subject, made, rest.substr(0, second_dash));
  std::string_view given = rest.substr(second_dash + 1);
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

TokenUse FormTokens::Use(std::string_view token, std::string_view purpose,
                         std::string_view subject, long long now) {
  if (!Check(token, purpose, subject, now)) return TokenUse::kInvalid;
  if (used_.count(std::string(token)) != 0) return TokenUse::kAgain;
  if (used_.size() >= kMaxUsedTokens) {
    std::erase_if(used_, [now](const auto& item) {
      return now - item.second > kTokenLifetimeSeconds;
    });
    if (used_.size() >= kMaxUsedTokens) return TokenUse::kInvalid;
  }
  long long made = 0;
  std::from_chars(token.data(), token.data() + token.find('-'), made);
  used_.emplace(token, made);
  return TokenUse::kFirst;
}

}  // namespace posyvaled
