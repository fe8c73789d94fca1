/*
 * Runs the modeless items window: the list is filled from the server's inventory answer, the user
 * picks an entry, and one of three tabs decides what happens to it. Selecting an entry copies its
 * id and code into the exported ChosenItemId and ChosenItemCode. OK then sends a use or sell
 * request, or copies the id into PendingPresentId for the present tab, and closes the window.
 * Icons are loaded in two runs, with the count of the first run stored in NumberedIconCount.
 * ItemImageIndex depends on that order to turn a code into a picture index.
 */
#include "client/community/items_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/platform/text.h"
#include "client/resources/items_dialog.h"
#include "client/session/connection.h"
#include "client/session/folders.h"
#include "client/session/program.h"
#include "client/session/wire_fields.h"
#include "client/sidewindows/chat_log.h"
#include "client/world/world_state.h"

// Filled only by the present tab, which copies the chosen id here.
char PendingPresentId[kPresentIdSize] = {};
char ChosenItemCode[kItemTextSize] = {};
char ChosenItemId[kItemTextSize] = {};
// This is the count of icons ahead of the ordinary ones in the image list, and it is set each time
// the window loads its icons.
int NumberedIconCount = 0;

namespace {

constexpr char kAppearancePrefix[] = "";
constexpr char kOrdinaryPrefix[] = "i";

enum ItemsTab { kUseTab, kSellTab, kPresentTab };

// The order of these texts must match ItemsTab, because the selected tab index is compared with
// its values.
constexpr const char* kTabTexts[] = {"ｱｲﾃﾑを使う", "ｱｲﾃﾑ売却する", "ｱｲﾃﾑﾌﾟﾚｾﾞﾝﾄする"};

// Columns of an entry: the picture's own (empty) caption, the id, the code.
enum ItemsColumn { kImageColumn, kIdColumn, kCodeColumn };

platform::WindowHandle items_window = nullptr;
platform::WindowHandle items_list = nullptr;

void CopyField(char (&target)[kItemTextSize], std::string_view text) {
  // The text is cut on a CP932 character boundary so that it fits with its terminator.
  const std::string_view cut = platform::Cp932Prefix(text, kItemTextSize - 1);
  std::memcpy(target, cut.data(), cut.size());
  target[cut.size()] = '\0';
}

void CloseItemsWindow() {
  platform::DestroyWindow(items_window);
  items_window = nullptr;
  items_list = nullptr;
}

// Takes the selected entry as the chosen item; with nothing selected the
// earlier choice stays.
void TakeChosenItem() {
  const int selected = platform::GetListSelection(items_list);
  if (selected < 0) return;
  // The column text is read with at most kItemTextSize - 1 bytes, and CopyField cuts it again.
  CopyField(ChosenItemId, platform::GetListItemText(items_list, selected, kIdColumn, kItemTextSize - 1));
  CopyField(ChosenItemCode, platform::GetListItemText(items_list, selected, kCodeColumn, kItemTextSize - 1));
}

void SendItemRequest(const char* format) {
  char request[2 * kItemTextSize + 8];
  // The code is written before the id, and snprintf cuts the request to the buffer rather than
  // overrun it.
  std::snprintf(request, sizeof request, format, ChosenItemCode, ChosenItemId);
  SendRequest(request);
}

// An appearance item changes the own picture only within its parity (boys'
// pictures are even, girls' odd); the change shows before the server's
// answer.
void UseChosenItem() {
  // An ordinary item (code starting with 'i') is sent as it is, with no parity check.
  if (ChosenItemCode[0] == 'i') {
    SendItemRequest("e%s,%s");
    return;
  }
  const int appearance = ReadWireInt(ChosenItemCode);
  // With own appearance 4, code "7" gives 7 % 2 = 1 against 0, so nothing is sent and the picture
  // stays.
  if (appearance % 2 != OwnAvatar.appearance % 2) return;
  OwnAvatar.appearance = appearance;
  SendItemRequest("e%s,%s");
}

void ActOnChosenItem(platform::WindowHandle dialog) {
  // Both fields must be filled; otherwise OK leaves the window open and does nothing.
  const int tab = platform::GetSelectedTab(platform::GetDlgItem(dialog, resources::kItemsTabs));
  if (ChosenItemCode[0] == '\0' || ChosenItemId[0] == '\0') return;
  switch (tab) {
    case kUseTab:
      UseChosenItem();
      break;
    case kSellTab:
      SendItemRequest("es%s,%s");
      break;
    case kPresentTab:
      std::memcpy(PendingPresentId, ChosenItemId, sizeof PendingPresentId);
      break;
    default:
      break;
  }
  // Any tab with a chosen item ends by closing the window.
  CloseItemsWindow();
}

// The appearance icons first, then the ordinary ones.
platform::ImageListHandle LoadItemIcons() {
  platform::ImageListHandle icons = platform::CreateImageList(32, 32);
  // The counts come from consecutive icon files, so ordinary codes are offset by exactly the
  // number of icons added before them.
  NumberedIconCount = CountIconFiles(kAppearancePrefix);
  for (int n = 0; n < NumberedIconCount; ++n) platform::AddIconFile(icons, IconFilePath(kAppearancePrefix, n));
  const int ordinary_count = CountIconFiles(kOrdinaryPrefix);
  for (int n = 0; n < ordinary_count; ++n) platform::AddIconFile(icons, IconFilePath(kOrdinaryPrefix, n));
  return icons;
}

class ItemsProc : public platform::DialogProc {
 public:
  bool list_failed = false;

