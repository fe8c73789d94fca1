/*
 * Passes the arguments after the program name, with the standard streams, to RunCommandLine.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return posyvaled::RunCommandLine(args, std::cout, std::cerr);
}
