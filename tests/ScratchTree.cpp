/*
 * Lays out a table of pieces as SAC files, and later checks the disk against that same table, so
 * no separate record of the expected samples is needed. The check works in two passes: it first
 * pools the samples of the .sac files by folder, station, component and millisecond, then looks up
 * each piece's samples in that pool. Which file holds a sample therefore doesn't matter, but a
 * sample that moved to another folder or trace counts as lost. Writer and checker must derive
 * times and values alike, through the same rounded step and valueAt. The snapshot is independent
 * of the table and compares plain bytes.
 */
#include "ScratchTree.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "os/Paths.h"

namespace stdfs = std::filesystem;

namespace {

struct Piece {
    const char* folder;
    const char* name;
    const char* station;
    const char* component;
    long long startMs;  // from 2020-001 00:00:00
    int samples;
    // Seconds between samples; a piece lasts samples * delta, so 25 at 0.5 give 12.5 s.
    float delta;
};

// Starts in ms, lengths in samples. Values are the sample's time in centiseconds, so any two
// files that hold a sample of the same time agree on it.
const Piece kPieces[] = {
    {"", "cont1.sac", "CONT", "BHZ", 0, 25, 0.5f},  // 12.5 s each, contiguous
    {"", "cont2.sac", "CONT", "BHZ", 12500, 25, 0.5f},
    {"", "cont3.sac", "CONT", "BHZ", 25000, 25, 0.5f},
    {"", "cont4.sac", "CONT", "BHZ", 37500, 25, 0.5f},
    {"", "gaps1.sac", "GAPS", "BHZ", 1000, 10, 1.0f},  // 20 s gaps, filled
    {"", "gaps2.sac", "GAPS", "BHZ", 31000, 10, 1.0f},
    {"", "gaps3.sac", "GAPS", "BHZ", 61000, 10, 1.0f},
    {"", "over1.sac", "OVER", "BHZ", 0, 10, 1.0f},  // 3 samples overlap
    {"", "over2.sac", "OVER", "BHZ", 7000, 10, 1.0f},
    {"", "over3.sac", "OVER", "BHZ", 14000, 10, 1.0f},
    {"", "far1.sac", "FAR", "BHZ", 0, 10, 1.0f},  // 1 h apart: left alone
    {"", "far2.sac", "FAR", "BHZ", 3600000, 10, 1.0f},
    {"sub1", "s1.sac", "SUB", "BHZ", 500, 8, 0.25f},
    {"sub1", "s2.sac", "SUB", "BHZ", 2500, 8, 0.25f},
    {"sub1", "s3.sac", "SUB", "BHZ", 4500, 8, 0.25f},
    {"sub1", "n1.sac", "SUB", "BHN", 0, 6, 1.0f},
    {"sub1", "n2.sac", "SUB", "BHN", 9000, 6, 1.0f},
    {"sub2", "lone.sac", "LONE", "BHZ", 0, 5, 1.0f},
};

// Times in the table are multiples of 10 ms, so the division drops nothing: 12500 gives 1250. The
// largest value, 360900 at 3609000 ms, is still exact in a float, which lets the checker compare
// with equality.
float valueAt(long long ms) {
    return static_cast<float>(ms / 10);
}

long long startMsOf(const SacHeaderRecord& h) {
    // Days from 2020-001; the tree stays within 2020.
    return (((static_cast<long long>(h[sac::nzjday]) - 1) * 24 + h[sac::nzhour]) * 60 +
            h[sac::nzmin]) *
               60000LL +
           h[sac::nzsec] * 1000LL + h[sac::nzmsec];
}

std::string traceOf(const std::string& folder, const SacHeaderRecord& h) {
    return folder + "|" + h.text(sac::kstnm) + "|" + h.text(sac::kcmpnm);
}

std::string folderOf(const std::string& root, const Piece& p) {
    return std::string(p.folder).empty() ? root : joinPath(root, p.folder);
}

}  // namespace

