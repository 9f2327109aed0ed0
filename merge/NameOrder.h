#pragma once
// The one name order of the program, used by the sorted list, the file list and the folder
// list: byte strings compared with ASCII letters folded to lower case, ties broken by plain
// byte order.

#include <string_view>

// Negative, zero or positive, as strcmp.
int compareNames(std::string_view a, std::string_view b);

// A byte as the first comparison sees it: ASCII letters folded to lower case.
inline unsigned char foldedForNames(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

inline bool nameLess(std::string_view a, std::string_view b) {
    return compareNames(a, b) < 0;
}
