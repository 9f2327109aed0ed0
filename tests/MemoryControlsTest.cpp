// The in-memory lists the headless driver and the tests run on: every item comes back as
// added, in the order a list of plain strings would keep, through long runs of removals,
// appends and sorted inserts, and across the compaction that follows many removals.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "merge/MemoryControls.h"
#include "merge/NameOrder.h"
#include "testing/ListItems.h"

namespace {

// What the list must match: a vector of strings, kept as the list interface describes.
struct PlainList {
    bool sorted;
    std::vector<std::string> items;
    void add(const std::string& item) {
        if (sorted)
            items.insert(std::upper_bound(items.begin(), items.end(), item, nameLess), item);
        else
            items.push_back(item);
    }
    void remove(int index) {
        if (index >= 0 && index < int(items.size())) items.erase(items.begin() + index);
    }
};

void expectSame(const MemoryList& list, const PlainList& plain, const std::string& when) {
    ASSERT_EQ(list.count(), int(plain.items.size())) << when;
    ASSERT_EQ(itemsOf(list), plain.items) << when;
    for (int k : {-1, 0, int(plain.items.size()) / 2, int(plain.items.size()) - 1,
                  int(plain.items.size())}) {
        const std::string want =
            k >= 0 && k < int(plain.items.size()) ? plain.items[std::size_t(k)] : "";
        ASSERT_EQ(list.item(k), want) << when << ", item " << k;
    }
}

}  // namespace

// Random adds and removals, weighted so that the lists grow, then shrink past the point
// where the removed items are dropped, then grow again; items include empty ones, ones
// longer than a block of text, ones that differ only in letter case, paths of either
// system's separators, of one folder and of hundreds, and texts with no separator.
TEST(MemoryList, KeepsWhatAListOfStringsKeeps) {
    for (bool sorted : {false, true}) {
        std::mt19937 random(sorted ? 7 : 11);
        MemoryList list(sorted);
        PlainList plain{sorted, {}};
        auto randomItem = [&] {
            const int kind = int(random() % 100);
            if (kind == 0) return std::string();
            if (kind == 1) return std::string(70000 + random() % 1000, char('a' + random() % 3));
            const std::string number = std::to_string(random() % 500);
            if (kind < 30) return "KEY" + number + "!/data/" + number + "/a.sac";  // many folders
            if (kind < 40) return "C:\\seismic\\day\\" + number;
            if (kind < 45) return "STA" + number;
            std::string item = "/data/STA" + number + ".sac";
            if (kind < 20) std::transform(item.begin(), item.end(), item.begin(), ::toupper);
            return item;
        };
        for (int phase = 0; phase < 3; ++phase) {
            const unsigned addShare = phase == 1 ? 15 : 70;  // of 100 steps
            for (int step = 0; step < 6000; ++step) {
                if (random() % 100 < addShare) {
                    const std::string item = randomItem();
                    list.addItem(item);
                    plain.add(item);
                } else {
                    // Now and then an index outside the list, which removes nothing.
                    const int n = int(plain.items.size());
                    const int index = random() % 50 == 0 ? n : int(random() % unsigned(n + 1));
                    list.removeItem(index);
                    plain.remove(index);
                }
                if (step % 500 == 0)
                    expectSame(list, plain,
                               std::string(sorted ? "sorted" : "unsorted") + " phase " +
                                   std::to_string(phase) + " step " + std::to_string(step));
            }
        }
        expectSame(list, plain, sorted ? "sorted, at the end" : "unsorted, at the end");
        list.clear();
        plain.items.clear();
        list.addItem("again");
        plain.add("again");
        expectSame(list, plain, "after clear");
    }
}

// Every append reaches onAdd as it happens, a sorted insert included.
TEST(MemoryList, TellsOfEveryAppend) {
    MemoryList list(true);
    std::vector<std::string> told;
    list.onAdd = [&](const std::string& item) { told.push_back(item); };
    for (const char* item : {"b", "a", "c"}) list.addItem(item);
    EXPECT_EQ(told, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a", "b", "c"}));
}
