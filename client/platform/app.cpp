// Toolkit start-up, the message loop, the main window and window services.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <X11/Xlib.h>

#include <cairo.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "client/platform/shared_image.h"
#include "client/platform/wx_internal.h"

namespace platform {

using detail::Handle;
using detail::ToWx;
using detail::Widget;

namespace {

class PlatformApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

bool quit_posted = false;
int quit_code = 0;

// Key codes of the toolkit as Win32 virtual keys.
int VirtualKey(int key_code) {
  switch (key_code) {
    case WXK_TAB: return VK_TAB;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return VK_LEFT;
    case WXK_UP: case WXK_NUMPAD_UP: return VK_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return VK_RIGHT;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return VK_DOWN;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return VK_DELETE;
    case WXK_F1: return VK_F1;
    case WXK_F12: return VK_F12;
    default:
      if (key_code >= 'a' && key_code <= 'z') return key_code - 'a' + 'A';
      // From 0x70 on the virtual keys are function keys: the few characters
      // there ("{", "|", "}", "~") must not pass for them.
      return key_code < 0x70 ? key_code : 0;
  }
}

// Every key that goes down or up in any window of the program, taken from
// the toolkit's key events as they come: a press shorter than the interval
// of the main loop's steps still counts once, for the top-level window it
// went to. (Asking the toolkit for the state of a key instead works on X11
// only, and only at the moment asked.)
class KeyWatch : public detail::ProgramEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP) {
      const int key = VirtualKey(static_cast<wxKeyEvent&>(event).GetKeyCode());
      if (key > 0 && key < static_cast<int>(held_.size())) {
        const std::size_t index = static_cast<std::size_t>(key);
        held_[index] = type == wxEVT_KEY_DOWN;
        if (type == wxEVT_KEY_DOWN) {
          auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
          pressed_in_[index] = window ? wxGetTopLevelParent(window) : nullptr;
        }
      }
    } else if (type == wxEVT_ACTIVATE_APP && !static_cast<wxActivateEvent&>(event).GetActive()) {
      held_.fill(false);  // the key's release goes to another program
    }
    return Event_Skip;
  }

  // Whether the key went down in the top-level window since the last call,
  // or (with `held_counts`) is held while that window is active.
  bool Take(int key, wxWindow* top, bool held_counts) {
    const bool down = Waiting(key, top, held_counts);
    if (down) pressed_in_[static_cast<std::size_t>(key)] = nullptr;
    return down;
  }

  bool Waiting(int key, wxWindow* top, bool held_counts) const {
    if (key <= 0 || key >= static_cast<int>(held_.size()) || !top) return false;
    const std::size_t index = static_cast<std::size_t>(key);
    auto* window = dynamic_cast<wxTopLevelWindow*>(top);
    return pressed_in_[index] == top || (held_counts && held_[index] && window && window->IsActive());
  }

 private:
  std::array<bool, 256> held_{};
  // Only compared, never used: the window may be gone by then.
  std::array<const wxWindow*, 256> pressed_in_{};
};

std::unique_ptr<KeyWatch> key_watch;

// A failed assertion inside the toolkit is a fault of ours or of the
// toolkit, never something a user can act on: it is written to the standard
// error once for each place, not shown as a dialog and not repeated with
// every frame that meets it again.
void LogAssertionOnce(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message) {
  static std::set<std::pair<std::string, int>> reported;
  if (!reported.emplace(file.ToStdString(), line).second) return;
  std::fprintf(stderr, "%s: assertion \"%s\" failed in %s at %s:%d: %s\n", wxTheApp ? wxTheApp->GetAppName().utf8_str().data() : "",
               condition.utf8_str().data(), function.utf8_str().data(), file.utf8_str().data(), line,
               message.utf8_str().data());
}

// The scene area of the main window: it takes the keyboard in move mode and
// reports clicks and keys to the window procedure.
class SceneCanvas : public wxWindow {
 public:
  SceneCanvas(wxWindow* parent, const wxSize& size)
      : wxWindow(parent, wxID_ANY, wxPoint(0, 0), size, wxWANTS_CHARS | wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
  }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  ~SceneCanvas() override { Forget(); }

