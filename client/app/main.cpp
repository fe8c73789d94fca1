#include <cstdio>
#include <cstring>

#include "client/app/startup.h"
#include "client/platform/ui.h"
#include "client/session/program.h"

namespace {

constexpr char kUsage[] =
    "Usage: Posyvale [--help | --version]\n"
    "\n"
    "The desktop client of the Posyvale world: log in, walk, talk and exchange\n"
    "postcards. Without an option it opens the login dialog.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment: POSYVALE_SERVICE_HOST (default 127.0.0.1), POSYVALE_SERVICE_SITE,\n"
    "POSYVALE_COMMUNITY_SITE.\n";

}  // namespace

// "--help" and "--version" answer and end before the desktop is touched;
// any other command line is not used.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kMainWindowClass, kVersionText);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return platform::RunApplication(argc, argv, ProgramEntry);
}
