/*
 * Frames message bodies behind a two-hex-digit prefix that counts the body plus the prefix's own
 * two characters, and decodes a stream of such frames. FrameDecoder keeps the prefix digits, the
 * body length and the partial body across Feed calls, so a frame may be split anywhere between
 * reads.
 */
#include "net/frame_codec.h"

#include <algorithm>
#include <stdexcept>

#include "base/percent_encoding.h"

namespace posyvaled {

std::string EncodeFrame(std::string_view body) {
  std::string frame;
  AppendFrame(frame, body);
  return frame;
}

void AppendFrame(std::string& out, std::string_view body) {
  if (body.size() > kMaxMessageLength) throw std::length_error("message body over 253 bytes");
  static constexpr char kDigits[] = "0123456789abcdef";
  // Example: a 10-byte body gives length 12, written "0c" before the body.
  std::size_t length = body.size() + 2;
  out.push_back(kDigits[length >> 4]);
  out.push_back(kDigits[length & 0xf]);
  out.append(body);
}

bool FrameDecoder::TakePrefixDigit(char digit) {
  if (HexDigitValue(digit) < 0) return false;
  prefix_.push_back(digit);
  if (prefix_.size() < 2) return true;
  int length = HexDigitValue(prefix_[0]) * 16 + HexDigitValue(prefix_[1]);
  prefix_.clear();
  // Lengths 0 and 1 are shorter than the prefix itself; "02" is an empty body, which leaves
  // awaiting_body_ false and adds nothing to bodies.
  if (length < 2) return false;
  pending_body_length_ = static_cast<std::size_t>(length - 2);
  awaiting_body_ = pending_body_length_ > 0;
  return true;
}

bool FrameDecoder::Feed(std::string_view data, std::vector<std::string>& bodies) {
  std::size_t pos = 0;
  // Once malformed, the decoder stays so: every later Feed takes no bytes and returns false.
  while (!malformed_ && pos < data.size()) {
    if (!awaiting_body_) {
      malformed_ = !TakePrefixDigit(data[pos]);
      ++pos;
      continue;
    }
    // Takes no more than the body still lacks, so the next frame's prefix stays in data.
    std::size_t take = std::min(pending_body_length_ - body_.size(), data.size() - pos);
    body_.append(data.substr(pos, take));
    pos += take;
    if (body_.size() == pending_body_length_) {
      bodies.push_back(std::move(body_));
      body_.clear();
      awaiting_body_ = false;
    }
  }
  // Bodies completed before a bad byte are still in bodies even when this returns false.
  return !malformed_;
}

}  // namespace posyvaled
