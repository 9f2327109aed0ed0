#include "merge/SegmentOrdering.h"

#include <algorithm>
#include <unordered_map>

#include "merge/Discovery.h"
#include "merge/MergeArithmetic.h"
#include "merge/NameOrder.h"
#include "os/Failure.h"
#include "sac/SegmentStartTime.h"

void orderSegments(MergeRun& run) {
    MergeControls& c = run.c;
    c.ListSort.clear();
    struct Keyed {
        std::string key;
        int file;
    };
    std::vector<Keyed> keys;
    keys.reserve(run.list2.size());
    for (int file : run.list2) {
        KnownFile& known = run.files[static_cast<std::size_t>(file)];
        // The file must open for reading and writing and hold a whole header, as the
        // joins will need: a file that does not ends the run here, before any join.
        if (known.readWriteRefused) throw Failure(run.readWriteFailures.at(file));
        const std::string path = known.path();
        if (known.headerBytes < sac::kHeaderBytes)
            throw Failure(shortHeaderDescription(path, known.headerBytes));
        SacHeaderRecord header = known.header.record();
        const DateTime start = SegmentStartTime(header, path);
        known.header[sac::nzyear] = header[sac::nzyear];  // normalised, as the start reads it
        // It does not change as the plan joins files: the passes take it from here.
        known.start = start;
        std::string key = stationComponentKey(header);
        key.reserve(key.size() + 15 + path.size());
        key += formatKeyTime(start);
        key += '!';
        key += path;
        keys.push_back({std::move(key), file});
    }
    // The base slot holds the header of the last file read, as after reading them in turn.
    if (!keys.empty()) run.sacSlots.BaseHeader = run.lastSacHeader;
    // Added in their final order, each key lands at the end of the sorted list, and keys
    // that compare equal keep their order of arrival as the sorted list keeps it.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyed& a, const Keyed& b) { return nameLess(a.key, b.key); });
    for (const Keyed& keyed : keys) c.ListSort.addItem(keyed.key);
    c.ListSort.repaint();
    c.List2.clear();
    run.list2.clear();
    // A key names its path, so the path is taken from the key's file and never cut out of
    // the key: a station or component holding "!" must not cut a path short.
    std::unordered_map<std::string, int> fileOfKey;
    const int count = c.ListSort.count();
    for (int k = 0; k < count; ++k) {
        const std::string key = c.ListSort.item(k);
        int file;
        if (static_cast<std::size_t>(k) < keys.size() &&
            keys[static_cast<std::size_t>(k)].key == key) {
            file = keys[static_cast<std::size_t>(k)].file;
        } else {
            if (fileOfKey.empty())
                for (const Keyed& keyed : keys) fileOfKey.emplace(keyed.key, keyed.file);
            file = fileOfKey.at(key);
        }
        run.list2.push_back(file);
        c.List2.addItem(run.files[static_cast<std::size_t>(file)].path());
    }
    c.List2.repaint();
    c.ListSort.clear();
}
