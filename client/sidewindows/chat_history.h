// The chat history: every line the chat log shows is also kept in a file of
// the day in the folder "log" beside the user's mail ("log/2026-12-24.txt":
// UTF-8, LF line ends, no control bytes but TAB, so that the usual tools
// read it), each line after the time it was shown ("[18:05:09] "). A line is written and flushed as it is shown, so nothing
// the log showed is lost when the program ends abruptly.
//
// The setting "ChatHistory" in the settings file switches it off with the
// value 0; without the setting the history is kept.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

#include "client/platform/ui.h"

inline constexpr char kChatHistorySetting[] = "ChatHistory";

// Reads the setting from the settings file; done once at start. Until then
// no history is written.
void LoadChatHistorySetting();
bool ChatHistoryEnabled();
void SetChatHistoryEnabled(bool enabled);

// The file of the day (local time) of `when`.
std::string ChatHistoryPath(std::time_t when);

// Appends a line to the file of the day of `when`, making the folder when it
// is missing; false when the line could not be written.
bool AppendChatHistory(std::string_view line, std::time_t when);

// Keeps a line the chat log shows, while the history is on. The first line
// that cannot be written is reported to the user, once per run, in a message
// box owned by `owner` (the chat log window).
void RecordChatLine(std::string_view line, platform::WindowHandle owner);
