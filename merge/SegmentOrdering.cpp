#include "merge/SegmentOrdering.h"

#include <cstring>
#include <unordered_map>

#include "sac/SegmentStartTime.h"
#include "sac/sacHeader.h"

using sacHeader::BaseHeader;

std::string stationComponentKey(const SacHeaderRecord& header) {
    std::string key;
    for (char ch : header.text(sac::kstnm) + header.text(sac::kcmpnm))
        if (ch != '\0' && ch != ' ') key += ch;
    return key;
}

bool sameTrace(const SacHeaderRecord& a, const SacHeaderRecord& b) {
    for (sac::Text field : {sac::kstnm, sac::kcmpnm}) {
        const std::size_t at = sac::offsetOf(field) - sac::kFirstTextOffset;
        if (std::memcmp(a.texts.data() + at, b.texts.data() + at, sac::widthOf(field)) != 0)
            return false;
    }
    return true;
}

void orderSegments(MergeRun& run) {
    MergeControls& c = run.c;
    c.ListSort.clear();
    run.headerOfPath.clear();
    // A key names its path, so the path is taken from here and never cut out of the key:
    // a station or component holding "!" must not cut a path short.
    std::unordered_map<std::string, std::string> pathOfKey;
    const int entries = c.List2.count();
    for (int k = 0; k < entries; ++k) {
        const std::string path = c.List2.item(k);
        run.file11 = readHeader(run.services.fs, path, BaseHeader);
        run.headerOfPath[path] = BaseHeader;
        const DateTime start = SegmentStartTime(BaseHeader, path);
        const std::string key = stationComponentKey(BaseHeader) + formatKeyTime(start) + "!" + path;
        pathOfKey.emplace(key, path);
        c.ListSort.addItem(key);
        run.file11.close();
    }
    c.ListSort.repaint();
    c.List2.clear();
    const int keys = c.ListSort.count();
    for (int k = 0; k < keys; ++k) c.List2.addItem(pathOfKey.at(c.ListSort.item(k)));
    c.List2.repaint();
    c.ListSort.clear();
}
