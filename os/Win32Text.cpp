/*
 * Turns UTF-16 into UTF-8 and back with its own bit arithmetic, because a strict converter would
 * refuse or replace the lone surrogates that Windows file names may hold. A path goes through
 * wideFromUtf8 first, and win32Path then rewrites the result only as far as its length demands.
 * Names coming back from Win32 take the opposite way through utf8FromWide. Error codes are a
 * separate matter, a plain table with a catch-all. Nothing here keeps state between calls, though
 * making a long path absolute reads the process's current directory.
 */
#include "os/Win32Text.h"

#include <windows.h>

namespace {

// Surrogates get no special treatment and take the three-byte branch. Example: 0x20AC gives E2 82
// AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Names shorter than this pass to Win32 as they are; from here on the classic limit (260,
// less the room CreateDirectoryW keeps for a short name) could cut them off.
constexpr std::size_t kClassicPathLimit = 248;

}  // namespace

std::string utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high surrogate with no low one after it, or a low one on its own, falls through as a
        // single unit and is encoded alone.
        if (isHighSurrogate(c) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int more;
        char32_t c;
        if (lead < 0x80) {
            more = 0, c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, c = lead & 0x07;
        } else {
            // Lands here for a continuation byte without a lead, for C0 and C1, which could only
            // start overlong forms, and for F5 upwards. This is why two-byte forms need no
            // overlong check below.
            return std::nullopt;
        }
        // The remaining size counts the lead byte, so it must exceed the number of continuation
        // bytes: E2 82 at the end of the text leaves 2 for a lead that wants 2 more, and fails.
        if (utf8.size() - i <= static_cast<std::size_t>(more)) return std::nullopt;
        for (int k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and code points past Unicode's end are not UTF-8.
        if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return std::nullopt;
        if (c >= 0x10000) {
            // Example: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // A surrogate that came as three bytes becomes its single unit again.
            out += static_cast<wchar_t>(c);
        }
        i += 1 + more;
    }
    return out;
}

std::optional<std::wstring> win32Path(const std::string& utf8) {
    std::optional<std::wstring> wide = wideFromUtf8(utf8);
    if (!wide) return std::nullopt;
    // Done before the prefix test and the early return, since a path with the prefix gets no such
    // conversion from Win32.
    for (wchar_t& c : *wide)
        if (c == L'/') c = L'\\';
    if (wide->size() < kClassicPathLimit || wide->starts_with(L"\\\\?\\")) return wide;
    // The prefix turns off Win32's own clean-up of the path ("/", "." and "..", repeated
    // separators, a relative path): the full path is formed first.
    std::wstring full(wide->size() + MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(wide->c_str(), DWORD(full.size()), full.data(), nullptr);
    // When the buffer is too small the result is the size needed, terminating null included;
    // otherwise it is the length without the null. A result below the buffer's size therefore
    // means success, unless it is 0.
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(wide->c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    // If no full path can be formed, the path goes back without the prefix and the caller's own
    // Win32 call decides.
    if (length == 0 || length >= full.size()) return wide;
    full.resize(length);
    // These two forms also begin with two backslashes, so they must be ruled out before the
    // network test. Then \\server\share becomes \\?\UNC\server\share, and C:\dir becomes
    // \\?\C:\dir.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Callers branch on some of these results: lockFolder creates its lock file on
// no_such_file_or_directory, and statusAt retries with fewer rights on permission_denied. Moving a
// code to another group can change what they do.
std::errc errcFromWin32(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_UNIT:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANNOT_MAKE:
            return std::errc::permission_denied;
        case ERROR_INVALID_OWNER:
            return std::errc::operation_not_permitted;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE:
            return std::errc::device_or_resource_busy;
        case ERROR_LOCK_VIOLATION:
            return std::errc::resource_unavailable_try_again;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::errc::no_space_on_device;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::errc::file_exists;
        case ERROR_DIRECTORY:
            return std::errc::not_a_directory;
        case ERROR_DIR_NOT_EMPTY:
            return std::errc::directory_not_empty;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return std::errc::invalid_argument;
        case ERROR_FILENAME_EXCED_RANGE:
            return std::errc::filename_too_long;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::errc::not_enough_memory;
        case ERROR_INVALID_HANDLE:
            return std::errc::bad_file_descriptor;
        case ERROR_TOO_MANY_OPEN_FILES:
            return std::errc::too_many_files_open;
        case ERROR_WRITE_PROTECT:
            return std::errc::read_only_file_system;
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
            return std::errc::no_such_device;
        case ERROR_NOT_SAME_DEVICE:
            return std::errc::cross_device_link;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return std::errc::not_supported;
        case ERROR_CANT_RESOLVE_FILENAME:
            return std::errc::too_many_symbolic_link_levels;
        case ERROR_NO_UNICODE_TRANSLATION:
            return std::errc::illegal_byte_sequence;
        // Code 0 ends here too. lockFolder relies on that when its open succeeds, as it needs only
        // a result other than no_such_file_or_directory.
        default:
            return std::errc::io_error;
    }
}
