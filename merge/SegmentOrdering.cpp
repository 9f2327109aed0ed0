#include "merge/SegmentOrdering.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "merge/Discovery.h"
#include "merge/FreedMemory.h"
#include "merge/MergeArithmetic.h"
#include "merge/NameOrder.h"
#include "os/Failure.h"
#include "sac/SegmentStartTime.h"

namespace {

// The key's pieces before the path: station and component, the start and "!".
std::string keyHead(const KnownFile& known) {
    std::string head = stationComponentKey(known.header.record());
    head += formatKeyTime(known.start);
    head += '!';
    return head;
}

std::string keyOf(const KnownFile& known) {
    return keyHead(known) + known.path();
}

// The head of a key, kept while the keys are sorted instead of the whole key, which is
// mostly its path: station and component hold at most 16 bytes, the start 14, then "!".
struct KeyHead {
    std::array<char, 31> text;
    std::uint8_t length;
    std::string_view view() const { return {text.data(), length}; }
};

// nameLess on the whole keys of two files of one folder, from their heads where they
// differ: where the heads' first difference after folding lies within the shorter one it
// decides, and where the heads are the same the names do, the folder being the same.
class KeyOrder {
  public:
    KeyOrder(const MergeRun& run, const std::vector<KeyHead>& heads) : run_(run), heads_(heads) {}
    bool operator()(int a, int b) const {
        const std::string_view x = heads_[std::size_t(a)].view(), y = heads_[std::size_t(b)].view();
        const KnownFile &fileA = file(a), &fileB = file(b);
        if (x == y && fileA.names == fileB.names) return nameLess(fileA.name(), fileB.name());
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (x[k] == y[k]) continue;
            const unsigned char p = foldedForNames(x[k]), q = foldedForNames(y[k]);
            if (p != q) return p < q;
        }
        return nameLess(keyOf(fileA), keyOf(fileB));
    }

  private:
    const KnownFile& file(int position) const {
        return run_
            .files[static_cast<std::size_t>(run_.listedFiles[static_cast<std::size_t>(position)])];
    }
    const MergeRun& run_;
    const std::vector<KeyHead>& heads_;
};

}  // namespace

void orderSegments(MergeRun& run) {
    MergeControls& c = run.controls;
    c.ListSort.clear();
    const std::size_t count = run.listedFiles.size();
    std::vector<KeyHead> heads(count);
    for (std::size_t p = 0; p < count; ++p) {
        KnownFile& known = run.files[static_cast<std::size_t>(run.listedFiles[p])];
        // The file must open for reading and writing and hold a whole header, as the
        // joins will need: a file that does not ends the run here, before any join.
        if (known.readWriteRefused) throw Failure(run.readWriteFailures.at(run.listedFiles[p]));
        if (known.headerBytes < sac::kHeaderBytes)
            throw Failure(shortHeaderDescription(known.path(), known.headerBytes));
        SacHeaderRecord header = known.header.record();
        const DateTime start = SegmentStartTime(header, known.path());
        known.header[sac::nzyear] = header[sac::nzyear];  // normalised, as the start reads it
        // It does not change as the plan joins files: the passes take it from here.
        known.start = start;
        const std::string head = keyHead(known);
        std::copy(head.begin(), head.end(), heads[p].text.begin());
        heads[p].length = static_cast<std::uint8_t>(head.size());
    }
    // The base slot holds the header of the last file read, as after reading them in turn.
    if (count > 0) run.sacSlots.BaseHeader = run.lastSacHeader;
    // The keys are all different, as their paths are: sorted in any way, they come out in
    // the one order the sorted list keeps.
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), KeyOrder(run, heads));
    std::vector<KeyHead>().swap(heads);
    for (int& position : order) position = run.listedFiles[static_cast<std::size_t>(position)];
    // List2 goes before the keys come, and the keys before List2 is filled again, so that
    // the two lists of the folder's files are never held at once.
    c.List2.clear();
    std::vector<int>().swap(run.listedFiles);
    // Added in their final order, each key lands at the end of the sorted list.
    for (int file : order) c.ListSort.addItem(keyOf(run.files[static_cast<std::size_t>(file)]));
    c.ListSort.repaint();
    // A key names its path, so the file is taken from the key and never cut out of it: a
    // station or component holding "!" must not cut a path short.
    std::unordered_map<std::string, int> fileOfKey;
    const int keys = c.ListSort.count();
    // Where the list holds the keys in the order they were added, as it does, the files are
    // in `order` already; only a key elsewhere is looked up.
    for (int k = 0; k < keys; ++k) {
        const std::string key = c.ListSort.item(k);
        const std::size_t at = static_cast<std::size_t>(k);
        if (at < order.size() && fileOfKey.empty() &&
            keyOf(run.files[static_cast<std::size_t>(order[at])]) == key)
            continue;
        if (fileOfKey.empty()) {
            for (int file : order) fileOfKey.emplace(keyOf(run.files[std::size_t(file)]), file);
            run.listedFiles.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(at));
        }
        run.listedFiles.push_back(fileOfKey.at(key));
    }
    if (fileOfKey.empty()) {
        order.resize(static_cast<std::size_t>(keys));
        run.listedFiles = std::move(order);
    }
    c.ListSort.clear();
    // The sort and the keys took memory as large as the folder's records.
    if (count >= std::size_t(kFilesToHandBackMemory)) handBackFreedMemory();
    for (int file : run.listedFiles)
        c.List2.addItem(run.files[static_cast<std::size_t>(file)].path());
    c.List2.repaint();
}
