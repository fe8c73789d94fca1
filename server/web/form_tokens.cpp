#include "web/form_tokens.h"

#include <sodium.h>

#include <charconv>
#include <stdexcept>

namespace posyvaled {
namespace {

// A form left open longer than this must be loaded again.
constexpr long long kTokenLifetimeSeconds = 2 * 60 * 60;
// Random bytes that tell apart tokens made in the same second.
constexpr std::size_t kNonceBytes = 8;

}  // namespace

std::string FormTokens::NewKey() {
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  std::string key(crypto_auth_KEYBYTES, '\0');
  crypto_auth_keygen(reinterpret_cast<unsigned char*>(key.data()));
  return key;
}

FormTokens::FormTokens(std::string_view key) : key_(key) {
  if (key_.size() != crypto_auth_KEYBYTES) throw std::runtime_error("a form key has the wrong size");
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
              reinterpret_cast<const unsigned char*>(key_.data()));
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

std::optional<long long> FormTokens::ValidUntil(std::string_view token, std::string_view purpose,
                                                std::string_view subject, long long now) const {
  std::size_t dash = token.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  long long made = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + dash, made);
  if (error != std::errc() || end != token.data() + dash) return std::nullopt;
  if (made > now || now - made > kTokenLifetimeSeconds) return std::nullopt;
  std::string_view rest = token.substr(dash + 1);
  std::size_t second_dash = rest.find('-');
  if (second_dash != kNonceBytes * 2) return std::nullopt;
  std::string expected = Mac(purpose, subject, made, rest.substr(0, second_dash));
  std::string_view given = rest.substr(second_dash + 1);
  if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  return made + kTokenLifetimeSeconds;
}

}  // namespace posyvaled
