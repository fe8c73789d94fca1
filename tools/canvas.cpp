/*
 * Draws anti-aliased shapes onto a float RGBA Canvas and encodes the result as BMP or PNG bytes.
 * Most shape functions build an inside-test lambda and pass it, with a bounding box, to FillShape.
 * FillShape samples each pixel and hands the hit fraction to Canvas::Blend as coverage. Every
 * drawing call paints through Blend over what is already there, so the order of calls decides what
 * ends up on top. AddOutline and Composite work on whole layers, and the encoders only read the
 * finished canvas.
 */
#include "canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <stdexcept>

namespace artgen {
namespace {

// That is 16 samples per pixel, so coverage comes in steps of 1/16.
constexpr int kSamples = 4;  // per axis, for edge coverage
constexpr float kPi = 3.14159265358979f;

// Projects p onto the line through a and b, then clamps t to [0, 1] so points past an end measure
// to that endpoint. A zero-length segment keeps t = 0 and measures to a. Example: with a=(0,0),
// b=(4,0) and p=(6,3), t=24/16 is clamped to 1 and the result is hypot(2,3), about 3.61.
float DistanceToSegment(Point p, Point a, Point b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float length2 = dx * dx + dy * dy;
  float t = 0;
  if (length2 > 0) {
    t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f);
  }
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Clamping before rounding makes out-of-range channels saturate instead of wrapping in the
// narrowing cast: 254.6 gives 255 and -3 gives 0.
std::uint8_t ToByte(float channel) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0f, 255.0f)));
}

// Least significant byte first, so PutLe(out, 40, 4) appends 40, 0, 0, 0.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

// A straight-alpha "over": the new colour weighs a, the old pixel keeps dst.a*(1-a), and their sum
// is the new alpha. The early return guarantees out_a >= a > 0, so the division is defined.
// Example: red at coverage 0.5 over opaque blue gives (127.5, 0, 127.5) with alpha 1. Coverage 1
// or more replaces the pixel outright.
void Canvas::Blend(int x, int y, Colour colour, float coverage) {
  if (!Contains(x, y) || coverage <= 0) return;
  Pixel& dst = At(x, y);
  const float a = std::min(coverage, 1.0f);
  const float keep = dst.a * (1 - a);
  const float out_a = a + keep;
  dst.r = (colour.r * a + dst.r * keep) / out_a;
  dst.g = (colour.g * a + dst.g * keep) / out_a;
  dst.b = (colour.b * a + dst.b * keep) / out_a;
  dst.a = out_a;
}

void FillShape(Canvas& canvas, float x0, float y0, float x1, float y1,
               const Shape& inside, Colour colour) {
  // The box is widened to whole pixels and clipped to the canvas. For example, x0=2.3 and x1=5.2
  // scan columns 2 to 5.
  const int left = std::max(0, static_cast<int>(std::floor(x0)));
  const int top = std::max(0, static_cast<int>(std::floor(y0)));
  const int right = std::min(canvas.Width(), static_cast<int>(std::ceil(x1)));
  const int bottom = std::min(canvas.Height(), static_cast<int>(std::ceil(y1)));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      int hits = 0;
      // Samples sit at sub-grid centres, at offsets 0.125, 0.375, 0.625 and 0.875 within the
      // pixel. A pixel cut in half by a vertical edge therefore gets 8 of 16 hits.
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          if (inside(x + (i + 0.5f) / kSamples, y + (j + 0.5f) / kSamples)) ++hits;
        }
      }
      canvas.Blend(x, y, colour, static_cast<float>(hits) / (kSamples * kSamples));
    }
  }
}

void FillRect(Canvas& canvas, int x, int y, int w, int h, Colour colour) {
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) canvas.Blend(col, row, colour, 1);
  }
}

void FillGradient(Canvas& canvas, int x, int y, int w, int h, Colour top, Colour bottom) {
  for (int row = 0; row < h; ++row) {
    // t runs from 0 on the first row to 1 on the last, so h=5 gives 0, 0.25, 0.5, 0.75 and 1. A
    // single row takes the top colour and avoids dividing by zero.
    const float t = h > 1 ? static_cast<float>(row) / static_cast<float>(h - 1) : 0;
    FillRect(canvas, x, y + row, w, 1, Mix(top, bottom, t));
  }
}

