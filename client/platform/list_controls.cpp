// List views with image lists, tab rows and drop-down lists.
#include "client/platform/list_controls.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "client/platform/text.h"
#include "client/platform/wx_internal.h"

namespace platform {

// Holds a toolkit image list together with the size that every picture in it is fitted to.
// CreateImageList allocates it. SetListImageList always takes it: a list view keeps the image list
// and deletes this struct, and a refused handle is deleted at once. A handle that never reaches a
// list needs DestroyImageList.
struct ImageList {
  std::unique_ptr<wxImageList> list;
  int width;
  int height;
};

namespace {

using detail::FromWx;
using detail::Handle;
using detail::ToWx;
using detail::Widget;

// ---- Image lists ---------------------------------------------------------------

wxBitmap FittedBitmap(wxImage image, int width, int height) {
  // The image comes by value, so rescaling never touches the caller's copy. For example, a 32x32
  // icon in a 16x16 list is scaled down; a 16x16 icon is kept as it is.
  if (image.GetWidth() != width || image.GetHeight() != height) {
    image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
  }
  return wxBitmap(image);
}

// A fully transparent picture that holds the place of one that failed.
wxBitmap EmptyPicture(int width, int height) {
  // The image is created cleared to black, and black is then made the mask colour, so every pixel
  // is transparent. The added picture still takes an index, so later indices keep following the
  // order of the Add calls.
  wxImage blank(width, height, true);
  blank.SetMaskColour(0, 0, 0);
  return wxBitmap(blank);
}

// The image of an icon file nearest the size wanted; not ok when the file
// is missing or not an icon. The toolkit's complaints are kept quiet: a bad
// icon is simply not shown.
wxImage ReadIconFile(const std::string& path, int width, int height) {
  // The whole file is read into memory once. Each index below reads from a fresh stream over the
  // same bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return wxImage();
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return wxImage();
  wxLogNull quiet;
  wxImage best;
  // Up to 16 images are tried, and the loop stops at the first index that fails to load. The
  // distance is the sum of the width and height differences. Wanting 16x16 from images of 32x32
  // and 48x48 gives 32 and 64, so 32x32 wins. The strict < keeps the earlier image on a tie.
  for (int index = 0; index < 16; ++index) {
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ICO, index) || !image.IsOk()) break;
    const int distance = std::abs(image.GetWidth() - width) + std::abs(image.GetHeight() - height);
    if (!best.IsOk() || distance < std::abs(best.GetWidth() - width) + std::abs(best.GetHeight() - height)) {
      best = image;
    }
  }
  return best;
}

// ---- List views ----------------------------------------------------------------

// A list control that keeps every column text of every entry as CP932 bytes,
// whether its view shows them or not, and tells its owner of presses,
// releases and the Delete key before acting on them (see ListInputWatch).
class ListView : public wxListCtrl {
 public:
  // Report mode gives a single-selection grid with rules; otherwise the control is an icon view.
  ListView(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, bool report)
      : wxListCtrl(parent, id, position, size,
                   wxBORDER_SUNKEN | wxLC_SINGLE_SEL | (report ? wxLC_REPORT | wxLC_HRULES | wxLC_VRULES : wxLC_ICON)),
        report_(report) {}

  void Notify(ListEvent event) {
    if (handler_) handler_(event);
  }
  void SetHandler(std::function<void(ListEvent)> handler) { handler_ = std::move(handler); }

  // Columns are counted in the icon view too, so a column index means the same thing in both
  // views, but only the report view shows them.
  int AddColumn(std::string_view title, int width) {
    if (report_) InsertColumn(columns_, ToWx(title), wxLIST_FORMAT_LEFT, width);
    return columns_++;
  }

  // Takes ownership of the image list. The control gets the toolkit list through AssignImageList,
  // and the struct is deleted. image_count_ is read before the empty picture is appended, so that
  // picture's index equals the caller's image count: with 5 images, 0 to 4 are the caller's and 5
  // is the empty one. Entries inserted before this call are then given their pictures.
  void GiveImages(ImageList* images) {
    image_count_ = images->list->GetImageCount();
    // In the icon view an entry without a picture would have no size at all,
    // neither shown nor reachable by the mouse: it shows an empty picture.
    if (!report_) {
      images->list->Add(EmptyPicture(images->width, images->height));
      no_picture_ = image_count_;
    }
    AssignImageList(images->list.release(), report_ ? wxIMAGE_LIST_SMALL : wxIMAGE_LIST_NORMAL);
    delete images;
    for (std::size_t item = 0; item < images_.size(); ++item) ShowImage(static_cast<long>(item));
  }

