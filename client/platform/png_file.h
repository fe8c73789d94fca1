// Pictures written as PNG files.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Writes rows of 32-bit 0x00RRGGBB pixels as a PNG file (path in the file
// system's own bytes), replacing a file that is there. False when it could
// not be written.
bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace platform
