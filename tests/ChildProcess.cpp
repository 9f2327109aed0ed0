/*
 * Runs a program as a child process and collects its output, errors and exit status. The
 * constructor makes the pipes, starts the child and closes its own copies of the write ends;
 * wait() reads the pipes to their end and then collects the exit status. Windows and POSIX each
 * supply helpers of the same names, so the members at the end are mostly shared. The process and
 * pipes are kept as long long, with -1 for no pipe. wait() releases them, so it is called once and
 * kill() only before it.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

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

using Pipe = HANDLE;
// The members mark a missing pipe with -1 instead; the constructor translates between the two.
const Pipe kNoPipe = nullptr;

// The exit code kill() gives a process; no program of the project exits with it.
constexpr UINT kKilledExitCode = 0xDEAD;

std::wstring wide(const std::string& text) {
    auto converted = wideFromUtf8(text);
    if (!converted) throw std::runtime_error("not UTF-8: " + text);
    return *converted;
}

// One argument as the C runtime and CommandLineToArgvW take the command line apart again.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, since they are special only
    // before a quote. There n of them become 2n + 1, so one backslash and a quote come out as
    // three backslashes and a quote; elsewhere they stay as they are.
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
    // The closing quote follows, so trailing backslashes are doubled to keep them from escaping
    // it.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE inheritableNul() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// A pipe whose write end the child inherits; the read end stays here.
void makePipe(Pipe& readEnd, HANDLE& writeEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw std::runtime_error("no pipe: Windows error " + std::to_string(GetLastError()));
    // Both ends were created inheritable; this takes the read end back from the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
}

void closePipe(Pipe pipe) {
    if (pipe != kNoPipe) CloseHandle(pipe);
}

std::string readAll(Pipe pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the last write end is closed, which is the normal end of the output.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(pipe);
    std::string lines;
    // Turns CR LF into LF, so that text compares alike on both systems; a CR without an LF after
    // it stays.
    for (std::size_t k = 0; k < text.size(); ++k)
        if (text[k] != '\r' || k + 1 == text.size() || text[k + 1] != '\n') lines += text[k];
    return lines;
}

HANDLE startProcess(const std::vector<std::string>& command, HANDLE output, HANDLE errors) {
    std::wstring line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += L' ';
        line += quoted(wide(argument));
    }
    // The program is named by its path apart from the command line, so Windows does not search for
    // it or guess where its name ends.
    const auto program = win32Path(command.at(0));
    if (!program) throw std::runtime_error("not UTF-8: " + command[0]);
    HANDLE input = inheritableNul();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION started{};
    // Handles must be inheritable here for the standard ones to reach the child. CreateProcessW
    // may write into the command line, hence the mutable buffer.
    const BOOL ok = CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &started);
    // Read before CloseHandle, which could overwrite the error.
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(input);
    if (!ok)
        throw std::runtime_error("cannot start " + command[0] + ": CreateProcessW failed with " +
                                 "Windows error " + std::to_string(error));
    CloseHandle(started.hThread);
    return started.hProcess;
}

ProcessOutcome outcomeOf(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    ProcessOutcome outcome;
    // Windows has no signals to ask about, so the exit code alone tells a killed process.
    outcome.killed = code == kKilledExitCode;
    outcome.exitStatus = outcome.killed ? -1 : static_cast<int>(code);
    return outcome;
}

#else

using Pipe = int;
const Pipe kNoPipe = -1;

void makePipe(Pipe& readEnd, int& writeEnd) {
    int ends[2];
    // Close-on-exec keeps both ends out of children; the copies that dup2 makes as descriptors 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    readEnd = ends[0];
    writeEnd = ends[1];
}

void closePipe(Pipe pipe) {
    if (pipe != kNoPipe) ::close(pipe);
}

std::string readAll(Pipe pipe) {
    std::string text;
    char buffer[4096];
    // A read interrupted by a signal is tried again; another error ends the reading with the text
    // so far.
    for (ssize_t got; (got = ::read(pipe, buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(pipe);
    return text;
}

// output and errors: where the child's standard output and error go, -1 for nowhere.
pid_t startProcess(const std::vector<std::string>& command, int output, int errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (auto [descriptor, target] : {std::pair{1, output}, std::pair{2, errors}}) {
        if (target < 0)
            posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, target, descriptor);
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the command starts with a path. It returns its error
    // number rather than setting errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + command.at(0) + ": " + std::strerror(failed));
    return pid;
}

ProcessOutcome outcomeOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessOutcome outcome;
    // An exit with 3 gives status 3; death by SIGKILL gives killed and -1; another signal gives -1
    // without killed.
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

#endif

}  // namespace

ProcessOutcome runProcess(const std::vector<std::string>& command, Output output) {
    return ChildProcess(command, output).wait();
}

// If this throws, the destructor does not run, so the catch block closes whatever pipes were made.
ChildProcess::ChildProcess(const std::vector<std::string>& command, Output output) {
    Pipe outputRead = kNoPipe, errorsRead = kNoPipe;
#ifdef _WIN32
    HANDLE outputWrite = nullptr, errorsWrite = nullptr, nul = inheritableNul();
#else
    int outputWrite = -1, errorsWrite = -1;
#endif
    // The child has its copies of the write ends; reading ends when it closes them.
    auto closeWriteEnds = [&] {
        for (auto end : {outputWrite, errorsWrite}) closePipe(end);
#ifdef _WIN32
        CloseHandle(nul);
#endif
    };
    try {
        if (output != Output::Discarded) makePipe(outputRead, outputWrite);
        if (output == Output::Apart) makePipe(errorsRead, errorsWrite);
        // Unless kept apart, errors share the output's pipe and arrive in the order written; when
        // output is discarded there is no pipe and both go nowhere.
        const auto errorsTo = output == Output::Apart ? errorsWrite : outputWrite;
#ifdef _WIN32
        id_ = reinterpret_cast<long long>(
            startProcess(command, outputWrite ? outputWrite : nul, errorsTo ? errorsTo : nul));
#else
        id_ = startProcess(command, outputWrite, errorsTo);
#endif
    } catch (...) {
        for (Pipe pipe : {outputRead, errorsRead}) closePipe(pipe);
        closeWriteEnds();
        throw;
    }
    closeWriteEnds();
    output_ = outputRead == kNoPipe ? -1 : (long long)(outputRead);
    errors_ = errorsRead == kNoPipe ? -1 : (long long)(errorsRead);
}

// A child nobody waited for is ended and collected here, so neither the process nor its pipes
// outlive the object.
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
    // Set first, so that the destructor does not wait a second time if something below throws.
    waited_ = true;
    std::string output, errors;
    // Both pipes are read at once, so that a child filling one never waits on the other.
    std::thread errorsReader;
    if (errors_ != -1) errorsReader = std::thread([&] { errors = readAll(Pipe(errors_)); });
    if (output_ != -1) output = readAll(Pipe(output_));
    if (errorsReader.joinable()) errorsReader.join();
    // readAll has closed both pipes. Only now is the exit awaited: a child blocked on a full pipe
    // would never reach it.
    output_ = errors_ = -1;
#ifdef _WIN32
    ProcessOutcome outcome = outcomeOf(reinterpret_cast<HANDLE>(id_));
#else
    ProcessOutcome outcome = outcomeOf(static_cast<pid_t>(id_));
#endif
    outcome.output = std::move(output);
    outcome.errors = std::move(errors);
    return outcome;
}

// Ends the process at once, without destructors or flushing of buffers, in the way that outcomeOf
// in a parent reports as killed.
void killThisProcess() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
#else
    ::raise(SIGKILL);
#endif
    std::abort();
}
