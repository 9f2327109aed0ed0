/*
 * Asks the system for the executable's path and cuts off the name; where that fails, the working
 * folder stands in.
 */
#include "os/ProgramFolder.h"

#include <filesystem>

#include "os/Paths.h"
#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#endif

namespace {

std::string executablePath() {
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return "";
        // A path cut short returns the buffer's full size, so only a smaller length proves that it
        // is whole. Otherwise the buffer doubles and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            return utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
#else
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.string();
#endif
}

}  // namespace

std::string programFolder() {
    const std::string executable = executablePath();
    if (!executable.empty()) return folderOfPath(executable);
    std::error_code ec;
    return utf8FromPath(std::filesystem::current_path(ec));
}
