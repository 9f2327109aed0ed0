/*
 * Answers what standard output and standard error are connected to, writes whole texts to them and
 * counts interrupts. catchInterrupts first stores the last words and then installs the handler.
 * The first interrupt only raises the counter, which the program polls through interruptRequested;
 * a second writes the stored text and lets the program end. The counter is never set back.
 */
#include "os/Terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#else
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32
HANDLE handleOf(StandardStream stream) {
    return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
#else
int descriptorOf(StandardStream stream) {
    return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}
#endif

// What a signal handler may touch: a lock-free counter and a text prepared beforehand.
std::atomic<int> interrupts{0};
// A fixed array, because a signal handler must not allocate or touch a std::string that other code
// may be changing.
char lastWordsText[1024];
std::size_t lastWordsLength = 0;

bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

bool isTerminal(StandardStream stream) {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
#else
    return ::isatty(descriptorOf(stream)) == 1;
#endif
}

int terminalColumns(StandardStream stream) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
    // Both edges belong to the window: 0 to 119 makes 120 columns. It is the visible part, not the
    // buffer, which may be wider. 0 means unknown.
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    return ::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
#endif
}

bool enableLineRedraw(StandardStream stream) {
    if (dumbTerminal()) return false;
#ifdef _WIN32
    DWORD mode = 0;
    const HANDLE console = handleOf(stream);
    // Fails when the stream is redirected, since only a console has a mode.
    if (!GetConsoleMode(console, &mode)) return false;
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return isTerminal(stream);
#endif
}

StreamKind streamKind(StandardStream stream) {
    if (isTerminal(stream)) return StreamKind::Terminal;
#ifdef _WIN32
    const DWORD type = GetFileType(handleOf(stream));
    // Character devices such as NUL count as files here, as /dev/null does in the other branch.
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR ? StreamKind::File : StreamKind::Pipe;
#else
    struct stat st {};
    if (::fstat(descriptorOf(stream), &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)))
        return StreamKind::File;
    // Sockets end up here too, and so does a stream whose status cannot be read.
    return StreamKind::Pipe;
#endif
}

// The largest write that a pipe takes in one piece, without bytes of other writers in between.
std::size_t atomicPipeWrite() {
#ifdef PIPE_BUF
    return PIPE_BUF;
#else
    return 4096;
#endif
}

std::errc writeStandard(StandardStream stream, const std::string& text) {
#ifdef _WIN32
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        // Windows line ends: "a\nb\n" grows from 4 bytes to 6.
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    const HANDLE handle = handleOf(stream);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so a long text goes out in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        if (!WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr))
            return errcFromWin32(GetLastError());
        // No progress without an error would otherwise loop forever.
        if (wrote == 0) return std::errc::io_error;
        done += wrote;
    }
#else
    const int descriptor = descriptorOf(stream);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0) {
            // Interrupted before a byte was written, so the same piece is tried again.
            if (errno == EINTR) continue;
            return static_cast<std::errc>(errno);
        }
        if (wrote == 0) return std::errc::io_error;
        done += static_cast<std::size_t>(wrote);
    }
#endif
    return std::errc{};
}

void ignoreBrokenPipe() {
#ifndef _WIN32
    ::signal(SIGPIPE, SIG_IGN);
#endif
}

#ifdef _WIN32
namespace {
BOOL WINAPI onConsoleEvent(DWORD) {
    // fetch_add returns the count before this event, so 0 marks the first. TRUE says that it was
    // handled and the program runs on.
    if (interrupts.fetch_add(1) == 0) return TRUE;
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), lastWordsText, DWORD(lastWordsLength), &wrote,
              nullptr);
    return FALSE;  // the default: the program ends
}
}  // namespace
#else
namespace {
extern "C" void onInterrupt(int signal) {
    if (interrupts.fetch_add(1) == 0) return;
    // write may change errno, which the interrupted code may be about to read. With the default
    // action restored, the signal raised again ends the program as that signal would, so its
    // parent sees the true cause.
    const int saved = errno;
    if (::write(STDERR_FILENO, lastWordsText, lastWordsLength) < 0) {
        // Nothing more can be said.
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
}
}  // namespace
#endif

void catchInterrupts(const std::string& lastWords) {
#ifdef _WIN32
    std::string text;
    for (char c : lastWords) {
        if (c == '\n') text += '\r';
        text += c;
    }
#else
    const std::string& text = lastWords;
#endif
    // Text beyond 1024 bytes is cut. Both variables are set before a handler is installed, so the
    // handler cannot find them half written.
    lastWordsLength = std::min(text.size(), sizeof lastWordsText);
    std::memcpy(lastWordsText, text.data(), lastWordsLength);
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The program's own calls go on as if nothing had come: it looks at the flag itself.
    action.sa_flags = SA_RESTART;
    // The three signals share one counter, so SIGINT followed by SIGTERM already counts as the
    // second interrupt.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
#endif
}

bool interruptRequested() {
    return interrupts.load() > 0;
}
