// Signatures of update packages: Ed25519 (libsodium) over a fixed label,
// the package's file name and the package's bytes. Binding the name means a
// package signed as one version cannot be served as another.
//
// Keys and signatures are kept in small text files: the bytes as hex digits
// (either letter case) on one line, the line end optional ("\n" or
// "\r\n"). Anything else in such a file refuses it.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kPackagePublicKeyBytes = 32;
inline constexpr std::size_t kPackageSecretKeyBytes = 64;
inline constexpr std::size_t kPackageSignatureBytes = 64;

// The longest signature file: its hex digits and a CR LF.
inline constexpr std::size_t kPackageSignatureFileMaxBytes = kPackageSignatureBytes * 2 + 2;

using PackagePublicKey = std::array<unsigned char, kPackagePublicKeyBytes>;
using PackageSecretKey = std::array<unsigned char, kPackageSecretKeyBytes>;
using PackageSignature = std::array<unsigned char, kPackageSignatureBytes>;

// The text of a key or signature file; false when it is not exactly the
// hex digits of the right number of bytes and an optional line end.
bool ParsePackagePublicKey(std::string_view text, PackagePublicKey* key);
bool ParsePackageSecretKey(std::string_view text, PackageSecretKey* key);
bool ParsePackageSignature(std::string_view text, PackageSignature* signature);

// The file text of a key or signature: lower-case hex digits and "\n".
std::string PackageFileText(const unsigned char* bytes, std::size_t size);

// A new key pair; false when no random key could be made.
bool MakePackageKeys(PackagePublicKey* public_key, PackageSecretKey* secret_key);

// Signs the package file at package_path under file_name ("17.exe"); false
// when the file cannot be read.
bool SignPackage(const std::string& package_path, std::string_view file_name, const PackageSecretKey& secret_key,
                 PackageSignature* signature);

// True when the signature was made with the key's secret half over the
// package file at package_path under file_name.
bool PackageSignatureValid(const std::string& package_path, std::string_view file_name,
                           const PackageSignature& signature, const PackagePublicKey& public_key);

// Checks a downloaded package against its signature file with the public
// key file; false when either file is missing or malformed or the
// signature does not hold.
bool PackageFilesValid(const std::string& package_path, std::string_view file_name,
                       const std::string& signature_path, const std::string& public_key_path);

}  // namespace platform
