#include "ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

#ifdef _WIN32

// The exit code kill() gives a process; no program of the project exits with it.
constexpr UINT kKilledExitCode = 0xDEAD;

std::wstring wide(const std::string& text) {
    auto converted = wideFromUtf8(text);
    if (!converted) throw std::runtime_error("not UTF-8: " + text);
    return *converted;
}

// One argument as the C runtime and CommandLineToArgvW take the command line apart again.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE inheritableNul() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// Starts command with its output (standard output and error) going to output.
HANDLE startProcess(const std::vector<std::string>& command, HANDLE output) {
    std::wstring line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += L' ';
        line += quoted(wide(argument));
    }
    const auto program = win32Path(command.at(0));
    if (!program) throw std::runtime_error("not UTF-8: " + command[0]);
    HANDLE input = inheritableNul();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = startup.hStdError = output;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &started);
    CloseHandle(input);
    if (!ok) throw std::runtime_error("cannot start " + command[0]);
    CloseHandle(started.hThread);
    return started.hProcess;
}

ProcessOutcome outcomeOf(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    ProcessOutcome outcome;
    outcome.killed = code == kKilledExitCode;
    outcome.exitStatus = outcome.killed ? -1 : static_cast<int>(code);
    return outcome;
}

#else

std::vector<char*> argvOf(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

pid_t startProcess(const std::vector<std::string>& command, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output < 0) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
        posix_spawn_file_actions_addclose(&actions, output);
    }
    pid_t pid = -1;
    std::vector<char*> argv = argvOf(command);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + command.at(0));
    return pid;
}

ProcessOutcome outcomeOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessOutcome outcome;
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

#endif

}  // namespace

ProcessOutcome runProcess(const std::vector<std::string>& command) {
    std::string output;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("no pipe");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE process;
    try {
        process = startProcess(command, writeEnd);
    } catch (...) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        throw;
    }
    CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(readEnd);
    ProcessOutcome outcome = outcomeOf(process);
    CloseHandle(process);
    // Lines end as on every other system.
    for (std::size_t at; (at = output.find("\r\n")) != std::string::npos;) output.erase(at, 1);
#else
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_t pid;
    try {
        pid = startProcess(command, ends[1]);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    ProcessOutcome outcome = outcomeOf(pid);
#endif
    outcome.output = std::move(output);
    return outcome;
}

ChildProcess::ChildProcess(const std::vector<std::string>& command) {
#ifdef _WIN32
    HANDLE nul = inheritableNul();
    try {
        id_ = reinterpret_cast<long long>(startProcess(command, nul));
    } catch (...) {
        CloseHandle(nul);
        throw;
    }
    CloseHandle(nul);
#else
    id_ = startProcess(command, -1);
#endif
}

ChildProcess::~ChildProcess() {
    if (!waited_) {
        kill();
        wait();
    }
}

void ChildProcess::kill() {
#ifdef _WIN32
    TerminateProcess(reinterpret_cast<HANDLE>(id_), kKilledExitCode);
#else
    ::kill(static_cast<pid_t>(id_), SIGKILL);
#endif
}

ProcessOutcome ChildProcess::wait() {
    waited_ = true;
#ifdef _WIN32
    HANDLE process = reinterpret_cast<HANDLE>(id_);
    ProcessOutcome outcome = outcomeOf(process);
    CloseHandle(process);
    return outcome;
#else
    return outcomeOf(static_cast<pid_t>(id_));
#endif
}

void killThisProcess() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
#else
    ::raise(SIGKILL);
#endif
    std::abort();
}
