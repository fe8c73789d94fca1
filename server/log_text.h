#pragma once

#include <string>
#include <string_view>

namespace posyvaled {

// A text from a client made safe for one line of the server log: every byte
// outside printable ASCII, the backslash and the double quote become "\xNN",
// so a client can neither end the line early nor forge a line of its own.
std::string LogText(std::string_view text);

}  // namespace posyvaled
