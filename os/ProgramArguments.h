#pragma once
// The command-line arguments after the program's name, as UTF-8. On Windows the narrow
// argv is in the ANSI code page, which cannot hold most names; the arguments are taken
// from the wide command line instead.

#include <string>
#include <vector>

std::vector<std::string> programArguments(int argc, char** argv);
