#pragma once

#include <string>
#include <string_view>

namespace posyvaled {

// What is wrong with a new handle name (CP932) beyond the checks of every
// typed text: a blank (half- or full-width) at its start or end, which
// covers a name of blanks only, or "> ", with which a name could pass for
// the start of another user's chat line ("Alice> hi" from "Alice> "). The
// problem in Japanese, or empty.
std::string HandleNameProblem(std::string_view handle);

// What two handle names that people cannot tell apart have in common: the
// text with full-width letters, digits and signs made half-width,
// half-width katakana made full-width (with their voiced marks joined),
// and letters in lower case. Empty for text that is not CP932.
std::u32string HandleNameKey(std::string_view handle);

}  // namespace posyvaled
