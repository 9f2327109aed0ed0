#pragma once
// How this system spells paths. Inside the program every path is UTF-8 text; the file seam
// converts it where the system wants another form. A path is joined with the system's
// separator; on Windows "/" is accepted as a separator as well, since users and other
// programs write it.

#include <filesystem>
#include <string>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
#endif

inline bool isPathSeparator(char c) {
    return c == kPathSeparator || (c == '/' && kPathSeparator != '/');
}

// The folder part of path: up to its last separator, which a root ("/", "C:\") keeps;
// "." when there is no separator.
inline std::string folderOfPath(const std::string& path) {
    const auto separator = path.find_last_of(kPathSeparators);
    if (separator == std::string::npos) return ".";
    const bool root = separator == 0 || path[separator - 1] == ':';
    return path.substr(0, root ? separator + 1 : separator);
}

// Where the name in path begins: after its last separator, or at 0.
inline std::size_t nameStart(const std::string& path) {
    const auto separator = path.find_last_of(kPathSeparators);
    return separator == std::string::npos ? 0 : separator + 1;
}

// The name in path: what follows its last separator.
inline std::string nameOfPath(const std::string& path) {
    return path.substr(nameStart(path));
}

// folder, the system's separator and name, also when the folder already ends with one.
std::string joinPath(const std::string& folder, const std::string& name);

// The name of path in folder when path names an entry of it, else "".
std::string entryOf(const std::string& folder, const std::string& path);

// The folder made absolute against the working folder, "." and ".." taken out by name
// (links are not resolved), in the system's separators, and no trailing separator except
// for a root.
std::string absoluteFolder(const std::string& folder);

// The path made absolute against the working folder, "." and ".." taken out by name (links
// are not followed), repeated separators made one, in the system's separators.
std::string absolutePath(const std::string& path);

// Whether the path names a root: "/", or on Windows a drive's ("C:\") or a share's
// ("\\server\share\").
bool isRootPath(const std::string& path);

// std::filesystem reads and writes a narrow string in the system's code page on Windows,
// not in UTF-8: every conversion between the program's paths and std::filesystem goes
// through these two.
inline std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
