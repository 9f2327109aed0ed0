#include "merge/NameOrder.h"

int compareNames(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Equal bytes are equal folded too: only where the bytes differ is folding needed.
        if (a[i] == b[i]) continue;
        const unsigned char x = foldedForNames(a[i]), y = foldedForNames(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}