  // Shows a finished frame at once: put straight onto the screen through
  // shared memory where the X server allows it, otherwise painted by the
  // toolkit. Whenever the window needs painting again, the canvas paints
  // from the caller's pixels without copying them first: their 0x00RRGGBB
  // rows are cairo's RGB24 layout.
  void Present(const std::uint32_t* pixels, int width, int height) {
    if (!pixels) {
      Forget();
      return;
    }
    if (!surface_ || pixels != pixels_ || width != width_ || height != height_) {
      Forget();
      surface_ = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height,
          width * static_cast<int>(sizeof(std::uint32_t)));
      // A frame made for a high-resolution screen holds that many pixels per
      // window unit: it is painted one to one, not enlarged again.
      const double scale = static_cast<double>(width) / GetClientSize().GetWidth();
      cairo_surface_set_device_scale(surface_, scale, scale);
      pixels_ = pixels;
      width_ = width;
      height_ = height;
    }
    cairo_surface_mark_dirty(surface_);
    if (PutAroundControls(pixels, width, height)) return;
    Refresh(false);
    Update();
  }

  void PaintFrame(wxDC& dc) {
    auto* cr = static_cast<cairo_t*>(dc.GetHandle());
    if (!surface_ || !cr) return;
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  }

 private:
  // The parts of the canvas that other controls of its parent cover: the
  // toolkit draws them over the scene where they overlap it.
  std::vector<wxRect> CoveredParts() const {
    std::vector<wxRect> parts;
    const wxRect own(GetPosition(), GetClientSize());
    for (const wxWindow* sibling : GetParent()->GetChildren()) {
      if (sibling == this || !sibling->IsShown() || !sibling->GetRect().Intersects(own)) continue;
      wxRect part = sibling->GetRect().Intersect(own);
      part.Offset(-own.GetPosition());
      parts.push_back(part);
    }
    return parts;
  }

  // Puts the frame on screen around the covered parts; the toolkit paints
  // those parts, the scene under the controls, as it paints the window.
  bool PutAroundControls(const std::uint32_t* pixels, int width, int height) {
    const std::vector<wxRect> covered = CoveredParts();
    const wxSize size = GetClientSize();
    const cairo_rectangle_int_t whole = {0, 0, size.GetWidth(), size.GetHeight()};
    cairo_region_t* uncovered = cairo_region_create_rectangle(&whole);
    for (const wxRect& part : covered) {
      const cairo_rectangle_int_t rectangle = {part.x, part.y, part.width, part.height};
      cairo_region_subtract_rectangle(uncovered, &rectangle);
    }
    const bool put = shared_image_.Put(GTKGetDrawingWindow(), uncovered, pixels, width, height);
    cairo_region_destroy(uncovered);
    if (put) {
      for (const wxRect& part : covered) RefreshRect(part, false);
    }
    return put;
  }

  void Forget() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    pixels_ = nullptr;
  }

  detail::SharedImagePresenter shared_image_;
  cairo_surface_t* surface_ = nullptr;
  const std::uint32_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class MainFrame : public wxFrame {
 public:
  MainFrame(std::string_view title, int icon_resource, int scene_width, int scene_height,
            int client_height, MainWindowProc& proc)
      : wxFrame(nullptr, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
        proc_(proc) {
    const wxBitmap icon = detail::ResourceBitmap(icon_resource);
    if (icon.IsOk()) {
      wxIcon frame_icon;
      frame_icon.CopyFromBitmap(icon);
      SetIcon(frame_icon);
    }
    panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    panel_->SetBackgroundColour(*wxBLACK);
    scene_ = new SceneCanvas(panel_, wxSize(scene_width, scene_height));
    SetClientSize(scene_width, client_height);
    panel_->SetSize(GetClientSize());

    scene_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(scene_);
      scene_->PaintFrame(dc);
      proc_.OnPaint(Handle(this));
    });
    scene_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
      proc_.OnKeyDown(Handle(this), VirtualKey(event.GetKeyCode()));
      event.Skip();  // let the character message follow
    });
    scene_->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
      proc_.OnChar(Handle(this), event.GetUnicodeKey() != WXK_NONE ? static_cast<int>(event.GetUnicodeKey())
                                                                   : event.GetKeyCode());
    });
    // Clicks count on the whole client area: the scene, and the strips
    // beside and under the controls. The panel fills the client area from
    // its origin, so both report client coordinates.
    for (wxWindow* surface : {static_cast<wxWindow*>(scene_), static_cast<wxWindow*>(panel_)}) {
      surface->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        const wxPoint at = event.GetPosition();
        proc_.OnLeftButtonUp(Handle(this), at.x & 0xFFFF, at.y & 0xFFFF);
      });
    }
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
      proc_.OnMove(Handle(this));
      event.Skip();
    });
    // The user has come: the request for attention has done its work.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
      if (event.GetActive()) gtk_window_set_urgency_hint(GTK_WINDOW(GetHandle()), false);
      event.Skip();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { proc_.OnCommand(Handle(this), event.GetId()); });
    Bind(wxEVT_TEXT, [this](wxCommandEvent& event) { proc_.OnCommand(Handle(this), event.GetId()); });
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { proc_.OnCommand(Handle(this), IDOK); });
  }

  // Destruction notifies the window procedure at once, as destroying a
  // window does on the desktop it stands in for.
  bool Destroy() override {
    if (!destroyed_) {
      destroyed_ = true;
      for (auto& [id, timer] : timers_) timer->Stop();
      proc_.OnDestroy(Handle(this));
    }
    return wxFrame::Destroy();
  }

  void Created() { proc_.OnCreate(Handle(this)); }

  wxWindow* panel() const { return panel_; }
  SceneCanvas* scene() const { return scene_; }

  void SetTimer(int id, unsigned period_ms) {
    auto& timer = timers_[id];
    if (!timer) {
      timer = std::make_unique<wxTimer>();
      timer->Bind(wxEVT_TIMER, [this, id](wxTimerEvent&) { proc_.OnTimer(Handle(this), id); });
    }
    timer->Start(static_cast<int>(period_ms));
  }

  void KillTimer(int id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) found->second->Stop();
  }

  bool TimerRunning(int id) const {
    auto found = timers_.find(id);
    return found != timers_.end() && found->second->IsRunning();
  }

  void AddChild(wxWindow* control, int id) {
    // Every notification of a text input reaches the procedure, focus
    // changes included.
    if (dynamic_cast<wxTextCtrl*>(control)) {
      control->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& event) {
        proc_.OnCommand(Handle(this), id);
        event.Skip();
      });
      control->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& event) {
        proc_.OnCommand(Handle(this), id);
        event.Skip();
      });
    }
  }

 private:
  MainWindowProc& proc_;
  wxPanel* panel_ = nullptr;
  SceneCanvas* scene_ = nullptr;
  std::map<int, std::unique_ptr<wxTimer>> timers_;
  bool destroyed_ = false;
};