  // The position is clamped: -3 becomes 0, and 100 with 4 entries becomes 4. The row gets at least
  // one string, so column 0 exists before any column is added. The caller gets the position
  // actually used.
  int Insert(int position, std::string_view text, int image) {
    position = std::clamp(position, 0, Count());
    rows_.insert(rows_.begin() + position, std::vector<std::string>(std::max(columns_, 1)));
    images_.insert(images_.begin() + position, image);
    rows_[static_cast<std::size_t>(position)][0] = std::string(text);
    InsertItem(position, ToWx(text), Shown(image));
    return position;
  }

  // Any non-negative column is stored, and the row grows to reach it. The control is updated only
  // in the report view and only for a column it has.
  void SetText(int item, int column, std::string_view text) {
    if (!Has(item) || column < 0) return;
    std::vector<std::string>& row = rows_[static_cast<std::size_t>(item)];
    if (row.size() <= static_cast<std::size_t>(column)) row.resize(static_cast<std::size_t>(column) + 1);
    row[static_cast<std::size_t>(column)] = std::string(text);
    if (report_ && column < columns_) SetItem(item, column, ToWx(text));
  }

  // Empty for an unknown entry or for a column that was never set.
  std::string Text(int item, int column) const {
    if (!Has(item) || column < 0) return {};
    const std::vector<std::string>& row = rows_[static_cast<std::size_t>(item)];
    return static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)] : std::string();
  }

  void SetImage(int item, int image) {
    if (!Has(item)) return;
    images_[static_cast<std::size_t>(item)] = image;
    ShowImage(item);
  }

  int Image(int item) const { return Has(item) ? images_[static_cast<std::size_t>(item)] : -1; }
  int Count() const { return static_cast<int>(rows_.size()); }

  // The control and both vectors lose the same index, so every later entry moves down by one.
  void Remove(int item) {
    if (!Has(item)) return;
    DeleteItem(item);
    rows_.erase(rows_.begin() + item);
    images_.erase(images_.begin() + item);
  }

  void RemoveAll() {
    DeleteAllItems();
    rows_.clear();
    images_.clear();
  }

 private:
  // An image index outside the caller's images maps to no_picture_. That is -1 (no picture) in the
  // report view or before images are given, and the empty picture in the icon view.
  bool Has(int item) const { return item >= 0 && item < Count(); }
  int Shown(int image) const { return image >= 0 && image < image_count_ ? image : no_picture_; }
  void ShowImage(long item) { SetItemImage(item, Shown(images_[static_cast<std::size_t>(item)])); }

  // rows_ and images_ run parallel to the control's entries, index for index. rows_ holds the
  // texts as given, and images_ holds the indices as the caller asked, even out-of-range ones.
  bool report_;
  int columns_ = 0;
  int image_count_ = 0;
  int no_picture_ = -1;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> images_;
  std::function<void(ListEvent)> handler_;
};

ListView* AsList(WindowHandle window) { return dynamic_cast<ListView*>(Widget(window)); }

// The list control takes the mouse and the keyboard in inner windows of its
// own, which it does not expose. An event filter sees every event of the
// program before any window handles it, so presses, releases and the Delete
// key over a list view or any of its inner windows reach the list's owner
// first; the list then handles them as usual.
class ListInputWatch : public detail::ProgramEventFilter {
 public:
  // A double click is reported as a press as well. Event_Skip lets every event go on to its window
  // as usual.
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
      Report(event, ListEvent::LeftButtonDown);
    } else if (type == wxEVT_LEFT_UP) {
      Report(event, ListEvent::LeftButtonUp);
    } else if (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_DELETE) {
      Report(event, ListEvent::DeleteKey);
    }
    return Event_Skip;
  }

 private:
  // The list view the window belongs to, if any.
  static ListView* ListOf(wxObject* object) {
    // The walk climbs from the event's window through its parents and stops before the top-level
    // window. An event object that is not a window yields nullptr and reports nothing.
    for (auto* window = dynamic_cast<wxWindow*>(object); window && !window->IsTopLevel();
         window = window->GetParent()) {
      if (auto* list = dynamic_cast<ListView*>(window)) return list;
    }
    return nullptr;
  }

  static void Report(wxEvent& event, ListEvent what) {
    if (ListView* list = ListOf(event.GetEventObject())) list->Notify(what);
  }
};

// The static filter is built on the first call only and lives until the program ends.
void WatchListInput() {
  static ListInputWatch watch;
}

// ---- Tab rows ------------------------------------------------------------------

