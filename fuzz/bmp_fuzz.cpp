// The bitmap reader on any file: a decoded picture has the size it claims,
// within the reader's limits, and only 24-bit colours; ASan watches every
// read of the file's bytes.
#include <cstdint>
#include <span>

#include "client/world/bmp_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<BmpImage> image = DecodeBmp(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  FUZZ_CHECK(image->width > 0 && image->width <= kMaxBmpSide);
  FUZZ_CHECK(image->height > 0 && image->height <= kMaxBmpSide);
  FUZZ_CHECK(static_cast<std::int64_t>(image->width) * image->height <= kMaxBmpPixels);
  FUZZ_CHECK(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height);
  for (const std::uint32_t pixel : image->pixels) FUZZ_CHECK(pixel <= 0xFFFFFF);
  return 0;
}
