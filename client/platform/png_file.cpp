#include "client/platform/png_file.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <string_view>

#include "client/platform/files.h"

namespace platform {

bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The image takes the buffer over and frees it with free().
  auto* rgb = static_cast<unsigned char*>(std::malloc(count * 3));
  if (!rgb) return false;
  for (std::size_t i = 0; i < count; ++i) {
    rgb[i * 3] = static_cast<unsigned char>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
  }
  wxImage image(width, height, rgb);
  wxLogNull quiet;  // a failure is the caller's to tell, not a box of the toolkit's
  wxMemoryOutputStream encoded;
  if (!image.SaveFile(encoded, wxBITMAP_TYPE_PNG)) return false;
  std::string bytes(encoded.GetLength(), '\0');
  encoded.CopyTo(bytes.data(), bytes.size());
  return ReplaceFileContent(path, bytes);
}

}  // namespace platform
