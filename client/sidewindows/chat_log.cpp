#include "client/sidewindows/chat_log.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "client/community/ignore_list.h"
#include "client/platform/text.h"
#include "client/resources/chat_log_dialog.h"
#include "client/session/folders.h"
#include "client/session/wire_fields.h"
#include "client/sidewindows/chat_history.h"
#include "client/sidewindows/chat_search.h"
#include "client/world/world_state.h"

namespace {

// The log box starts below the buttons and ends one pixel above the search
// row, which holds the search field and, right of it, the count of matches.
constexpr int kLogBoxTop = 27;
constexpr int kLogBoxBottomGap = 28;
constexpr int kSearchRowHeight = 26;
constexpr int kSearchCountWidth = 64;

platform::WindowHandle chat_log_window = nullptr;
platform::WindowHandle chat_log_box = nullptr;
platform::WindowHandle search_edit = nullptr;
platform::WindowHandle search_count = nullptr;
// Byte offset of the match shown last; searching goes on from there.
std::size_t shown_match = 0;

// The text of the log box as the client wrote it. New lines are appended to
// the box and old ones removed from its start, so a line costs the same
// however full the log is: the box is never read back or set anew.
std::string log_text;

// Empty log: the banner; any logged line: the clear and save buttons.
void ShowLogButtons(platform::WindowHandle dialog, bool has_lines) {
  const platform::Show buttons = has_lines ? platform::Show::Normal : platform::Show::Hide;
  platform::ShowWindow(platform::GetDlgItem(dialog, resources::kClearLogButton), buttons);
  platform::ShowWindow(platform::GetDlgItem(dialog, resources::kSaveLogButton), buttons);
  platform::ShowWindow(platform::GetDlgItem(dialog, resources::kChatLogBanner),
                       has_lines ? platform::Show::Hide : platform::Show::Normal);
}

void PlaceLogBox(int client_width, int client_height) {
  const int box_height = client_height - kLogBoxBottomGap - kSearchRowHeight;
  platform::MoveWindow(chat_log_box, 0, kLogBoxTop, client_width, box_height);
  const int row_top = kLogBoxTop + box_height + 1;
  platform::MoveWindow(search_edit, 2, row_top, client_width - kSearchCountWidth - 4, kSearchRowHeight - 2);
  platform::MoveWindow(search_count, client_width - kSearchCountWidth, row_top + 5, kSearchCountWidth - 2,
                       kSearchRowHeight - 10);
}

// Finds the text of the search field in the log from byte `from` on,
// wrapping around at the end, selects the match and shows which match of
// how many it is.
void SearchLog(std::size_t from) {
  const std::string query = platform::GetWindowText(search_edit, kChatSearchMax);
  const std::string log = platform::GetWindowText(chat_log_box, kChatLogCapacity);
  const LogSearchResult found = FindInLog(log, query, from);
  if (found.count == 0) {
    shown_match = 0;
    platform::SetWindowText(search_count, query.empty() ? "" : "0件");
    return;
  }
  shown_match = found.position;
  platform::SelectEditText(chat_log_box, log, found.position, found.position + query.size());
  char count[32];
  std::snprintf(count, sizeof count, "%d/%d件", found.number, found.count);
  platform::SetWindowText(search_count, count);
}

void ClearLog(platform::WindowHandle dialog) {
  if (platform::MessageBox(dialog, "チャットログを消去しますか？", "確 認",
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  platform::SetWindowText(chat_log_box, "");
  platform::SetWindowText(search_count, "");
  shown_match = 0;
  log_text.clear();
  ShowLogButtons(dialog, false);
}

// Every line of the log box, cut to 127 bytes, each ended by CR LF; control
// bytes other users typed become blanks. A file that cannot be written is
// told with its path.
void SaveLog(platform::WindowHandle dialog) {
  const std::string path = AskSaveFileName(dialog);
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr;
  const int lines = written ? platform::GetEditLineCount(chat_log_box) : 0;
  for (int line = 0; line < lines; ++line) {
    const std::string text =
        platform::BlankControlBytes(platform::GetEditLine(chat_log_box, line, kSavedLineMax)) + "\r\n";
    written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  }
  if (file) written = std::fclose(file) == 0 && written;
  if (!written) ShowWriteFailure(dialog, "チャットログを保存できませんでした。", path);
}

class ChatLogProc : public platform::DialogProc {
 public:
  void OnInitDialog(platform::WindowHandle dialog) override {
    chat_log_box = platform::CreateDialogControl(dialog, resources::ChatLogBoxControl);
    search_edit = platform::CreateDialogControl(dialog, resources::ChatSearchEditControl);
    search_count = platform::CreateDialogControl(dialog, resources::ChatSearchCountControl);
    platform::SetEditHint(search_edit, "検索");
    const platform::Rect client = platform::GetClientRect(dialog);
    PlaceLogBox(client.right, client.bottom);
    platform::SetButtonBitmap(platform::GetDlgItem(dialog, resources::kSaveLogButton), resources::kSaveLogPicture);
    platform::SetButtonBitmap(platform::GetDlgItem(dialog, resources::kClearLogButton),
                              resources::kClearLogPicture);
    ShowLogButtons(dialog, false);
  }

  void OnSize(platform::WindowHandle, int client_width, int client_height) override {
    if (chat_log_box) PlaceLogBox(client_width, client_height);
  }

  // Typing searches from the match shown, so a longer query keeps it while
  // it still matches.
  void OnEditChange(platform::WindowHandle, int id) override {
    if (id == resources::kChatSearchEdit) SearchLog(shown_match);
  }

  void OnCommand(platform::WindowHandle dialog, int id) override {
    switch (id) {
      case platform::IDOK:
      case platform::IDCANCEL:
        platform::EndDialog(dialog, id);  // hidden; the log stays
        break;
      case resources::kClearLogButton:
        ClearLog(dialog);
        break;
      case resources::kSaveLogButton:
        SaveLog(dialog);
        break;
      case resources::kChatSearchEdit:  // Enter in the search field: the next match
        SearchLog(shown_match + 1);
        break;
      default:
        break;
    }
  }
};

ChatLogProc chat_log_proc;

}  // namespace

platform::WindowHandle CreateChatLogWindow(platform::WindowHandle owner) {
  if (!chat_log_window) {
    chat_log_window = platform::CreateModelessDialog(resources::ChatLogDialogTemplate, owner, chat_log_proc);
  }
  return chat_log_window;
}

platform::WindowHandle GetChatLogWindow() { return chat_log_window; }

void LogChatMessage(const char* text, int length) {
  if (length < 1 || text[0] != 'c' || !chat_log_window) return;
  const WireFields fields =
      SplitWireFields(std::string_view(text + 1, static_cast<std::size_t>(length - 1)), 2);
  // A speaker without a line leaves nothing to log.
  if (fields.count < 2 || !HeardHere(ReadWireInt(fields.field[0]))) return;
  AppendChatLog(chat_log_box, std::string(fields.field[1]) + "\r\n");
  ShowLogButtons(chat_log_window, true);
  RecordChatLine(fields.field[1], chat_log_window);
}

bool HeardHere(int speaker) {
  if (speaker == OwnAvatar.user_number) return true;
  if (IsIgnored(speaker)) return false;
  const int slot = FindAvatarSlot(speaker);
  return slot >= 0 && AvatarTable.map[slot] == MapNumber;
}

void LogClientLine(std::string_view line) {
  if (!chat_log_window) return;
  AppendChatLog(chat_log_box, std::string(line) + "\r\n");
  ShowLogButtons(chat_log_window, true);
  RecordChatLine(line, chat_log_window);
}

std::size_t DroppedBeforeAppend(std::string_view log, std::size_t line_size) {
  std::size_t start = 0;
  while (log.size() - start + line_size > kChatLogCapacity) {
    const std::size_t end = log.find("\r\n", start);
    start = end == std::string_view::npos ? log.size() : end + 2;
  }
  return start;
}

std::string AppendWithinCapacity(std::string_view log, std::string_view line) {
  line = platform::Cp932Prefix(line, kChatLogCapacity);
  std::string text(log.substr(DroppedBeforeAppend(log, line.size())));
  text += line;
  return text;
}

void AppendChatLog(platform::WindowHandle log_box, std::string_view line) {
  line = platform::Cp932Prefix(line, kChatLogCapacity);
  const std::size_t dropped = DroppedBeforeAppend(log_text, line.size());
  if (dropped > 0) {
    platform::RemoveEditLeadingText(log_box, std::string_view(log_text).substr(0, dropped));
    log_text.erase(0, dropped);
  }
  platform::AppendEditText(log_box, line);
  log_text += line;
  // Scrolls to the newest line.
  platform::ScrollEditToLine(log_box, platform::GetEditLineCount(log_box) - 1);
}

std::string AskSaveFileName(platform::WindowHandle owner) {
  static constexpr platform::FileFilter kFilters[] = {{"text(*.txt)", "*.txt"}, {"All files(*.*)", "*.*"}};
  std::string name = platform::GetSaveFileName(owner, "名前を付けて保存", kFilters, "txt");
  if (!name.empty() && FileExists(name) &&
      platform::MessageBox(owner, "既にファイルが存在します。上書きしますか？", "確 認",
                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDNO) {
    name.clear();
  }
  return name;
}

int FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) ? 1 : 0;
}
