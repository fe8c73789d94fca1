// The least a wxWidgets program does to show what the client shows at
// start: a 640 x 540 main window, then a dialog "ログイン" with a label, two
// text fields and two buttons. bench/toolkit_floor.py times it against the
// client to show how much of the client's start is the toolkit's own.
#include <wx/wx.h>

class FloorApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "floor", wxDefaultPosition, wxSize(640, 540));
    frame->Show();
    auto* dialog = new wxDialog(frame, wxID_ANY, wxString::FromUTF8("ログイン"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, wxString::FromUTF8("ログインIDとパスワードを入れてください。")));
    sizer->Add(new wxTextCtrl(dialog, wxID_ANY));
    sizer->Add(new wxTextCtrl(dialog, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD));
    sizer->Add(dialog->CreateButtonSizer(wxOK | wxCANCEL));
    dialog->SetSizerAndFit(sizer);
    dialog->Show();
    return true;
  }
};

wxIMPLEMENT_APP(FloorApp);
