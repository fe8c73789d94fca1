#pragma once

#include <chrono>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace posyvaled {

// A text from a client made safe for one line of the server log: every byte
// outside printable ASCII, the backslash and the double quote become "\xNN",
// so a client can neither end the line early nor forge a line of its own.
std::string LogText(std::string_view text);

// The time as ISO 8601 in UTC to the millisecond: "2026-12-13T03:10:46.123Z".
std::string IsoTime(std::chrono::system_clock::time_point time);

// Passes what is written on to `target`, each line begun with the time it
// was begun at and a blank, so that an operator can tell when anything in
// the log happened and line it up with other processes' logs. The game
// and the web sites write from their own threads; a lock keeps them from
// corrupting each other's state.
class TimeStampedBuffer : public std::streambuf {
 public:
  explicit TimeStampedBuffer(std::streambuf* target) : target_(target) {}

 protected:
  int overflow(int byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  void Put(const char* bytes, std::streamsize count);

  std::streambuf* target_;
  std::mutex mutex_;
  bool at_line_start_ = true;
};

}  // namespace posyvaled
