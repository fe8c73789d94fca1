// posyvale-sign: makes the key pair for update packages and signs and
// checks packages with it.
//
//   posyvale-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   posyvale-sign sign SECRET_KEY_FILE PACKAGE     writes PACKAGE.sig
//   posyvale-sign verify PUBLIC_KEY_FILE PACKAGE   checks PACKAGE.sig
//
// A package is signed under its file name ("17.exe"), so it must carry the
// name it will have in the update folder when it is signed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "client/platform/package_signature.h"

namespace {

constexpr char kUsage[] =
    "usage: posyvale-sign keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
    "       posyvale-sign sign SECRET_KEY_FILE PACKAGE\n"
    "       posyvale-sign verify PUBLIC_KEY_FILE PACKAGE\n";

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return static_cast<bool>(in);
}

// Writes a new file with the given permission bits; an existing file is
// left alone and counts as a failure, so a key is never overwritten.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t permissions) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, permissions);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written) {
    std::perror(path.c_str());
    unlink(path.c_str());
    return false;
  }
  return true;
}

int MakeKeys(const std::string& secret_path, const std::string& public_path) {
  platform::PackagePublicKey public_key;
  platform::PackageSecretKey secret_key;
  if (!platform::MakePackageKeys(&public_key, &secret_key)) {
    std::cerr << "posyvale-sign: cannot make a key pair\n";
    return 1;
  }
  if (!WriteNewFile(secret_path, platform::PackageFileText(secret_key.data(), secret_key.size()), 0600)) {
    return 1;
  }
  if (!WriteNewFile(public_path, platform::PackageFileText(public_key.data(), public_key.size()), 0644)) {
    unlink(secret_path.c_str());
    return 1;
  }
  return 0;
}

int Sign(const std::string& secret_path, const std::string& package_path) {
  std::string text;
  platform::PackageSecretKey secret_key;
  if (!ReadText(secret_path, &text) || !platform::ParsePackageSecretKey(text, &secret_key)) {
    std::cerr << "posyvale-sign: " << secret_path << " is no secret key file\n";
    return 1;
  }
  platform::PackageSignature signature;
  if (!platform::SignPackage(package_path, FileName(package_path), secret_key, &signature)) {
    std::cerr << "posyvale-sign: cannot read " << package_path << "\n";
    return 1;
  }
  const std::string signature_path = package_path + ".sig";
  std::ofstream out(signature_path, std::ios::binary | std::ios::trunc);
  out << platform::PackageFileText(signature.data(), signature.size());
  out.close();
  if (!out) {
    std::cerr << "posyvale-sign: cannot write " << signature_path << "\n";
    return 1;
  }
  return 0;
}

int Verify(const std::string& public_path, const std::string& package_path) {
  if (!platform::PackageFilesValid(package_path, FileName(package_path), package_path + ".sig", public_path)) {
    std::cerr << "posyvale-sign: " << package_path << ".sig does not verify " << package_path << " with "
              << public_path << "\n";
    return 1;
  }
  std::cout << package_path << ": signature verified\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "keygen") return MakeKeys(args[1], args[2]);
  if (args.size() == 3 && args[0] == "sign") return Sign(args[1], args[2]);
  if (args.size() == 3 && args[0] == "verify") return Verify(args[1], args[2]);
  std::cerr << kUsage;
  return 2;
}
