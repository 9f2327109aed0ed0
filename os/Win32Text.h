#pragma once
// What the Windows parts of os/ share: UTF-8 and UTF-16 text, the form of a path that Win32
// calls take, and Windows errors as the seam's error conditions. Built on Windows only.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Windows file names are sequences of 16-bit units that need not be valid UTF-16. A unit
// of a broken surrogate pair is carried as the three bytes UTF-8 would give it as a code
// point, so that every name read from a listing is found again when it is opened.
std::string utf8FromWide(std::wstring_view wide);
// Empty when the text is not UTF-8 (in the sense above).
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);

// The path as Win32 calls take it: "\\" separators, and a path too long for the classic
// limit of 260 characters made absolute and given the "\\?\" prefix that lifts it. Empty
// when the path is not UTF-8.
std::optional<std::wstring> win32Path(const std::string& utf8);

// The condition a Windows error code (GetLastError) stands for.
std::errc errcFromWin32(unsigned long error);
