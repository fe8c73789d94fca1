/*
 * Gives each fuzz target a temporary install folder with a "mail" subfolder, removed when the
 * process exits, plus whole-file reads and writes in binary mode.
 */
#include "fuzz/fuzz_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::filesystem::path>& FoldersToRemove() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

void RemoveFolders() {
  // The error_code overload keeps a failed removal at exit from throwing.
  std::error_code ignored;
  for (const auto& folder : FoldersToRemove()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

std::string MakeFuzzInstallDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "posyvale-fuzz-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so it gets the string's own writable buffer.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // The remover is registered once, with the first folder; later folders are only added to the
  // list.
  if (FoldersToRemove().empty()) std::atexit(RemoveFolders);
  FoldersToRemove().emplace_back(pattern);
  std::filesystem::create_directory(std::filesystem::path(pattern) / "mail");
  return pattern + "/";
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  content->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}
