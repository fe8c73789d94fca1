// The escape rewriting of sources for compilers without a CP932 execution
// character set must give the same bytes as GCC's own conversion: the
// samples are compiled once as written (converted by GCC) and once as
// rewritten by the build tool, and every literal must match byte for byte.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

namespace as_written {
#include "cp932_samples.inc"
}
namespace rewritten {
#include "cp932_samples_escaped.inc"
}

namespace {

TEST(Cp932Literals, RewrittenSourcesSpellTheBytesTheCompilerMakes) {
  ASSERT_EQ(std::size(as_written::kCp932Samples), std::size(rewritten::kCp932Samples));
  for (std::size_t i = 0; i < std::size(as_written::kCp932Samples); ++i) {
    EXPECT_EQ(std::string_view(as_written::kCp932Samples[i]), std::string_view(rewritten::kCp932Samples[i]))
        << "sample " << i;
  }
  EXPECT_EQ(as_written::kCp932Character, rewritten::kCp932Character);
  // The conversion really happened: a kana is two bytes, a half-width kana one.
  EXPECT_EQ(std::string_view(rewritten::kCp932Samples[0]).size(), 14u);
  EXPECT_EQ(std::string_view(rewritten::kCp932Samples[4]).size(), 10u);
}

}  // namespace
