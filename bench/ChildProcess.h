#pragma once
// Running a benchmark in a child process, so that the parent removes its scratch folder
// after a crash or an interrupt too, once nothing writes to it any more.

#include <functional>
#include <string>

// A folder under the system's temporary folder, named prefix and random characters, removed
// however the benchmark ends short of a signal (runInChild covers those).
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs body in a child process and returns once the child has ended, however it ended. An
// interrupt is passed on to the child. The exit status is the child's, 128 plus the signal
// for an interrupt, and 1 for a crash, which is reported on standard error under program's
// name.
int runInChild(const char* program, const std::function<int()>& body);
