/*
 * Returns the bus address from the environment when set and non-empty, otherwise the runtime
 * folder's "bus" socket as a unix path address.
 */
#include "client/platform/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform::detail {

std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // A missing path, or one that is not a socket, falls through to the empty result.
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

}  // namespace platform::detail