MainFrame* AsMainFrame(WindowHandle window) { return dynamic_cast<MainFrame*>(Widget(window)); }

// The scene is drawn in software and no window uses OpenGL, yet GTK probes
// OpenGL when it opens the display, which loads the system's GL driver (with
// a software renderer that is tens of megabytes and a noticeable part of the
// start-up). The probe is switched off for the toolkit's start unless the
// user chose a GL setting of their own; the variable is taken back
// afterwards so programs started from the client see the user's
// environment.
class OpenGlProbeOff {
 public:
  OpenGlProbeOff() : set_(std::getenv(kVariable) == nullptr) {
    if (set_) setenv(kVariable, "disable", 0);
  }
  ~OpenGlProbeOff() {
    if (set_) unsetenv(kVariable);
  }
  OpenGlProbeOff(const OpenGlProbeOff&) = delete;
  OpenGlProbeOff& operator=(const OpenGlProbeOff&) = delete;

 private:
  static constexpr const char* kVariable = "GDK_GL";
  bool set_;
};

// Sleeps on the toolkit's main context: one round of the context is
// prepared, its connections of event priority (the display connection among
// them) are watched together with the socket until the caller's time-out or
// the context's next timer (the keep-alive, a key repeat, a caret's blink,
// the next frame of a window that waits to be laid out or painted), and the
// round is checked but not dispatched, so what came is read into the
// toolkit's queue and served by the caller. The toolkit's frames count: a
// window mapped or changed is drawn when its frame is due, and the display's
// events that came meanwhile are held back until that frame is done. Sources
// of lower priority (the idle handler, which would end any wait at once) are
// left out.
void WaitOnMainContext(const IdleWait& wait) {
  constexpr gint kWatchedPriority = GDK_PRIORITY_REDRAW;
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return;
  gint ready_priority = G_MAXINT;
  const bool ready = g_main_context_prepare(context, &ready_priority) && ready_priority <= kWatchedPriority;
  std::vector<GPollFD> watched(8);
  gint timeout = -1;
  gint count = 0;
  // The query tells how many places it needs when they do not fit.
  while ((count = g_main_context_query(context, kWatchedPriority, &timeout, watched.data(),
                                       static_cast<gint>(watched.size()))) > static_cast<gint>(watched.size())) {
    watched.resize(static_cast<std::size_t>(count));
  }
  watched.resize(static_cast<std::size_t>(count));
  const std::size_t context_count = watched.size();
  if (wait.socket != kNoSocket) watched.push_back({wait.socket, G_IO_IN, 0});
  if (!ready) {
    g_poll(watched.data(), static_cast<guint>(watched.size()), SoonerWait(wait.milliseconds, timeout));
  }
  g_main_context_check(context, kWatchedPriority, watched.data(), static_cast<gint>(context_count));
  g_main_context_release(context);
}