void FillRoundRect(Canvas& canvas, float x0, float y0, float x1, float y1, float radius,
                   Colour colour) {
  // A point counts when it lies in the box and within radius of its nearest point on the rectangle
  // shrunk by radius. Away from the corners that nearest point is the point itself, so only the
  // corners get rounded.
  auto inside = [=](float x, float y) {
    const float cx = std::clamp(x, x0 + radius, x1 - radius);
    const float cy = std::clamp(y, y0 + radius, y1 - radius);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
  FillShape(canvas, x0, y0, x1, y1, inside, colour);
}

void FillEllipse(Canvas& canvas, float cx, float cy, float rx, float ry, Colour colour) {
  auto inside = [=](float x, float y) {
    const float u = (x - cx) / rx;
    const float v = (y - cy) / ry;
    return u * u + v * v <= 1;
  };
  FillShape(canvas, cx - rx, cy - ry, cx + rx, cy + ry, inside, colour);
}

void FillCircle(Canvas& canvas, float cx, float cy, float r, Colour colour) {
  FillEllipse(canvas, cx, cy, r, r, colour);
}

void FillPolygon(Canvas& canvas, const std::vector<Point>& points, Colour colour) {
  if (points.size() < 3) return;
  float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // Even-odd ray casting counts the edges crossed by a ray running right from the point. The
  // straddle test admits only edges spanning y, which excludes horizontal edges, so b.y never
  // equals a.y in the division. The j = i++ step pairs each vertex with its predecessor, which
  // closes the outline from the last vertex back to the first.
  auto inside = [&points](float x, float y) {
    bool in = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Point& a = points[i];
      const Point& b = points[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  FillShape(canvas, x0, y0, x1, y1, inside, colour);
}

void FillStar(Canvas& canvas, float cx, float cy, float outer, float inner, Colour colour) {
  std::vector<Point> points;
  // Even i takes the outer radius and odd i the inner. At i=0, cos is about 0 and sin about -1, so
  // the first point is (cx, cy - outer), straight above the centre.
  for (int i = 0; i < 10; ++i) {
    const float radius = i % 2 == 0 ? outer : inner;
    const float angle = -1.5707963f + static_cast<float>(i) * 0.6283185f;
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  FillPolygon(canvas, points, colour);
}

void DrawLine(Canvas& canvas, Point a, Point b, float width, Colour colour) {
  const float half = width / 2;
  auto inside = [=](float x, float y) { return DistanceToSegment({x, y}, a, b) <= half; };
  FillShape(canvas, std::min(a.x, b.x) - half, std::min(a.y, b.y) - half,
            std::max(a.x, b.x) + half, std::max(a.y, b.y) + half, inside, colour);
}

void DrawArc(Canvas& canvas, Point centre, float radius, float from_deg, float to_deg,
             float width, Colour colour) {
  const float half = width / 2;
  auto inside = [=](float x, float y) {
    const float dx = x - centre.x;
    const float dy = y - centre.y;
    if (std::abs(std::hypot(dx, dy) - radius) > half) return false;
    // The angle is taken relative to from_deg and wrapped into [0, 360), so an arc can cross 0.
    // For example, with from 300 and to 420, a point at 30 degrees wraps to 90, which is at most
    // 120, so it is kept.
    float angle = std::atan2(dy, dx) * 180 / kPi - from_deg;
    while (angle < 0) angle += 360;
    while (angle >= 360) angle -= 360;
    return angle <= to_deg - from_deg;
  };
  const float reach = radius + half;
  FillShape(canvas, centre.x - reach, centre.y - reach, centre.x + reach, centre.y + reach,
            inside, colour);
}

void SetPixel(Canvas& canvas, int x, int y, Colour colour) { canvas.Blend(x, y, colour, 1); }

// Grows the layer by one pixel. Each ring pixel takes the highest alpha in its 3x3 neighbourhood,
// painted in the outline colour. The original is then composited on top, so the outline colour
// shows only in the grown margin. Finally the result replaces the layer.
void AddOutline(Canvas& layer, Colour colour) {
  Canvas ring(layer.Width(), layer.Height());
  for (int y = 0; y < layer.Height(); ++y) {
    for (int x = 0; x < layer.Width(); ++x) {
      float reach = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (layer.Contains(x + dx, y + dy)) reach = std::max(reach, layer.At(x + dx, y + dy).a);
        }
      }
      ring.Blend(x, y, colour, reach);
    }
  }
  Composite(ring, layer, 0, 0);
  layer = ring;
}

void Composite(Canvas& target, const Canvas& layer, int dx, int dy, bool hard_edges) {
  for (int y = 0; y < layer.Height(); ++y) {
    for (int x = 0; x < layer.Width(); ++x) {
      const Pixel& p = layer.At(x, y);
      float coverage = p.a;
      if (hard_edges) coverage = p.a >= 0.5f ? 1.0f : 0.0f;
      target.Blend(x + dx, y + dy, {p.r, p.g, p.b}, coverage);
    }
  }
}

std::vector<std::uint8_t> EncodeBmp(const Canvas& canvas) {
  // Rows round up to a multiple of four bytes, so a width of 5 needs 15 bytes and is padded to 16.
  const int row_bytes = (canvas.Width() * 3 + 3) / 4 * 4;
  const auto image_size = static_cast<std::uint32_t>(row_bytes * canvas.Height());
  constexpr std::uint32_t kHeaderSize = 14 + 40;
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + image_size);
  // File header.
  out.push_back('B');
  out.push_back('M');
  PutLe(out, kHeaderSize + image_size, 4);
  PutLe(out, 0, 4);  // two reserved words
  PutLe(out, kHeaderSize, 4);
  // Information header: positive height means the rows run bottom-up.
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(canvas.Width()), 4);
  PutLe(out, static_cast<std::uint32_t>(canvas.Height()), 4);
  PutLe(out, 1, 2);   // planes
  PutLe(out, 24, 2);  // bits per pixel
  PutLe(out, 0, 4);   // BI_RGB, no compression
  PutLe(out, image_size, 4);
  PutLe(out, 2835, 4);  // 72 dots per inch, in pixels per metre
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);  // colours used
  PutLe(out, 0, 4);  // important colours
  // Rows go from the last canvas row upward to match the positive height, and each pixel is
  // written blue, green, red.
  for (int y = canvas.Height() - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const Pixel& p = canvas.At(x, y);
      out.push_back(ToByte(p.b));
      out.push_back(ToByte(p.g));
      out.push_back(ToByte(p.r));
    }
    for (int pad = canvas.Width() * 3; pad < row_bytes; ++pad) out.push_back(0);
  }
  return out;
}

// Alpha runs 0..1, so it is scaled by 255 before ToByte, while the colour channels are already
// 0..255.
std::vector<std::uint8_t> EncodePng(const Canvas& canvas) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("cannot start a PNG encoder");
  }
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(canvas.Width()) * canvas.Height() * 4);
  std::vector<png_bytep> row_pointers;
  for (int y = 0; y < canvas.Height(); ++y) {
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * canvas.Width() * 4;
    row_pointers.push_back(row);
    for (int x = 0; x < canvas.Width(); ++x) {
      const Pixel& p = canvas.At(x, y);
      row[4 * x] = ToByte(p.r);
      row[4 * x + 1] = ToByte(p.g);
      row[4 * x + 2] = ToByte(p.b);
      row[4 * x + 3] = ToByte(p.a * 255.0f);
    }
  }
  // libpng reports errors by jumping back here. The non-zero branch frees both structs and throws.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode a PNG file");
  }
  // The captureless lambda converts to the function pointer libpng expects. png_get_io_ptr returns
  // &out, so the encoded chunks accumulate in out.
  png_set_write_fn(
      png, &out,
      [](png_structp writer, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(writer));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.Width()), static_cast<png_uint_32>(canvas.Height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, row_pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace artgen
