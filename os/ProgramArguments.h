#pragma once
// The command-line arguments after the program's name, and the environment's variables, as
// UTF-8. On Windows the narrow argv and environment are in the ANSI code page, which cannot
// hold most names; they are taken from their wide forms instead.

#include <optional>
#include <string>
#include <vector>

std::vector<std::string> programArguments(int argc, char** argv);

// Empty when the variable is not set.
std::optional<std::string> environmentVariable(const std::string& name);
