// The viewer's window: one resizable dialog whose whole client area is a
// web view, and the about box offered from the web view's context menu.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include "viewer/command_line.h"

class wxWebView;
typedef struct _GSimpleAction GSimpleAction;

class ViewerDialog : public wxDialog {
 public:
  // Sizes, places and captions the window and starts loading the page.
  explicit ViewerDialog(const ViewerCommandLine& command);
  ~ViewerDialog() override;

  // False when no web view could be made; the dialog then shows nothing.
  bool HasBrowser() const { return browser_ != nullptr; }

  // The version information, modally.
  void ShowAboutBox();

 private:
  void OnSize(wxSizeEvent& event);
  void OnRestoreTimer(wxTimerEvent& event);

  wxWebView* browser_ = nullptr;
  // The about item's action in the web view's context menu.
  GSimpleAction* about_action_ = nullptr;
  wxTimer restore_timer_;
};

// The version information of the viewer, shown modally.
class ViewerAboutBox : public wxDialog {
 public:
  explicit ViewerAboutBox(wxWindow* parent);
};

// Converts a CP932 text of the program to the toolkit's strings.
wxString FromCp932(const std::string& text);