void writeScratchTree(const std::string& root) {
    // sub1/deeper gets no files and is absent from scratchTreeFolders: it lies one level below the
    // folders a merge handles.
    for (const char* folder : {"sub1", "sub2", "sub1/deeper"})
        stdfs::create_directories(pathFromUtf8(joinPath(root, folder)));
    for (const Piece& p : kPieces) {
        SegmentSpec spec;
        spec.station = p.station;
        spec.component = p.component;
        spec.delta = p.delta;
        // The start is split into whole seconds and a remainder: 12500 becomes 12 s here and 500
        // in msec below.
        advanceStart(spec, p.startMs / 1000);
        spec.msec = static_cast<int>(p.startMs % 1000);
        const long long step = std::llround(p.delta * 1000);
        for (int k = 0; k < p.samples; ++k) spec.samples.push_back(valueAt(p.startMs + k * step));
        writeSegment(joinPath(folderOf(root, p), p.name), spec);
    }
    std::ofstream(pathFromUtf8(joinPath(root, "notes.txt"))) << "field notes, not a seismogram\n";
}

std::vector<std::string> scratchTreeFolders(const std::string& root) {
    return {root, joinPath(root, "sub1"), joinPath(root, "sub2")};
}

std::vector<std::string> checkScratchTree(const std::string& root, bool temporariesAllowed) {
    std::vector<std::string> problems;
    // trace -> time -> values found there
    std::map<std::string, std::map<long long, std::set<float>>> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(pathFromUtf8(root))) {
        if (!entry.is_regular_file()) continue;
        const std::string path = utf8FromPath(entry.path());
        const std::string name = utf8FromPath(entry.path().filename());
        // This must match folderOf's spelling exactly, as both go into the trace key; a root
        // ending in a separator would make the root's own pieces look lost.
        const std::string folder = utf8FromPath(entry.path().parent_path());
        if (name[0] == '.') {
            // A run that failed after its journal was in place leaves the journal and the
            // traces it names for the next run to put in place.
            const bool journalled = pathExists(joinPath(folder, ".sacmerge-journal"));
            if (!temporariesAllowed && !journalled)
                problems.push_back("temporary file left: " + path);
            // Samples held only in a dot file are not pooled, so they count as lost even where the
            // file itself is tolerated.
            continue;
        }
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".sac") continue;
        SegmentOnDisk seg = readSegment(path);
        // A negative npts counts as no samples, leaving just the 632-byte header; 25 samples need
        // 732 bytes.
        if (seg.fileBytes != 632 + 4 * std::size_t(std::max(seg.header[sac::npts], 0)))
            problems.push_back("partly written: " + path);
        const long long start = startMsOf(seg.header);
        const double step = std::llround(seg.header[sac::delta] * 1000.0);
        auto& times = found[traceOf(folder, seg.header)];
        // Overlapping files add to the same time, and the set keeps differing values side by side.
        // An extra wrong value thus goes unreported as long as the right one is there too.
        for (std::size_t k = 0; k < seg.samples.size(); ++k)
            times[start + std::llround(k * step)].insert(seg.samples[k]);
    }
    for (const Piece& p : kPieces) {
        const std::string folder = folderOf(root, p);
        SacHeaderRecord h;
        setText(h, sac::kstnm, p.station);
        setText(h, sac::kcmpnm, p.component);
        // A trace that was not found gets an empty map here, so its pieces fail at their first
        // sample.
        auto& times = found[traceOf(folder, h)];
        const long long step = std::llround(p.delta * 1000);
        for (int k = 0; k < p.samples; ++k) {
            const long long t = p.startMs + k * step;
            if (!times[t].count(valueAt(t))) {
                problems.push_back(std::string("sample lost: ") + p.name + " #" +
                                   std::to_string(k));
                // One report per piece, for its first missing sample, keeps a lost file from
                // flooding the list.
                break;
            }
        }
    }
    return problems;
}

std::map<std::string, std::vector<unsigned char>> snapshotTree(const std::string& root) {
    std::map<std::string, std::vector<unsigned char>> files;
    const stdfs::path top = pathFromUtf8(root);
    for (const auto& entry : stdfs::recursive_directory_iterator(top))
        if (entry.is_regular_file()) {
            // Paths relative to root let snapshots of trees in different places be compared.
            // Folders are not recorded, so an added empty one goes unseen.
            const std::u8string relative = stdfs::relative(entry.path(), top).generic_u8string();
            files[std::string(relative.begin(), relative.end())] =
                fileBytes(utf8FromPath(entry.path()));
        }
    return files;
}
