// The server's frame encoder: the two-digit prefix counts itself and the
// body, in lower-case hexadecimal.
#include "net/frame_codec.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace posyvaled {
namespace {

TEST(FrameEncoderTest, PrefixCountsItselfAndTheBody) {
  struct Case {
    std::string body;
    std::string prefix;
  };
  const Case cases[] = {
      {"", "02"},
      {"keepAlive", "0b"},
      {std::string(13, 'x'), "0f"},
      {std::string(14, 'x'), "10"},
      {std::string(kMaxMessageLength, 'x'), "ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.size());
    EXPECT_EQ(EncodeFrame(c.body), c.prefix + c.body);
    std::string out = "05abc";
    AppendFrame(out, c.body);
    EXPECT_EQ(out, "05abc" + c.prefix + c.body);
  }
}

TEST(FrameEncoderTest, BodyTooLongForAFrameIsRefusedAndNothingIsAppended) {
  std::string out = "05abc";
  EXPECT_THROW(AppendFrame(out, std::string(kMaxMessageLength + 1, 'x')), std::length_error);
  EXPECT_EQ(out, "05abc");
}

}  // namespace
}  // namespace posyvaled
