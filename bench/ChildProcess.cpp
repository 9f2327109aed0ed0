/*
 * Runs the benchmark in a forked child while the parent only waits, taking signals one at a time
 * with sigwait. An interrupt therefore never ends the parent half-way: it returns from the wait in
 * the ordinary way, and the destructor of a ScratchFolder held by the caller still runs.
 */
#include "bench/ChildProcess.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

void ignoreSignal(int) {}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // Replaces the X characters in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder in " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code the removal reports failure without throwing, as a destructor must.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int runInChild(const char* program, const std::function<int()>& body) {
    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, signal);
    // A blocked SIGCHLD that is ignored may be discarded; a handler keeps it pending.
    struct sigaction onChild {};
    onChild.sa_handler = ignoreSignal;
    sigaction(SIGCHLD, &onChild, nullptr);
    sigprocmask(SIG_BLOCK, &signals, &previous);
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start the benchmark process");
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        // Exits without unwinding the stack, so the caller's ScratchFolder is not removed from
        // within the child.
        std::exit(body());
    }
    int status = 0;
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGCHLD)
            ::kill(child, signal);
        else if (::waitpid(child, &status, WNOHANG) == child)
            break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    const int signal = WTERMSIG(status);
    // For example, SIGINT is 2 and gives 130.
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) return 128 + signal;
    std::fprintf(stderr, "%s: the benchmark ended by signal %d (%s)\n", program, signal,
                 strsignal(signal));
    return 1;
}