// A row of tabs drawn by the client; a click on a tab selects it.
class TabRow : public wxControl {
 public:
  // With the paint background style, the paint handler draws the whole area itself. A click to the
  // right of the last tab hits nothing and changes nothing.
  TabRow(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
      : wxControl(parent, id, position, size, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &TabRow::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      const int hit = TabAt(event.GetX());
      if (hit >= 0) Select(hit);
    });
  }

  // The first tab added becomes the selected one.
  void Add(const wxString& text) {
    tabs_.push_back(text);
    if (selected_ < 0) selected_ = 0;
    Refresh();
  }
  int Selected() const { return selected_; }

  // The area of a tab in the row (client pixels); empty for no tab.
  wxRect TabRect(int index) {
    // Tabs are laid out from x = 2, and each is its text width plus 16, which matches the text
    // drawn at left + 8. With text widths 40 and 60, tab 1 starts at 2 + 56 = 58 and is 76 wide.
    // Every tab is as tall as the row.
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return {};
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    int left = 2;
    for (int i = 0; i < index; ++i) left += TabWidth(dc, tabs_[static_cast<std::size_t>(i)]);
    return {left, 0, TabWidth(dc, tabs_[static_cast<std::size_t>(index)]), GetClientSize().y};
  }

 private:
  // Only the row is repainted; no event is sent from here.
  void Select(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    selected_ = index;
    Refresh();
  }

  int TabWidth(wxDC& dc, const wxString& text) const { return dc.GetTextExtent(text).x + 16; }

  int TabAt(int x) {
    for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
      const wxRect tab = TabRect(i);
      if (x >= tab.x && x < tab.x + tab.width) return i;
    }
    return -1;
  }

  // The row is cleared to the parent's colour and gets a grey line along its bottom. The selected
  // tab starts at 0 and runs one pixel past the bottom over that line; the others start 2 pixels
  // lower. The text is centred in the tab's own height.
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetPen(wxPen(wxColour(128, 128, 128)));
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    int left = 2;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
      const int width = TabWidth(dc, tabs_[i]);
      const bool chosen = static_cast<int>(i) == selected_;
      const int top = chosen ? 0 : 2;
      dc.SetBrush(wxBrush(chosen ? *wxWHITE : wxColour(246, 244, 236)));
      dc.DrawRectangle(left, top, width, size.y - top + (chosen ? 1 : 0));
      dc.SetTextForeground(*wxBLACK);
      dc.DrawText(tabs_[i], left + 8, top + (size.y - top - dc.GetCharHeight()) / 2);
      left += width;
    }
  }

  std::vector<wxString> tabs_;
  int selected_ = -1;
};

// ---- Drop-down lists -------------------------------------------------------------

// The order of a sorted drop-down list: bytes compared with the letters of
// single-byte characters folded to lower case.
std::string SortKey(std::string_view text) {
  // "Abc" becomes "abc". After a CP932 lead byte, the next byte is skipped, because a trail byte
  // may lie in the A to Z range and must not be folded.
  std::string key(text);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(key[i]);
    if (IsCp932LeadByte(byte)) {
      ++i;  // the trail byte is part of the character, not a letter
    } else if (byte >= 'A' && byte <= 'Z') {
      key[i] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return key;
}

// entries_ holds the plain texts in the same order as the control's strings. The shown labels may
// differ from them by a note.
class DropDown : public wxChoice {
 public:
  DropDown(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, bool sorted)
      : wxChoice(parent, id, position, size), sorted_(sorted) {}

  // The control and entries_ are emptied together, so indices stay in step.
  void Clear() {
    wxChoice::Clear();
    entries_.clear();
  }
  void Add(std::string_view text) {
    std::size_t at = entries_.size();
    if (sorted_) {
      const std::string key = SortKey(text);
      // upper_bound puts a new entry after every entry with an equal key. With "Banana" listed,
      // adding "banana" places it after "Banana", so equal keys keep their order of addition. The
      // key of each compared entry is computed again on every comparison.
      at = static_cast<std::size_t>(std::upper_bound(entries_.begin(), entries_.end(), key,
                                                     [](const std::string& k, const std::string& entry) {
                                                       return k < SortKey(entry);
                                                     }) -
                                    entries_.begin());
    }
    entries_.insert(entries_.begin() + static_cast<long>(at), std::string(text));
    Insert(ToWx(text), static_cast<unsigned>(at));
  }
  void SetNote(int index, std::string_view note) {
    if (index < 0 || index >= Count()) return;
    // The label is rebuilt from the plain entry each time, so notes never pile up, and an empty
    // note restores the plain text. Entry keeps returning the text without its note.
    std::string label = entries_[static_cast<std::size_t>(index)];
    if (!note.empty()) label += " " + std::string(note);
    SetString(static_cast<unsigned>(index), ToWx(label));
  }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Any out-of-range index gives an empty string, including -1 when nothing is selected.
  std::string Entry(int index) const {
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)] : std::string();
  }

 private:
  bool sorted_;
  std::vector<std::string> entries_;
};

