// Helpers shared by the fuzz targets.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Stops the run with a finding when a property does not hold.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// A fresh folder of its own under the temporary folder, with a trailing "/";
// it stands for the install folder. Removed when the process ends.
std::string MakeFuzzInstallDir();

// The whole content of a file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* content);
void WriteWholeFile(const std::string& path, std::string_view content);

// True when the fixed-size text buffer holds its terminating zero.
template <std::size_t N>
bool Terminated(const char (&text)[N]) {
  for (char c : text) {
    if (c == '\0') return true;
  }
  return false;
}
