// Frames put into an X window from memory shared with the X server.
#pragma once
#include <gdk/gdk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

namespace platform::detail {

// Shows 0x00RRGGBB frames in a window of a local X server: each frame is
// copied into a segment the server reads, and the server copies it into the
// window. Two segments take turns, so a frame is written while the server
// may still be reading the one before. Only the rows that differ from the
// frame shown before are put, and a segment receives only the rows that
// changed since it last held a frame: while a few characters walk, most of
// the scene is neither copied nor put. Neither the toolkit's paint buffer
// nor a transfer over the connection is involved. Where the server is remote, lacks the shared
// memory extension or the window's pixels have another layout, Put refuses
// and the caller paints another way.
class SharedImagePresenter {
 public:
  SharedImagePresenter() = default;
  ~SharedImagePresenter() { Release(); }
  SharedImagePresenter(const SharedImagePresenter&) = delete;
  SharedImagePresenter& operator=(const SharedImagePresenter&) = delete;

  // Puts the frame over the window, one frame pixel per screen pixel,
  // inside `uncovered` (in window units: the part that no control drawn
  // over the window covers) and where no other window covers it. False when this way cannot show it: the window is not shown yet,
  // its size in screen pixels is not the frame's, or the server or its
  // pixel layout does not allow it (then later frames are not tried again).
  bool Put(GdkWindow* window, const cairo_region_t* uncovered, const std::uint32_t* pixels, int width, int height);

  // Frees the segment and the server's resources; the next Put starts anew.
  void Release();

 private:
  // One shared segment and the image the server reads from it.
  struct Segment {
    XImage* image = nullptr;
    XShmSegmentInfo info = {};
    bool attached = false;
    // The request that put a frame from it, while the server may still be
    // reading it.
    unsigned long put_request = 0;
    bool put_pending = false;
  };

  // Prepares the segments for frames of the size put into the native window.
  bool Prepare(GdkWindow* native, int width, int height);
  bool SetClip(GdkWindow* window, const cairo_region_t* uncovered, int x, int y, int scale);
  bool Attach(Segment& segment, Visual* visual, int width, int height);
  void WaitUntilServerRead(Segment& segment);
  void Free(Segment& segment);
  // Marks in changed_ the rows of the frame that differ from the one shown
  // (all of them when `all`); false when none does.
  bool FindChangedRows(const std::uint32_t* pixels, bool all);
  // Copies the rows changed by this frame or the one before into the segment.
  void CopyChangedRows(Segment& segment, const std::uint32_t* pixels);
  // Puts the runs of changed rows; at least one row changed.
  void PutChangedRows(Segment& segment, int x, int y);
  void PutRows(Segment& segment, int x, int y, int first, int end, bool completion);

  Display* display_ = nullptr;
  GdkDisplay* gdk_display_ = nullptr;
  Window target_ = 0;
  int width_ = 0;
  int height_ = 0;
  GC gc_ = nullptr;
  // The clip last set on gc_: the window's visible region at (clip_x_, clip_y_).
  cairo_region_t* clip_ = nullptr;
  int clip_x_ = 0;
  int clip_y_ = 0;
  Segment segments_[2];
  int next_ = 0;  // the segment the next frame is written to
  bool shown_ = false;  // the other segment holds the frame last put
  // Per row: changed by the frame last put (previous_) and by the frame
  // being put (changed_); the segment written next lacks both.
  std::vector<bool> previous_;
  std::vector<bool> changed_;
  bool refused_ = false;
};

}  // namespace platform::detail