DropDown* AsDropDown(WindowHandle window) { return dynamic_cast<DropDown*>(Widget(window)); }

}  // namespace

namespace detail {

wxWindow* MakeListView(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, unsigned style) {
  // The filter is in place before the first list view exists.
  WatchListInput();
  return new ListView(parent, id, position, size, (style & kStyleReport) != 0);
}

wxWindow* MakeTabControl(wxWindow* parent, int id, const wxPoint& position, const wxSize& size) {
  // Only the row of tabs is the control; the controls of the pages lie
  // below it on the dialog itself.
  const int row_height = parent->GetCharHeight() + 10;
  // The row is one text line plus 10 pixels high, and never taller than the template asks.
  return new TabRow(parent, id, position, wxSize(size.x, std::min(size.y, row_height)));
}

wxWindow* MakeDropDownList(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                           unsigned style) {
  // The template's height includes the dropped list; the box itself takes
  // the toolkit's height.
  return new DropDown(parent, id, position, wxSize(size.x, -1), (style & kStyleSort) != 0);
}

// False only when the control is not a DropDown. With no selection, the text is empty and the
// result is still true. The text never carries the note.
bool DropDownText(wxWindow* control, std::string* text) {
  auto* list = dynamic_cast<DropDown*>(control);
  if (!list) return false;
  *text = list->Entry(list->GetSelection());
  return true;
}

}  // namespace detail

void EnableWindow(WindowHandle window, bool enabled) {
  if (wxWindow* widget = Widget(window)) widget->Enable(enabled);
}

bool IsWindowEnabled(WindowHandle window) {
  // IsThisEnabled gives the window's own state; a disabled parent does not change it.
  wxWindow* widget = Widget(window);
  return widget && widget->IsThisEnabled();
}

ImageListHandle CreateImageList(int width, int height) {
  // The image list has masks and no pictures at first.
  return new ImageList{std::make_unique<wxImageList>(width, height, true, 0), width, height};
}

bool AddIconFile(ImageListHandle images, const std::string& path) {
  if (!images || !images->list) return false;
  const wxImage icon = ReadIconFile(path, images->width, images->height);
  // On failure an empty picture is still added. The result is false, but the count grows by one,
  // so the caller's indices stay aligned with its calls.
  if (!icon.IsOk()) {
    images->list->Add(EmptyPicture(images->width, images->height));
    return false;
  }
  images->list->Add(FittedBitmap(icon, images->width, images->height));
  return true;
}

bool AddResourceImage(ImageListHandle images, int bitmap_resource) {
  if (!images || !images->list) return false;
  // Cyan is passed as the mask colour. The bitmap is turned into an image so it can be rescaled to
  // the list's size.
  const wxBitmap picture = detail::ResourceBitmapMasked(bitmap_resource, wxColour(0, 255, 255));
  if (!picture.IsOk()) {
    images->list->Add(EmptyPicture(images->width, images->height));
    return false;
  }
  wxImage image = picture.ConvertToImage();
  images->list->Add(FittedBitmap(image, images->width, images->height));
  return true;
}

int GetImageCount(ImageListHandle images) {
  return images && images->list ? images->list->GetImageCount() : 0;
}

void DestroyImageList(ImageListHandle images) { delete images; }

int AddListColumn(WindowHandle list, std::string_view title, int width) {
  ListView* view = AsList(list);
  return view ? view->AddColumn(title, width) : -1;
}

void SetListImageList(WindowHandle list, ImageListHandle images) {
  ListView* view = AsList(list);
  // The handle is consumed on every path: it is deleted here when it cannot be given to a list
  // view.
  if (!view || !images || !images->list) {
    delete images;
    return;
  }
  view->GiveImages(images);
}

int InsertListItem(WindowHandle list, int position, std::string_view text, int image) {
  ListView* view = AsList(list);
  return view ? view->Insert(position, text, image) : -1;
}

void SetListItemText(WindowHandle list, int item, int column, std::string_view text) {
  if (ListView* view = AsList(list)) view->SetText(item, column, text);
}

