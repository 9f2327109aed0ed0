#pragma once
// Where the running program's executable lies: the error log is written beside it.

#include <string>

std::string programFolder();
