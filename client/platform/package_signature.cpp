#include "client/platform/package_signature.h"

#include <sodium.h>

#include <cstdio>
#include <memory>

namespace platform {
namespace {

static_assert(kPackagePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kPackageSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kPackageSignatureBytes == crypto_sign_BYTES);

// Signed ahead of the file name, so that a signature made for packages can
// never be taken for one over anything else signed with the same key.
constexpr char kSignedLabel[] = "Posyvale update package";

// Key and signature files are one line; a longer file is refused unread.
constexpr std::size_t kLineEndBytes = 2;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ParseHexLine(std::string_view text, unsigned char* bytes, std::size_t size) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  if (text.size() != size * 2) return false;
  std::size_t decoded = 0;
  return sodium_hex2bin(bytes, size, text.data(), text.size(), nullptr, &decoded, nullptr) == 0 &&
         decoded == size;
}

// Reads a file of at most max_bytes; false when it is missing, unreadable
// or longer.
bool ReadSmallFile(const std::string& path, std::size_t max_bytes, std::string* text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  text->assign(max_bytes + 1, '\0');
  const std::size_t read = std::fread(text->data(), 1, text->size(), file.get());
  if (std::ferror(file.get()) || read > max_bytes) return false;
  text->resize(read);
  return true;
}

// Feeds the label, the file name and the package's bytes to the signature
// state; false when the package cannot be read.
bool HashPackage(crypto_sign_state* state, const std::string& package_path, std::string_view file_name) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(package_path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  crypto_sign_init(state);
  // The label and the name each end with a NUL byte, which neither holds,
  // so every (name, bytes) pair gives a different message.
  crypto_sign_update(state, reinterpret_cast<const unsigned char*>(kSignedLabel), sizeof kSignedLabel);
  const std::string name(file_name);
  crypto_sign_update(state, reinterpret_cast<const unsigned char*>(name.c_str()), name.size() + 1);
  unsigned char chunk[65536];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) crypto_sign_update(state, chunk, read);
  return !std::ferror(file.get());
}

}  // namespace

bool ParsePackagePublicKey(std::string_view text, PackagePublicKey* key) {
  return ParseHexLine(text, key->data(), key->size());
}

bool ParsePackageSecretKey(std::string_view text, PackageSecretKey* key) {
  return ParseHexLine(text, key->data(), key->size());
}

bool ParsePackageSignature(std::string_view text, PackageSignature* signature) {
  return ParseHexLine(text, signature->data(), signature->size());
}

std::string PackageFileText(const unsigned char* bytes, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.back() = '\n';
  return text;
}

bool MakePackageKeys(PackagePublicKey* public_key, PackageSecretKey* secret_key) {
  return SodiumReady() && crypto_sign_keypair(public_key->data(), secret_key->data()) == 0;
}

bool SignPackage(const std::string& package_path, std::string_view file_name, const PackageSecretKey& secret_key,
                 PackageSignature* signature) {
  crypto_sign_state state;
  return SodiumReady() && HashPackage(&state, package_path, file_name) &&
         crypto_sign_final_create(&state, signature->data(), nullptr, secret_key.data()) == 0;
}

bool PackageSignatureValid(const std::string& package_path, std::string_view file_name,
                           const PackageSignature& signature, const PackagePublicKey& public_key) {
  crypto_sign_state state;
  return SodiumReady() && HashPackage(&state, package_path, file_name) &&
         crypto_sign_final_verify(&state, signature.data(), public_key.data()) == 0;
}

bool PackageFilesValid(const std::string& package_path, std::string_view file_name,
                       const std::string& signature_path, const std::string& public_key_path) {
  std::string key_text;
  std::string signature_text;
  PackagePublicKey key;
  PackageSignature signature;
  return ReadSmallFile(public_key_path, kPackagePublicKeyBytes * 2 + kLineEndBytes, &key_text) &&
         ParsePackagePublicKey(key_text, &key) &&
         ReadSmallFile(signature_path, kPackageSignatureFileMaxBytes, &signature_text) &&
         ParsePackageSignature(signature_text, &signature) &&
         PackageSignatureValid(package_path, file_name, signature, key);
}

}  // namespace platform
