#pragma once
// Running a benchmark in a child process, so that the parent removes its scratch folder
// after a crash or an interrupt too, once nothing writes to it any more.

#include <functional>

// Runs body in a child process and returns once the child has ended, however it ended. An
// interrupt is passed on to the child. The exit status is the child's, 128 plus the signal
// for an interrupt, and 1 for a crash, which is reported on standard error under program's
// name.
int runInChild(const char* program, const std::function<int()>& body);
