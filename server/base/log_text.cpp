/*
 * Formats text for the server log: escapes client bytes, writes UTC timestamps, and stamps each
 * line through a streambuf. TimeStampedBuffer sends single bytes and runs of bytes through one
 * locked Put, which tracks line starts across writes.
 */
#include "base/log_text.h"

#include <time.h>

#include <cstdio>
#include <cstring>

namespace posyvaled {

std::string LogText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // "a\nb" becomes "a\x0ab"; the backslash itself becomes "\x5c", so every backslash in the
    // output begins an escape.
    if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
      escaped += c;
      continue;
    }
    escaped += "\\x";
    escaped += kHexDigits[byte >> 4];
    escaped += kHexDigits[byte & 0x0f];
  }
  return escaped;
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(time.time_since_epoch());
  // Whole seconds go to gmtime_r, and the millisecond remainder is printed separately.
  const time_t seconds = static_cast<time_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(since_epoch.count() % 1000));
  return text;
}

int TimeStampedBuffer::overflow(int byte) {
  // A call with eof writes nothing and reports success.
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char c = traits_type::to_char_type(byte);
  std::lock_guard lock(mutex_);
  Put(&c, 1);
  return byte;
}

std::streamsize TimeStampedBuffer::xsputn(const char* bytes, std::streamsize count) {
  std::lock_guard lock(mutex_);
  Put(bytes, count);
  return count;
}

int TimeStampedBuffer::sync() {
  std::lock_guard lock(mutex_);
  return target_->pubsync();
}

void TimeStampedBuffer::Put(const char* bytes, std::streamsize count) {
  while (count > 0) {
    // The stamp is written when the first byte of a line arrives, not at the newline before it, so
    // "a\nb" gives stamp, "a\n", stamp, "b".
    if (at_line_start_) {
      const std::string stamp = IsoTime(std::chrono::system_clock::now()) + " ";
      target_->sputn(stamp.data(), static_cast<std::streamsize>(stamp.size()));
      at_line_start_ = false;
    }
    const void* newline = std::memchr(bytes, '\n', static_cast<std::size_t>(count));
    const std::streamsize line = newline ? static_cast<const char*>(newline) - bytes + 1 : count;
    target_->sputn(bytes, line);
    at_line_start_ = newline != nullptr;
    bytes += line;
    count -= line;
  }
}

}  // namespace posyvaled
