// The desktop session's message bus, shared by the platform services that
// talk to the desktop over it.
#pragma once
#include <string>

namespace platform::detail {

// The desktop session's bus, or the user's bus in the runtime folder; empty
// when there is none. A bus is never started for the program.
std::string SessionBusAddress();

}  // namespace platform::detail