void WaitForEvents(const IdleWait& wait) {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x_display = GDK_DISPLAY_XDISPLAY(display);
    // Events that a request of the tick has already read from the server
    // wait in the client's queue, where the connection no longer shows them.
    if (XEventsQueued(x_display, QueuedAlready) > 0) return;
    XFlush(x_display);  // what was drawn reaches the screen before the sleep
  }
  WaitOnMainContext(wait);
}

bool StartToolkit(int argc, char** argv) {
  OpenGlProbeOff probe_off;
  // The desktop ties the windows to the menu entry posyvale.desktop by the
  // program name: the X window class and the Wayland application id.
  g_set_prgname("posyvale");
  return wxEntryStart(argc, argv);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(PlatformApp);

int RunApplication(int argc, char** argv, int (*entry)()) {
  if (!StartToolkit(argc, argv)) return 1;
  wxSetAssertHandler(LogAssertionOnce);
  wxInitAllImageHandlers();
  wxLog::SetActiveTarget(new wxLogStderr);
  wxTheApp->CallOnInit();
  key_watch = std::make_unique<KeyWatch>();
  const int code = entry();
  key_watch.reset();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return code;
}

int RunMessageLoop(const std::function<IdleWait()>& idle_tick) {
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  quit_posted = false;
  while (!quit_posted) {
    if (loop.Pending()) {
      loop.Dispatch();
      continue;
    }
    const IdleWait wait = idle_tick();
    if (quit_posted || wait.milliseconds == 0) continue;
    // Idle processing delivers queued calls, deletes closed windows and lets
    // the controls catch up with what the events and the tick changed: a
    // list lays out the entries the tick added only then, and drops clicks
    // until it has. It runs before every sleep, as the toolkit's own loop
    // runs it before its own, not on passes that go on at once: it visits
    // every window. It goes on while a window asks for more of it or calls
    // were queued, as the toolkit's loop does, unless events came.
    while (wxTheApp->ProcessIdle() || wxTheApp->HasPendingEvents()) {
      if (quit_posted || loop.Pending()) break;
    }
    if (!quit_posted && !loop.Pending()) WaitForEvents(wait);
  }
  return quit_code;
}

void PostQuitMessage(int code) {
  quit_posted = true;
  quit_code = code;
}

WindowHandle CreateMainWindow(std::string_view title, int icon_resource, int scene_width, int scene_height,
                              int client_height, MainWindowProc& proc) {
  auto* frame = new MainFrame(title, icon_resource, scene_width, scene_height, client_height, proc);
  frame->Created();
  return Handle(frame);
}

WindowHandle CreateChildControl(WindowHandle parent, const ControlTemplate& control) {
  MainFrame* frame = AsMainFrame(parent);
  if (!frame) return nullptr;
  const wxPoint position(control.x, control.y);
  const wxSize size(control.width, control.height);
  const wxString text = ToWx(control.text ? control.text : "");
  wxWindow* made = nullptr;
  switch (control.kind) {
    case ControlKind::Edit:
      made = new wxTextCtrl(frame->panel(), control.id, text, position, size, wxTE_PROCESS_ENTER);
      break;
    case ControlKind::Button: {
      auto* button = new wxButton(frame->panel(), control.id, text, position, size);
      if (control.style & kStyleDefault) button->SetDefault();
      made = button;
      break;
    }
    default:
      return nullptr;
  }
  frame->AddChild(made, control.id);
  return Handle(made);
}

void PresentScene(WindowHandle main_window, const std::uint32_t* pixels, int width, int height) {
  if (MainFrame* frame = AsMainFrame(main_window)) frame->scene()->Present(pixels, width, height);
}

// The toolkit counts window positions, clicks included, in units of the
// scale factor, so scene pixels need no conversion.
int GetSceneScale(WindowHandle main_window) {
  MainFrame* frame = AsMainFrame(main_window);
  return frame ? std::max(1, static_cast<int>(frame->scene()->GetContentScaleFactor())) : 1;
}

void GetSceneOrigin(WindowHandle main_window, int* x, int* y) {
  wxPoint origin(0, 0);
  if (MainFrame* frame = AsMainFrame(main_window)) origin = frame->scene()->ClientToScreen(origin);
  *x = origin.x;
  *y = origin.y;
}

void SetButtonBitmap(WindowHandle button, int bitmap_resource) {
  auto* control = dynamic_cast<wxButton*>(Widget(button));
  if (!control) return;
  const wxBitmap bitmap = detail::ResourceBitmap(bitmap_resource);
  if (bitmap.IsOk()) control->SetBitmap(bitmap);
}

void SetTimer(WindowHandle window, int timer_id, unsigned period_ms) {
  if (MainFrame* frame = AsMainFrame(window)) frame->SetTimer(timer_id, period_ms);
}

void KillTimer(WindowHandle window, int timer_id) {
  if (MainFrame* frame = AsMainFrame(window)) frame->KillTimer(timer_id);
}

bool IsTimerRunning(WindowHandle window, int timer_id) {
  MainFrame* frame = AsMainFrame(window);
  return frame && frame->TimerRunning(timer_id);
}

bool TakeKeyPress(int virtual_key, WindowHandle window) {
  return key_watch && key_watch->Take(virtual_key, Widget(window), true);
}

bool TakeKeyDown(int virtual_key, WindowHandle window) {
  return key_watch && key_watch->Take(virtual_key, Widget(window), false);
}

bool KeyPressWaiting(int virtual_key, WindowHandle window) {
  return key_watch && key_watch->Waiting(virtual_key, Widget(window), true);
}

bool KeyDownWaiting(int virtual_key, WindowHandle window) {
  return key_watch && key_watch->Waiting(virtual_key, Widget(window), false);
}

void ShowWindow(WindowHandle window, Show how) {
  wxWindow* widget = Widget(window);
  if (!widget) return;
  auto* top = dynamic_cast<wxTopLevelWindow*>(widget);
  switch (how) {
    case Show::Normal: widget->Show(); break;
    case Show::NoActivate:
      if (top) top->ShowWithoutActivating(); else widget->Show();
      break;
    case Show::Hide: widget->Hide(); break;
    case Show::Restore:
      if (top) top->Iconize(false);
      widget->Show();
      widget->Raise();
      break;
  }
}

void SetFocus(WindowHandle window) {
  if (MainFrame* frame = AsMainFrame(window)) {
    frame->scene()->SetFocus();
  } else if (wxWindow* widget = Widget(window)) {
    widget->SetFocus();
  }
}

WindowHandle GetFocus() {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && dynamic_cast<SceneCanvas*>(focus)) return Handle(wxGetTopLevelParent(focus));
  return Handle(focus);
}

