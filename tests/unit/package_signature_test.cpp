// Update package signatures: the key and signature file texts, what a
// signature binds, and the signing tool.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/platform/package_signature.h"
#include "tests/support/test_files.h"

namespace {

using platform::PackagePublicKey;
using platform::PackageSecretKey;
using platform::PackageSignature;
using testsupport::ReadFile;

class PackageSignatureTest : public ::testing::Test {
 protected:
  // mkdtemp fills the XXXXXX in place; the trailing slash lets file names be appended directly.
  void SetUp() override {
    char pattern[] = "/tmp/posyvale-signature-XXXXXX";
    folder_ = std::string(mkdtemp(pattern)) + "/";
  }
  // The folder holds keys and packages made by the tool, so it is removed whole through the shell.
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  // Writes raw bytes and returns the full path for use as an argument.
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ + name, std::ios::binary) << content;
    return folder_ + name;
  }

  // Runs the signing tool with the arguments; its exit code.
  static int Tool(const std::string& arguments) {
    // The tool's error output is dropped; a tool killed by a signal has no exit status and gives
    // -1, which no exit code can equal.
    const int status = std::system((std::string(POSYVALE_SIGN_PROGRAM) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder_;
};

TEST(PackageSignatureText, TakesOnlyHexDigitsOfTheRightLengthAndOneLineEnd) {
  // 128 hex digits are 64 bytes: a signature is 64 bytes and, as checked below, a public key is
  // 32.
  const std::string digits = std::string(64, 'a') + std::string(64, '0');
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // Only the 128 digits followed by nothing, one LF or one CR LF are taken; an odd count, 126 or
  // 130 digits, blanks, a non-hex digit or an embedded NUL are refused.
  const Case cases[] = {
      {"bare digits", digits, true},
      {"line feed", digits + "\n", true},
      {"CR LF", digits + "\r\n", true},
      {"upper case", std::string(64, 'A') + std::string(64, '0'), true},
      {"lone CR", digits + "\r", false},
      {"two line ends", digits + "\n\n", false},
      {"one digit short", digits.substr(1), false},
      {"one byte short", digits.substr(2), false},
      {"one byte more", digits + "00", false},
      {"blank after", digits + " \n", false},
      {"blank before", " " + digits.substr(1), false},
      {"not a hex digit", "g" + digits.substr(1), false},
      {"NUL inside", digits.substr(0, 60) + std::string(1, '\0') + digits.substr(61), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // Zero-filled first, so the 0xAA in byte 0 can only come from parsing "aa"; byte 63 comes from
    // the final "00".
    PackageSignature signature{};
    EXPECT_EQ(platform::ParsePackageSignature(c.text, &signature), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(signature[0], 0xAA) << c.what;
      EXPECT_EQ(signature[63], 0x00) << c.what;
    }
  }
  // A key line is half as long.
  PackagePublicKey key{};
  // 64 digits are taken as a key, while the 128-digit signature text is refused.
  EXPECT_TRUE(platform::ParsePackagePublicKey(digits.substr(0, 64) + "\n", &key));
  EXPECT_FALSE(platform::ParsePackagePublicKey(digits, &key));
}

// A signature holds only for the same key, the same name and the same bytes.
TEST_F(PackageSignatureTest, SignatureBindsKeyNameAndBytes) {
  PackagePublicKey key;
  PackageSecretKey secret;
  PackagePublicKey other_key;
  PackageSecretKey other_secret;
  // Two independent key pairs let one row check a valid signature against the wrong key.
  ASSERT_TRUE(platform::MakePackageKeys(&key, &secret));
  ASSERT_TRUE(platform::MakePackageKeys(&other_key, &other_secret));
  // The package is 100003 bytes, and "changed.exe" below differs from it only in its last byte.
  const std::string package = Write("17.exe", std::string(100000, 'p') + "end");
  PackageSignature signature;
  // The signature covers the name "17.exe" as well as the bytes, so changing only the name must
  // make it fail.
  ASSERT_TRUE(platform::SignPackage(package, "17.exe", secret, &signature));

  PackageSignature flipped = signature;
  // The copy differs from the valid signature in one bit of byte 10.
  flipped[10] ^= 0x01;
  const std::string changed = Write("changed.exe", std::string(100000, 'p') + "enD");
  const std::string empty = Write("empty.exe", "");
  struct Case {
    const char* what;
    std::string path;
    const char* name;
    // The rows hold references; the signatures and keys they point to outlive the array.
    const PackageSignature& signature;
    const PackagePublicKey& key;
    bool valid;
  };
  const Case cases[] = {
      {"as signed", package, "17.exe", signature, key, true},
      {"one byte changed", changed, "17.exe", signature, key, false},
      {"empty file", empty, "17.exe", signature, key, false},
      {"another name", package, "18.exe", signature, key, false},
      {"another key", package, "17.exe", signature, other_key, false},
      {"one bit flipped", package, "17.exe", flipped, key, false},
      {"missing file", folder_ + "none.exe", "17.exe", signature, key, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PackageSignatureValid(c.path, c.name, c.signature, c.key), c.valid) << c.what;
  }
}

TEST_F(PackageSignatureTest, ToolMakesKeysSignsAndVerifies) {
  const std::string secret = folder_ + "update.key";
  const std::string public_key = folder_ + "UpdateKey.pub";
  ASSERT_EQ(Tool("keygen " + secret + " " + public_key), 0);
  struct stat info {};
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  // keygen must create the secret key with owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the secret key is readable by others";

  // An existing key is never replaced.
  const std::string secret_text = ReadFile(secret);
  // keygen fails when the secret key file exists, and the old key must stay byte for byte.
  EXPECT_NE(Tool("keygen " + secret + " " + folder_ + "other.pub"), 0);
  EXPECT_EQ(ReadFile(secret), secret_text);

  const std::string package = Write("17.exe", "#!/bin/sh\necho updated\n");
  ASSERT_EQ(Tool("sign " + secret + " " + package), 0);
  // sign writes its signature beside the package as package plus ".sig", which is where
  // PackageFilesValid and verify find it.
  EXPECT_TRUE(platform::PackageFilesValid(package, "17.exe", package + ".sig", public_key));
  EXPECT_EQ(Tool("verify " + public_key + " " + package), 0);

  Write("17.exe", "#!/bin/sh\necho tampered\n");
  // verify exits 1 when the bytes no longer match their signature.
  EXPECT_EQ(Tool("verify " + public_key + " " + package), 1);
  EXPECT_NE(Tool("sign " + public_key + " " + package), 0) << "a public key signed";
  // sign with no package argument exits 2, which is distinct from 1, the exit of a failed verify.
  EXPECT_EQ(Tool("sign " + secret), 2);
}

}  // namespace
