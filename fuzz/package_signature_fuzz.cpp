// Signature files of update packages, as fetched from the update server:
// the file is taken only when it spells exactly one signature, and it
// verifies the package only when it is the package's own signature.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/platform/package_signature.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Signed {
  std::string package_path;
  std::string signature_path;
  std::string key_path;
  platform::PackageSignature signature;
};

// A package with its key and true signature, made once per process.
const Signed& SignedPackage() {
  static const Signed made = [] {
    const std::string folder = MakeFuzzInstallDir();
    Signed result{folder + "17.exe", folder + "17.exe.sig", folder + "UpdateKey.pub", {}};
    WriteWholeFile(result.package_path, "#!/bin/sh\nexec ./Posyvale\n");
    platform::PackagePublicKey key;
    platform::PackageSecretKey secret;
    FUZZ_CHECK(platform::MakePackageKeys(&key, &secret));
    FUZZ_CHECK(platform::SignPackage(result.package_path, "17.exe", secret, &result.signature));
    WriteWholeFile(result.key_path, platform::PackageFileText(key.data(), key.size()));
    return result;
  }();
  return made;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char LowerCase(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Signed& package = SignedPackage();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  platform::PackageSignature signature;
  const bool parsed = platform::ParsePackageSignature(text, &signature);
  if (parsed) {
    // Only the digits and one line end; writing it back gives the same digits.
    const std::string_view digits = text.substr(0, platform::kPackageSignatureBytes * 2);
    const std::string_view rest = text.substr(digits.size());
    FUZZ_CHECK(rest.empty() || rest == "\n" || rest == "\r\n");
    const std::string written = platform::PackageFileText(signature.data(), signature.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
      FUZZ_CHECK(IsHexDigit(digits[i]));
      FUZZ_CHECK(written[i] == LowerCase(digits[i]));
    }
  }

  // The file read from disk decides the same, and nothing but the true
  // signature verifies the package.
  WriteWholeFile(package.signature_path, text);
  const bool valid =
      platform::PackageFilesValid(package.package_path, "17.exe", package.signature_path, package.key_path);
  FUZZ_CHECK(valid == (parsed && signature == package.signature));
  return 0;
}
