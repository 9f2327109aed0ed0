#pragma once
// Child processes for the tests, the same on every system: the headless driver run with
// arguments, and runs that are killed at a chosen moment as a power cut or the task manager
// would end them (SIGKILL, TerminateProcess), with no chance to clean up.

#include <string>
#include <vector>

// What becomes of a child's standard output and error: nothing, both read as one text, or
// each read on its own. What is read has its lines ended by "\n" on every system.
enum class Output { Discarded, Together, Apart };

struct ProcessOutcome {
    bool killed = false;  // ended by kill() or killThisProcess()
    int exitStatus = -1;  // when it ended by itself
    std::string output;   // standard output, with standard error when read together
    std::string errors;   // standard error when read apart
};

// Runs command (the program's path, then its arguments) to its end.
ProcessOutcome runProcess(const std::vector<std::string>& command,
                          Output output = Output::Together);

// A running child.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& command,
                          Output output = Output::Discarded);
    ~ChildProcess();  // kills a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void kill();
    ProcessOutcome wait();

  private:
    long long id_ = -1;                    // the process id, or on Windows its handle
    long long output_ = -1, errors_ = -1;  // the read ends of the pipes
    bool waited_ = false;
};

// Ends the calling process at once, as kill() would.
[[noreturn]] void killThisProcess();
