#include "client/sidewindows/chat_history.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "client/platform/ui.h"
#include "client/session/program.h"
#include "client/session/settings.h"
#include "client/sidewindows/chat_log.h"

namespace {

bool history_enabled = false;
bool failure_reported = false;

std::string LogFolder() { return InstallDir + "log"; }

// "[hh:mm:ss] " and the line, which may not break the file's lines.
std::string HistoryLine(std::string_view line, const std::tm& local) {
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "[%H:%M:%S] ", &local);
  std::string text = stamp + std::string(line);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text + "\r\n";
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
  std::error_code error;
  std::filesystem::create_directories(LogFolder(), error);
  return !error && AppendLine(path, text);
}

void RecordChatLine(std::string_view line) {
  if (!history_enabled || AppendChatHistory(line, std::time(nullptr)) || failure_reported) return;
  failure_reported = true;
  platform::MessageBox(GetChatLogWindow(), "チャットの履歴をファイルに書き込めませんでした。", "エラー",
                       platform::MB_ICONHAND);
}
