#include <cstdio>
#include <cstring>

#include "client/platform/ui.h"
#include "client/session/startup.h"

// "--version" prints the version and ends before the desktop is touched;
// any other command line is not used.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kMainWindowClass, kVersionText);
    return 0;
  }
  return platform::RunApplication(argc, argv, ProgramEntry);
}