WindowHandle GetActiveWindow() {
  for (wxWindow* top : wxTopLevelWindows) {
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(top); window && window->IsActive()) {
      return Handle(window);
    }
  }
  return nullptr;
}

void RequestAttention(WindowHandle window) {
  auto* top = dynamic_cast<wxTopLevelWindow*>(Widget(window));
  if (top && !top->IsActive()) gtk_window_set_urgency_hint(GTK_WINDOW(top->GetHandle()), true);
}

Rect GetWindowRect(WindowHandle window) {
  wxWindow* widget = Widget(window);
  if (!widget) return {};
  const wxRect rect = widget->GetScreenRect();
  return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

Rect GetDesktopRect() {
  const wxRect rect = wxDisplay(0u).GetGeometry();
  return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

void MoveWindowOnTop(WindowHandle window, int x, int y) {
  wxWindow* widget = Widget(window);
  if (!widget) return;
  widget->Move(x, y);
  widget->Show();
  widget->Raise();
}

void DestroyWindow(WindowHandle window) {
  if (wxWindow* widget = Widget(window)) widget->Destroy();
}

bool GetDisplayPixelMasks(std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  const Visual* visual = DefaultVisual(x_display, DefaultScreen(x_display));
  if (!visual) return false;
  *red = static_cast<std::uint32_t>(visual->red_mask);
  *green = static_cast<std::uint32_t>(visual->green_mask);
  *blue = static_cast<std::uint32_t>(visual->blue_mask);
  return true;
}

void RepaintNow(WindowHandle window) {
  wxWindow* widget = Widget(window);
  if (!widget) return;
  widget->Update();
  wxEventLoopGuarantor loop;  // a busy start-up may have no loop running yet
  wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
}

void ResetScreenSaver() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  XResetScreenSaver(x_display);
  XFlush(x_display);
}

}  // namespace platform
