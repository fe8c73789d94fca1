/*
 * Makes and checks form tokens of the shape "<seconds>-<hex MAC>", keyed by a key libsodium draws
 * when the object is built, so tokens made before a restart fail. The MAC covers the time, the
 * purpose and the subject. Check reads the time back out of the token, refuses it when it lies in
 * the future or is older than two hours, then recomputes the MAC for the purpose and subject given
 * and compares the two in constant time.
 */
#include "form_tokens.h"

#include <sodium.h>

#include <charconv>
#include <stdexcept>

namespace posyvaled {
namespace {

// A form left open longer than this must be loaded again.
constexpr long long kTokenLifetimeSeconds = 2 * 60 * 60;

}  // namespace

FormTokens::FormTokens() {
  static_assert(sizeof key_ == crypto_auth_KEYBYTES);
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  crypto_auth_keygen(key_.data());
}

std::string FormTokens::Mac(std::string_view purpose, std::string_view subject,
                            long long made) const {
  // The lengths keep "a" + "bc" apart from "ab" + "c".
  std::string message = std::to_string(made) + "\n" + std::to_string(purpose.size()) + ":" +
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
  return std::to_string(now) + "-" + Mac(purpose, subject, now);
}

bool FormTokens::Check(std::string_view token, std::string_view purpose, std::string_view subject,
                       long long now) const {
  std::size_t dash = token.find('-');
  if (dash == std::string_view::npos) return false;
  long long made = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + dash, made);
  if (error != std::errc() || end != token.data() + dash) return false;
  // Example: made 1000 and now 8201 differ by 7201, over the 7200 s lifetime, so the token is
  // refused.
  if (made > now || now - made > kTokenLifetimeSeconds) return false;
  std::string expected = Mac(purpose, subject, made);
  std::string_view given = token.substr(dash + 1);
  // The sizes are compared first because sodium_memcmp compares a fixed length.
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace posyvaled