  void OnInitDialog(platform::WindowHandle dialog) override {
    items_list = platform::CreateDialogControl(dialog, resources::ItemsListControl);
    list_failed = items_list == nullptr;
    if (list_failed) return;
    platform::AddListColumn(items_list, "image", 100);
    platform::AddListColumn(items_list, "id", 300);
    platform::AddListColumn(items_list, "item", 200);
    platform::SetListEventHandler(items_list, [](platform::ListEvent event) {
      // Any list event except the Delete key updates the choice.
      if (event != platform::ListEvent::DeleteKey) TakeChosenItem();
    });
    platform::SetListImageList(items_list, LoadItemIcons());
    // Asks the server for the inventory; the answer arrives through HandleItemsMessage.
    SendRequest("i");
    // Clearing only the code is enough to stop an earlier choice from being acted on, because
    // ActOnChosenItem needs both the code and the id.
    ChosenItemCode[0] = '\0';
    const platform::WindowHandle tabs = platform::GetDlgItem(dialog, resources::kItemsTabs);
    for (const char* text : kTabTexts) platform::AddTab(tabs, text);
  }

  void OnCommand(platform::WindowHandle dialog, int id) override {
    if (id == platform::IDOK) {
      ActOnChosenItem(dialog);
    } else if (id == platform::IDCANCEL) {
      CloseItemsWindow();
    }
  }
};

ItemsProc items_proc;

}  // namespace

std::vector<InventoryItem> ReadInventory(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ',') ++at;
    const std::size_t end = std::min(text.find(',', at), text.size());
    if (end > at) fields.push_back(text.substr(at, end - at));
    at = end;
  }
  std::vector<InventoryItem> items;
  // Every field is non-empty, so reading its first byte is in range. A first field starting with
  // '0' means there are no items.
  if (fields.empty() || fields[0][0] == '0') return items;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    // Consecutive fields are paired. For "a,,b,c" the fields are a, b and c, which give {a, b} and
    // {c, ""}.
    items.push_back({fields[i], i + 1 < fields.size() ? fields[i + 1] : std::string_view()});
  }
  return items;
}

// A number from the server near the top of the range gives an index past
// every icon rather than an overflow.
int ItemImageIndex(std::string_view code, int numbered_icons) {
  if (code.empty() || code[0] != 'i') return ReadWireInt(code);
  // With 12 appearance icons, code "i3" gives index 15. Any other code is its own number.
  const std::int64_t index = std::int64_t{numbered_icons} + ReadWireInt(code.substr(1));
  return static_cast<int>(std::clamp<std::int64_t>(index, INT32_MIN, INT32_MAX));
}

std::string IconFilePath(std::string_view prefix, int number) {
  return DataFolder() + "icon/" + std::string(prefix) + std::to_string(number) + ".ico";
}

int CountIconFiles(std::string_view prefix) {
  int count = 0;
  while (FileExists(IconFilePath(prefix, count))) ++count;
  return count;
}

// Each entry goes to the top, so the list shows the message's items in
// reverse order, above the entries already there.
void HandleItemsMessage(char* text) {
  for (const InventoryItem& item : ReadInventory(text)) {
    const int entry = platform::InsertListItem(items_list, 0, "", ItemImageIndex(item.code, NumberedIconCount));
    platform::SetListItemText(items_list, entry, kIdColumn, item.id);
    platform::SetListItemText(items_list, entry, kCodeColumn, item.code);
  }
}

void OpenItemsWindow(platform::WindowHandle owner) {
  if (items_window) return;
  items_window = platform::CreateModelessDialog(resources::ItemsDialogTemplate, owner, items_proc);
  // list_failed is set by OnInitDialog, and a window whose list control could not be made is
  // destroyed at once.
  if (items_proc.list_failed) CloseItemsWindow();
}

platform::WindowHandle GetItemsWindow() { return items_window; }
