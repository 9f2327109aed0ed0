/*
 * Makes paths absolute and takes them apart by their text. absoluteFolder builds on absolutePath
 * and asks isRootPath before it strips a separator. joinPath and entryOf look at nothing but the
 * strings given.
 */
#include "os/Paths.h"

#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#endif

std::string absolutePath(const std::string& path) {
#ifdef _WIN32
    // Windows' own reading of a path, which std::filesystem does not match for shares.
    const auto wide = wideFromUtf8(path);
    if (wide && !wide->empty()) {
        std::wstring full(wide->size() + MAX_PATH, L'\0');
        DWORD length = GetFullPathNameW(wide->c_str(), DWORD(full.size()), full.data(), nullptr);
        // The call returns the length without the closing null when the text fits, but the size
        // needed with the null when it does not. So a length not below the buffer's size asks for
        // a second call.
        if (length >= full.size()) {
            full.resize(length);
            length = GetFullPathNameW(wide->c_str(), DWORD(full.size()), full.data(), nullptr);
        }
        if (length > 0 && length < full.size()) return utf8FromWide({full.data(), length});
    }
#endif
    return utf8FromPath(std::filesystem::absolute(pathFromUtf8(path)).lexically_normal());
}

bool isRootPath(const std::string& path) {
#ifdef _WIN32
    if (path.size() == 3 && path[1] == ':' && isPathSeparator(path[2])) return true;
    if (path.size() > 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) {
        const auto server = path.find_first_of(kPathSeparators, 2);
        if (server == std::string::npos) return false;
        // For "\\server\share\" server is 8 and share is 14, the last of 15 characters, so it is a
        // root. Anything after that separator makes it an ordinary path.
        const auto share = path.find_first_of(kPathSeparators, server + 1);
        return share == path.size() - 1;
    }
#endif
    return path.size() == 1 && isPathSeparator(path[0]);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name;
}

std::string entryOf(const std::string& folder, const std::string& path) {
    if (folder.empty()) return "";
    // The separator belongs to the prefix, so with folder "/work" the path "/work/a" gives "a" but
    // "/workshop/a" gives "". "/work/a/b" gives "" too, as it lies deeper.
    const std::string prefix = isPathSeparator(folder.back()) ? folder : folder + kPathSeparator;
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return "";
    const std::string name = path.substr(prefix.size());
    return name.find_first_of(kPathSeparators) == std::string::npos ? name : "";
}

std::string absoluteFolder(const std::string& folder) {
    std::string text = absolutePath(folder);
    while (text.size() > 1 && isPathSeparator(text.back()) && !isRootPath(text)) text.pop_back();
    return text;
}