std::string GetListItemText(WindowHandle list, int item, int column, std::size_t max_bytes) {
  ListView* view = AsList(list);
  if (!view) return {};
  // The stored text is cut to max_bytes by Cp932Prefix.
  return std::string(Cp932Prefix(view->Text(item, column), max_bytes));
}

void SetListItemImage(WindowHandle list, int item, int image) {
  if (ListView* view = AsList(list)) view->SetImage(item, image);
}

int GetListItemImage(WindowHandle list, int item) {
  ListView* view = AsList(list);
  return view ? view->Image(item) : -1;
}

int GetListItemCount(WindowHandle list) {
  ListView* view = AsList(list);
  return view ? view->Count() : 0;
}

void DeleteListItem(WindowHandle list, int item) {
  if (ListView* view = AsList(list)) view->Remove(item);
}

void DeleteAllListItems(WindowHandle list) {
  if (ListView* view = AsList(list)) view->RemoveAll();
}

int GetListSelection(WindowHandle list) {
  ListView* view = AsList(list);
  if (!view) return -1;
  // The first selected entry, or -1 when none is selected.
  return static_cast<int>(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void SelectListItem(WindowHandle list, int item) {
  ListView* view = AsList(list);
  if (!view) return;
  // An out-of-range index such as -1 clears the selection. With single selection there is at most
  // one entry to clear. Selecting an entry also gives it the focus.
  if (item < 0 || item >= view->Count()) {
    const long selected = view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (selected >= 0) view->SetItemState(selected, 0, wxLIST_STATE_SELECTED);
    return;
  }
  view->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

Rect GetListItemRect(WindowHandle list, int item) {
  ListView* view = AsList(list);
  if (!view || item < 0 || item >= view->Count()) return {};
  // The result is in screen coordinates as left, top, right and bottom, and is empty on any
  // failure.
  view->Update();  // entries added since the last paint get their places
  wxRect area;
  if (!view->GetItemRect(item, area)) return {};
  const wxPoint origin = view->ClientToScreen(area.GetTopLeft());
  return {origin.x, origin.y, origin.x + area.width, origin.y + area.height};
}

void SetListEventHandler(WindowHandle list, std::function<void(ListEvent)> handler) {
  if (ListView* view = AsList(list)) view->SetHandler(std::move(handler));
}

void AddTab(WindowHandle tabs, std::string_view text) {
  if (auto* row = dynamic_cast<TabRow*>(Widget(tabs))) row->Add(ToWx(text));
}

int GetSelectedTab(WindowHandle tabs) {
  auto* row = dynamic_cast<TabRow*>(Widget(tabs));
  return row ? row->Selected() : -1;
}

Rect GetTabRect(WindowHandle tabs, int index) {
  auto* row = dynamic_cast<TabRow*>(Widget(tabs));
  if (!row) return {};
  const wxRect tab = row->TabRect(index);
  // An index with no tab gives an empty rectangle; otherwise the tab's area is returned in screen
  // coordinates.
  if (tab.IsEmpty()) return {};
  const wxPoint origin = row->ClientToScreen(tab.GetTopLeft());
  return {origin.x, origin.y, origin.x + tab.width, origin.y + tab.height};
}

void ClearDropDownList(WindowHandle list) {
  if (DropDown* box = AsDropDown(list)) box->Clear();
}

void AddDropDownEntry(WindowHandle list, std::string_view text) {
  if (DropDown* box = AsDropDown(list)) box->Add(text);
}

void SetDropDownEntryNote(WindowHandle list, int index, std::string_view note) {
  if (DropDown* box = AsDropDown(list)) box->SetNote(index, note);
}

std::string GetDropDownLabel(WindowHandle list, int index) {
  DropDown* box = AsDropDown(list);
  if (!box || index < 0 || index >= box->Count()) return {};
  // The label as shown, including any note. GetDropDownEntry gives the plain text.
  return FromWx(box->GetString(static_cast<unsigned>(index)));
}

int GetDropDownCount(WindowHandle list) {
  DropDown* box = AsDropDown(list);
  return box ? box->Count() : 0;
}

std::string GetDropDownEntry(WindowHandle list, int index) {
  DropDown* box = AsDropDown(list);
  return box ? box->Entry(index) : std::string();
}

int GetDropDownSelection(WindowHandle list) {
  DropDown* box = AsDropDown(list);
  return box ? box->GetSelection() : -1;
}

void SelectDropDownEntry(WindowHandle list, int index) {
  DropDown* box = AsDropDown(list);
  if (!box) return;
  // An out-of-range index clears the selection through wxNOT_FOUND.
  box->SetSelection(index >= 0 && index < box->Count() ? index : wxNOT_FOUND);
}

}  // namespace platform
