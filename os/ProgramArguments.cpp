/*
 * Returns copies of the arguments and of environment values, so callers hold nothing that belongs
 * to the system.
 */
#include "os/ProgramArguments.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "os/Win32Text.h"
#endif

std::vector<std::string> programArguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    // If Windows cannot split the command line, control falls through to the narrow argv below.
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
        // The array and its strings are one block, freed only after the strings have been
        // converted.
        LocalFree(wide);
        return arguments;
    }
#endif
    // With argc 0 both ends are argv and the result is empty; otherwise the program's name is
    // skipped.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environmentVariable(const std::string& name) {
#ifdef _WIN32
    const std::optional<std::wstring> wideName = wideFromUtf8(name);
    if (!wideName) return std::nullopt;
    const wchar_t* value = _wgetenv(wideName->c_str());
    if (value == nullptr) return std::nullopt;
    return utf8FromWide(value);
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}
