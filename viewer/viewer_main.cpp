// The page viewer `Posyvales`: shows one web page in a window whose size,
// caption and address the client passes on the command line.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/command_line.h"
#include "viewer/viewer_window.h"

namespace {

// The command read from the argument vector before the toolkit starts.
std::optional<ViewerCommandLine> Command;

// A failed toolkit assertion is written to the standard error once for each
// place; a user never sees a dialog for it.
void LogAssertionOnce(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message) {
  static std::set<std::pair<std::string, int>> reported;
  if (!reported.emplace(file.ToStdString(), line).second) return;
  std::fprintf(stderr, "Posyvales: assertion \"%s\" failed in %s at %s:%d: %s\n", condition.utf8_str().data(),
               function.utf8_str().data(), file.utf8_str().data(), line, message.utf8_str().data());
}

// The page is drawn in software: a GL context and the compositor's layer
// buffers would cost the web process more memory than the page itself, and
// loading the system's OpenGL and EGL driver (with the LLVM it links) costs
// each process that does it tens of megabytes. WebKit and GTK read these
// variables before they start; a value already in the environment is kept.
//   - No compositing: the page is painted into shared memory. The settings'
//     "never accelerate" policy instead ends the web process with the
//     WebKitGTK of Debian bookworm (2.50), so no page would show.
//   - No DMA-BUF renderer, and a render device that names no device: the
//     viewer's own process then never asks the EGL driver which device the
//     web process should render with; without compositing it renders with
//     none. (The web process still sets up EGL, which WebKit requires.)
//   - No GL in GTK: the toolkit does not probe the OpenGL driver either.
//   - No JavaScript compiler: the service's pages have no scripts, and the
//     interpreter runs any that a page brings; the compiler's own memory is
//     saved.
void UseSoftwareDrawing() {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
  setenv("GDK_GL", "disable", 0);
  setenv("JSC_useJIT", "0", 0);
}

class ViewerApp : public wxApp {
 public:
  bool OnInit() override { return true; }

  // The dialog runs modally and its end is the program's end; the
  // application runs no event loop of its own.
  int OnRun() override {
    ViewerDialog dialog(*Command);
    if (!dialog.HasBrowser()) {
      std::fputs("Posyvales: no web view can be created\n", stderr);
      return 1;
    }
    dialog.ShowModal();
    return 0;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

constexpr char kUsage[] =
    "Usage: Posyvales [--help | --version]\n"
    "\n"
    "The page viewer of Posyvale. The client starts it with the command text\n"
    "\"width@height@caption@URL\" as arguments 0 and 1 to show one web page in a\n"
    "window of that size.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n";

int main(int argc, char* argv[]) {
  // Asked by a user from a shell; the client never passes these.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s\n", kViewerVersionText);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Command = ParseViewerArguments(argc, argv);
  // Without four fields there is nothing to show: no window, no message.
  if (!Command) return 0;
  // The command text is no option of the toolkit's; it starts with the
  // program's name only.
  char program_name[] = "Posyvales";
  char* toolkit_argv[] = {program_name, nullptr};
  int toolkit_argc = 1;
  wxSetAssertHandler(LogAssertionOnce);
  UseSoftwareDrawing();
  return wxEntry(toolkit_argc, toolkit_argv);
}
