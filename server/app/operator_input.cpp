/*
 * Reads the operator's console one newline-ended line at a time on the io_context, and either runs
 * the line as a slash command or broadcasts it as a ticker. Start begins the chain, and each
 * OnLine schedules the next ReadLine, so reading goes on until a read error or Stop. Command
 * results go to the log stream, some of them from callbacks passed to GameServer.
 */
#include "app/operator_input.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "base/log_text.h"
#include "base/text_encoding.h"
#include "game/game_server.h"
#include "protocol/world_messages.h"

namespace posyvaled {
namespace {

// A longer line is no ticker text; reading stops there.
constexpr std::size_t kMaxLineBytes = 4096;

constexpr int kMostMuteMinutes = 7 * 24 * 60;
constexpr int kMostBanDays = 100 * 365;

constexpr const char* kCommands =
    "commands: /who, /kick HANDLE, /mute HANDLE MINUTES, /ban LOGINID DAYS"
    " (a ticker text that begins with / is written //)";

// The words of a command line, split at spaces.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // Runs of spaces give no empty words, so "/kick  bob" yields "/kick" and "bob"; only the space
  // character splits.
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) words.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Comparing with std::to_string accepts only the plain decimal spelling, so forms such as "007" or
// "+5" are refused whatever ParseWholeNumber makes of them.
std::optional<int> NumberWithin(const std::string& text, int low, int high) {
  std::optional<int> value = ParseWholeNumber(text);
  if (!value || std::to_string(*value) != text || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace

OperatorInput::OperatorInput(asio::io_context& io, int descriptor, GameServer& server,
                             std::ostream& log)
    : input_(io, ::dup(descriptor)), server_(server), log_(log) {}

void OperatorInput::Start() { ReadLine(); }

void OperatorInput::Stop() {
  asio::error_code ignored;
  input_.close(ignored);
}

void OperatorInput::ReadLine() {
  // The buffer is capped at kMaxLineBytes, so a line with no newline within that many bytes fails
  // the read with an error other than operation_aborted, which OnLine logs as the end of input.
  asio::async_read_until(input_, asio::dynamic_buffer(buffer_, kMaxLineBytes), '\n',
                         [this](const asio::error_code& error, std::size_t size) {
                           OnLine(error, size);
                         });
}

void OperatorInput::OnLine(const asio::error_code& error, std::size_t size) {
  if (error) {
    // Cancellation by Stop stays silent; end of file or any other error is logged, and in both
    // cases no further read is scheduled.
    if (error != asio::error::operation_aborted) log_ << "operator input ended" << std::endl;
    return;
  }
  // size counts up to and including the newline, so size - 1 drops it; bytes read past the newline
  // stay in buffer_, and the next read_until finds them first.
  std::string line = buffer_.substr(0, size - 1);
  buffer_.erase(0, size);
  if (line.ends_with('\r')) line.pop_back();
  if (line.starts_with('/') && !line.starts_with("//")) {
    RunCommand(line);
    return ReadLine();
  }
  // "//home" is sent as "/home".
  if (line.starts_with('/')) line.erase(0, 1);
  std::optional<std::string> text = Utf8ToCp932(line);
  if (!text) {
    log_ << "ticker refused: the line cannot be written in CP932" << std::endl;
  } else if (text->size() > kMaxTickerBytes) {
    log_ << "ticker refused: " << text->size() << " bytes in CP932, at most " << kMaxTickerBytes
         << std::endl;
  } else {
    server_.SendTickerToAll(*text);
  }
  ReadLine();
}

}  // namespace posyvaled

namespace posyvaled {

// A command is recognised only with its exact word count and, where it names someone, a name that
// converts to CP932; anything else gets the usage message.
void OperatorInput::RunCommand(const std::string& line) {
  std::vector<std::string> words = Words(line);
  const std::string command = words.front();
  // Handle names and login IDs are typed in UTF-8 and kept in CP932.
  std::optional<std::string> name = words.size() > 1 ? Utf8ToCp932(words[1]) : std::nullopt;
  if (command == "/who" && words.size() == 1) {
    std::vector<OnlineUser> users = server_.OnlineUsers();
    log_ << "who: " << users.size() << " users in the world" << std::endl;
    for (const OnlineUser& user : users) {
      // A handle that does not convert back to UTF-8 is logged escaped by LogText.
      log_ << "who: " << user.user_number << " " << Cp932ToUtf8(user.handle_name).value_or(LogText(user.handle_name)) << " map "
           << user.map << (user.here ? "" : " (another process)") << std::endl;
    }
    return;
  }
  if (command == "/kick" && words.size() == 2 && name) {
    log_ << (server_.Kick(*name) ? "kicked " : "kick: nobody in the world is called ") << words[1]
         << std::endl;
    return;
  }
  if (command == "/mute" && words.size() == 3 && name) {
    std::optional<int> minutes = NumberWithin(words[2], 0, kMostMuteMinutes);
    if (!minutes) {
      log_ << "mute: MINUTES must be a whole number from 0 to " << kMostMuteMinutes << std::endl;
    } else {
      // The callback gets copies of the typed name and the minutes, so it does not depend on
      // words, which ends with this call.
      server_.Mute(*name, *minutes, [this, who = words[1], minutes = *minutes](bool found) {
        if (found) {
          log_ << "muted " << who << " for " << minutes << " minutes" << std::endl;
        } else {
          log_ << "mute: no character is called " << who << std::endl;
        }
      });
    }
    return;
  }
  if (command == "/ban" && words.size() == 3 && name) {
    std::optional<int> days = NumberWithin(words[2], 1, kMostBanDays);
    if (!days) {
      log_ << "ban: DAYS must be a whole number from 1 to " << kMostBanDays << std::endl;
    } else {
      // For /ban the name is a login ID, not a handle.
      server_.Ban(*name, *days, [this, who = words[1], days = *days](bool found) {
        if (found) {
          log_ << "banned " << who << " for " << days << " days" << std::endl;
        } else {
          log_ << "ban: no account has the login ID " << who << std::endl;
        }
      });
    }
    return;
  }
  log_ << "unknown operator command; " << kCommands << std::endl;
}

}  // namespace posyvaled
