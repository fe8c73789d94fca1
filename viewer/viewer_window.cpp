#include "viewer/viewer_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/webview.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "viewer/viewer_icon.h"

namespace {

// The caption the window keeps when the command asks for the built-in one.
constexpr char kBuiltInCaption[] = "★★★　お知らせ　★★★";
constexpr char kAboutMenuItem[] = "Posyvales のﾊﾞｰｼﾞｮﾝ情報(&A)...";
constexpr char kAboutCaption[] = "Posyvales のﾊﾞｰｼﾞｮﾝ情報";

// The window is placed here.
constexpr int kWindowOrigin = 20;

// After this time the window is shown once more in its normal state, so a
// viewer that ended up minimised or behind the client comes back in front.
constexpr int kRestoreDelayMs = 2000;

// The toolkit hands a key press to the focused widget first, and the web
// view keeps what it uses. So the keys the dialog claims are taken from
// the window's events before any widget sees them: Enter goes nowhere,
// neither to the dialog nor to the page; Escape ends the dialog wherever
// the focus is.
gboolean OnWindowEvent(GtkWidget*, GdkEvent* event, gpointer dialog) {
  if (event->type != GDK_KEY_PRESS) return FALSE;
  switch (event->key.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return TRUE;
    case GDK_KEY_Escape:
      static_cast<ViewerDialog*>(dialog)->EndModal(wxID_CANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The desktop offers no window menu to add the about item to, so it joins
// the page's own context menu (back, reload, copy and the like) at the end,
// below a separator.
gboolean OnBrowserContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                              gpointer about_action) {
  // The toolkit marks the mnemonic with "_" where the item's text has "&".
  wxString label = FromCp932(kAboutMenuItem);
  label.Replace("&", "_");
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(about_action), label.utf8_str(), nullptr));
  return FALSE;  // show the menu
}

// The viewer shows one page and rarely a second: it needs none of a
// browser's caches, history snapshots, WebGL or web audio, and the network
// process keeps no memory cache. (Graphics acceleration is turned off where
// the program starts, see viewer_main.cpp.)
void MakeDocumentViewer(WebKitWebView* view) {
  webkit_web_context_set_cache_model(webkit_web_view_get_context(view), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
}

void OnAboutAction(GSimpleAction*, GVariant*, gpointer dialog) {
  auto* viewer = static_cast<ViewerDialog*>(dialog);
  viewer->CallAfter([viewer] { viewer->ShowAboutBox(); });
}

}  // namespace

wxString FromCp932(const std::string& text) { return wxString(text.data(), wxCSConv("CP932"), text.size()); }

ViewerDialog::ViewerDialog(const ViewerCommandLine& command)
    : wxDialog(nullptr, wxID_ANY, FromCp932(kBuiltInCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      restore_timer_(this) {
  browser_ = wxWebView::New(this, wxID_ANY);
  if (browser_ == nullptr) return;
  MakeDocumentViewer(WEBKIT_WEB_VIEW(browser_->GetNativeBackend()));
  about_action_ = g_simple_action_new("about", nullptr);
  g_signal_connect(about_action_, "activate", G_CALLBACK(OnAboutAction), this);
  g_signal_connect(browser_->GetNativeBackend(), "context-menu", G_CALLBACK(OnBrowserContextMenu), about_action_);

  SetIcons(ViewerIcons());
  if (!KeepsBuiltInCaption(command.caption)) SetTitle(FromCp932(command.caption));
  SetSize(kWindowOrigin, kWindowOrigin, ViewerWindowExtent(command.width), ViewerWindowExtent(command.height));
  browser_->SetSize(GetClientSize());
  browser_->LoadURL(FromCp932(NavigableUrl(command.url)));
  browser_->SetFocus();
  restore_timer_.StartOnce(kRestoreDelayMs);

  Bind(wxEVT_SIZE, &ViewerDialog::OnSize, this);
  Bind(wxEVT_TIMER, &ViewerDialog::OnRestoreTimer, this);
  g_signal_connect(GetHandle(), "event", G_CALLBACK(OnWindowEvent), this);
}

ViewerDialog::~ViewerDialog() {
  if (about_action_ != nullptr) g_object_unref(about_action_);
}

void ViewerDialog::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (browser_ != nullptr) browser_->SetSize(GetClientRect());
}

void ViewerDialog::OnRestoreTimer(wxTimerEvent&) {
  restore_timer_.Stop();
  if (IsIconized()) Iconize(false);
  if (IsMaximized()) Maximize(false);
  Show();
  Raise();
}

void ViewerDialog::ShowAboutBox() {
  ViewerAboutBox about(this);
  about.ShowModal();
}

ViewerAboutBox::ViewerAboutBox(wxWindow* parent) : wxDialog(parent, wxID_ANY, FromCp932(kAboutCaption)) {
  auto* text_row = new wxBoxSizer(wxHORIZONTAL);
  text_row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(DrawViewerIcon(32))), 0, wxALL, 12);
  text_row->Add(new wxStaticText(this, wxID_ANY, FromCp932(kViewerVersionText)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 12);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(text_row);
  column->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(column);
  CentreOnParent();
}
