#include "client/platform/shared_image.h"

#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <vector>

namespace platform::detail {
namespace {

// The frame's pixels as the X server must read them: 32 bits a pixel in the
// host's byte order, red, green and blue in the low three bytes, no alpha.
bool TakesFramePixels(const XImage& image, const Visual& visual) {
  const int host_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  return image.bits_per_pixel == 32 && image.byte_order == host_order && visual.red_mask == 0xFF0000 &&
         visual.green_mask == 0x00FF00 && visual.blue_mask == 0x0000FF &&
         image.bytes_per_line == image.width * 4;
}

}  // namespace

bool SharedImagePresenter::Put(GdkWindow* window, const cairo_region_t* uncovered, const std::uint32_t* pixels,
                               int width, int height) {
  if (refused_ || !window || !gdk_window_is_viewable(window)) return false;
  const int scale = gdk_window_get_scale_factor(window);
  if (gdk_window_get_width(window) * scale != width || gdk_window_get_height(window) * scale != height) return false;
  // The toolkit draws most windows inside the X window of an ancestor; the
  // frame goes there, at the window's place.
  int x = 0;
  int y = 0;
  GdkWindow* native = window;
  while (!gdk_window_has_native(native)) {
    int parent_x = 0;
    int parent_y = 0;
    gdk_window_get_position(native, &parent_x, &parent_y);
    x += parent_x;
    y += parent_y;
    native = gdk_window_get_parent(native);
    if (!native) return false;
  }
  if (!Prepare(native, width, height)) return false;
  const bool moved = SetClip(window, uncovered, x * scale, y * scale, scale);
  // A frame equal to the one shown needs nothing from the server.
  if (!FindChangedRows(pixels, moved || !shown_)) return true;
  Segment& segment = segments_[next_];
  WaitUntilServerRead(segment);
  CopyChangedRows(segment, pixels);
  PutChangedRows(segment, x * scale, y * scale);
  segment.put_pending = true;
  XFlush(display_);
  next_ ^= 1;
  shown_ = true;
  previous_.swap(changed_);
  return true;
}

bool SharedImagePresenter::FindChangedRows(const std::uint32_t* pixels, bool all) {
  const auto row_bytes = static_cast<std::size_t>(width_) * 4;
  const char* shown = segments_[next_ ^ 1].image->data;
  const auto* frame = reinterpret_cast<const char*>(pixels);
  bool any = false;
  for (int row = 0; row < height_; ++row) {
    const std::size_t offset = static_cast<std::size_t>(row) * row_bytes;
    const bool changed = all || std::memcmp(frame + offset, shown + offset, row_bytes) != 0;
    changed_[static_cast<std::size_t>(row)] = changed;
    any = any || changed;
  }
  return any;
}

void SharedImagePresenter::CopyChangedRows(Segment& segment, const std::uint32_t* pixels) {
  const auto row_bytes = static_cast<std::size_t>(width_) * 4;
  const auto* frame = reinterpret_cast<const char*>(pixels);
  for (int row = 0; row < height_; ++row) {
    const auto index = static_cast<std::size_t>(row);
    if (!changed_[index] && !previous_[index]) continue;
    const std::size_t offset = index * row_bytes;
    std::memcpy(segment.image->data + offset, frame + offset, row_bytes);
  }
}

// Each run of changed rows is one request; the server answers the last one
// with a completion event once it has read the segment, and reading that
// event moves the last request processed past all of them.
void SharedImagePresenter::PutChangedRows(Segment& segment, int x, int y) {
  int run_start = -1;
  int last_start = -1;
  int last_end = -1;
  for (int row = 0; row <= height_; ++row) {
    const bool changed = row < height_ && changed_[static_cast<std::size_t>(row)];
    if (changed && run_start < 0) run_start = row;
    if (changed || run_start < 0) continue;
    if (last_start >= 0) PutRows(segment, x, y, last_start, last_end, false);
    last_start = run_start;
    last_end = row;
    run_start = -1;
  }
  segment.put_request = NextRequest(display_);
  PutRows(segment, x, y, last_start, last_end, true);
}

void SharedImagePresenter::PutRows(Segment& segment, int x, int y, int first, int end, bool completion) {
  XShmPutImage(display_, target_, gc_, segment.image, 0, first, x, y + first, static_cast<unsigned>(width_),
               static_cast<unsigned>(end - first), completion ? True : False);
}

// The drawing is limited to the window's visible part that nothing drawn
// over it covers, in the target's pixels; the clip is sent again only when
// it changed, and then true tells that the whole frame must be put.
bool SharedImagePresenter::SetClip(GdkWindow* window, const cairo_region_t* uncovered, int x, int y, int scale) {
  cairo_region_t* visible = gdk_window_get_clip_region(window);
  cairo_region_intersect(visible, uncovered);
  if (clip_ && x == clip_x_ && y == clip_y_ && cairo_region_equal(visible, clip_)) {
    cairo_region_destroy(visible);
    return false;
  }
  if (clip_) cairo_region_destroy(clip_);
  clip_ = visible;
  clip_x_ = x;
  clip_y_ = y;
  const int count = cairo_region_num_rectangles(visible);
  std::vector<XRectangle> rectangles(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t part;
    cairo_region_get_rectangle(visible, i, &part);
    rectangles[static_cast<std::size_t>(i)] = {static_cast<short>(part.x * scale), static_cast<short>(part.y * scale),
                                               static_cast<unsigned short>(part.width * scale),
                                               static_cast<unsigned short>(part.height * scale)};
  }
  XSetClipRectangles(display_, gc_, x, y, rectangles.data(), count, Unsorted);
  return true;
}

// A segment is written only after the server has read the frame put from
// it before. Usually its completion event has long come in; otherwise one
// round trip waits for it.
void SharedImagePresenter::WaitUntilServerRead(Segment& segment) {
  if (!segment.put_pending) return;
  if (static_cast<long>(LastKnownRequestProcessed(display_) - segment.put_request) < 0) XSync(display_, False);
  segment.put_pending = false;
}

bool SharedImagePresenter::Prepare(GdkWindow* native, int width, int height) {
  GdkDisplay* gdk_display = gdk_window_get_display(native);
  if (!GDK_IS_X11_DISPLAY(gdk_display)) {
    refused_ = true;
    return false;
  }
  const Window target = gdk_x11_window_get_xid(native);
  if (gc_ && target == target_ && width == width_ && height == height_) return true;
  Release();
  gdk_display_ = gdk_display;
  display_ = GDK_DISPLAY_XDISPLAY(gdk_display);
  GdkVisual* visual = gdk_window_get_visual(native);
  if (!XShmQueryExtension(display_) || gdk_visual_get_depth(visual) != 24 ||
      !Attach(segments_[0], gdk_x11_visual_get_xvisual(visual), width, height) ||
      !Attach(segments_[1], gdk_x11_visual_get_xvisual(visual), width, height)) {
    Release();
    refused_ = true;
    return false;
  }
  target_ = target;
  width_ = width;
  height_ = height;
  previous_.assign(static_cast<std::size_t>(height), true);
  changed_.assign(static_cast<std::size_t>(height), true);
  XGCValues values = {};
  values.graphics_exposures = False;
  gc_ = XCreateGC(display_, target_, GCGraphicsExposures, &values);
  return true;
}

bool SharedImagePresenter::Attach(Segment& segment, Visual* visual, int width, int height) {
  segment.image = XShmCreateImage(display_, visual, 24, ZPixmap, nullptr, &segment.info,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!segment.image || !TakesFramePixels(*segment.image, *visual)) return false;
  const auto bytes = static_cast<std::size_t>(segment.image->bytes_per_line) * static_cast<std::size_t>(height);
  segment.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.info.shmid < 0) return false;
  void* memory = shmat(segment.info.shmid, nullptr, 0);
  // The segment goes away once both sides have detached, even if the
  // program ends abruptly.
  shmctl(segment.info.shmid, IPC_RMID, nullptr);
  if (memory == reinterpret_cast<void*>(-1)) return false;
  segment.info.shmaddr = segment.image->data = static_cast<char*>(memory);
  segment.info.readOnly = True;
  // A server on another machine cannot attach the segment: its error is
  // caught here instead of ending the program.
  gdk_x11_display_error_trap_push(gdk_display_);
  XShmAttach(display_, &segment.info);
  XSync(display_, False);
  segment.attached = gdk_x11_display_error_trap_pop(gdk_display_) == 0;
  return segment.attached;
}

void SharedImagePresenter::Free(Segment& segment) {
  if (segment.image) XDestroyImage(segment.image);  // a shared image's destructor leaves the data alone
  if (segment.info.shmaddr) shmdt(segment.info.shmaddr);
  segment = {};
}

void SharedImagePresenter::Release() {
  if (!display_) return;
  for (Segment& segment : segments_) {
    if (segment.attached) XShmDetach(display_, &segment.info);
  }
  XSync(display_, False);  // the server lets go of the segments before they are unmapped
  for (Segment& segment : segments_) Free(segment);
  if (gc_) XFreeGC(display_, gc_);
  gc_ = nullptr;
  if (clip_) cairo_region_destroy(clip_);
  clip_ = nullptr;
  target_ = 0;
  width_ = height_ = 0;
  next_ = 0;
  shown_ = false;
}

}  // namespace platform::detail
