#include "client/sidewindows/chat_history.h"

#include <cstdio>

#include "client/platform/text.h"
#include "client/platform/ui.h"
#include "client/session/folders.h"
#include "client/session/settings.h"

namespace {

bool history_enabled = false;
bool failure_reported = false;

std::string LogFolder() { return UserFolder() + "log"; }

// "[hh:mm:ss] " and the line in UTF-8, ended by LF. Control bytes (line
// breaks, and terminal escapes another user may have typed) become blanks,
// so the line neither breaks the file's lines nor steers a terminal that
// shows the file.
std::string HistoryLine(std::string_view line, const std::tm& local) {
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &local);
  return stamp + platform::Cp932ToUtf8(platform::BlankControlBytes(line)) + "\n";
}

bool AppendLine(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

void LoadChatHistorySetting() { history_enabled = ReadSetting(kChatHistorySetting) != "0"; }

bool ChatHistoryEnabled() { return history_enabled; }

void SetChatHistoryEnabled(bool enabled) { history_enabled = enabled; }

std::string ChatHistoryPath(std::time_t when) {
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d.txt", std::localtime(&when));
  return LogFolder() + "/" + name;
}

bool AppendChatHistory(std::string_view line, std::time_t when) {
  const std::string path = ChatHistoryPath(when);
  const std::string text = HistoryLine(line, *std::localtime(&when));
  if (AppendLine(path, text)) return true;
  return PrepareUserFolder(LogFolder()) && AppendLine(path, text);
}

void RecordChatLine(std::string_view line, platform::WindowHandle owner) {
  if (!history_enabled || AppendChatHistory(line, std::time(nullptr)) || failure_reported) return;
  failure_reported = true;
  ShowWriteFailure(owner, "チャットの履歴をファイルに書き込めませんでした。",
                   ChatHistoryPath(std::time(nullptr)));
}
