#pragma once
// A list's items read back in list order, through the calls a run makes on it (count and
// item), as the tests and the fuzzers compare what a list shows.

#include <string>
#include <vector>

#include "merge/Controls.h"

inline std::vector<std::string> itemsOf(const ListBox& list) {
    std::vector<std::string> items;
    const int count = list.count();
    items.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int k = 0; k < count; ++k) items.push_back(list.item(k));
    return items;
}
