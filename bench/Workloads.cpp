/*
 * Builds the benchmark's folders in memory, writes them out and later checks what a run left of
 * them. A Workload holds the names and bytes of all its files, and for each trace the indexes of
 * its segments in time order. That makes it the reference too: checkResult derives the expected
 * names and samples from the same bytes that writeWorkload put on the disk, without reading the
 * inputs again. The generators share one pattern: fill the samples, note the next index, add the
 * file, then advance the start time.
 */
#include "bench/Workloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sac/SacHeaderRecord.h"
#include "sac/sacHeader.h"
#include "tools/SegmentWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHz = 100;

// 2020 keeps the latest start of the largest series (20,000 hours on) in a past year, which
// recognition requires.
SegmentSpec traceStart(const std::string& station, const std::string& component) {
    SegmentSpec spec;
    spec.station = station;
    spec.component = component;
    spec.year = 2020;
    spec.jday = 100;
    return spec;
}

// A smooth signal, so that the statistics of a rewrite have real work; the phase runs on
// across the segments of a trace.
void fillSamples(SegmentSpec& spec, int count, long long& phase) {
    // The signal advances 0.05 radian a sample, about 126 samples to a cycle, with an amplitude of
    // 1000. The caller keeps the phase, so the next segment continues where this one stopped.
    spec.samples.resize(static_cast<std::size_t>(count));
    for (float& x : spec.samples) x = static_cast<float>(std::sin(0.05 * double(phase++)) * 1000.0);
}

// "2020.100.00.15.00": the segment's start, which sorts in time order.
std::string startText(const SegmentSpec& spec) {
    // The fields are padded with zeros to a fixed width; without that, hour 10 would sort before
    // hour 9.
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%03d.%02d.%02d.%02d", spec.year, spec.jday, spec.hour,
                  spec.minute, spec.second);
    return text;
}

// Encodes the header and samples as they stand, so the samples must be filled and the start set
// beforehand.
void addInput(Workload& workload, const std::string& name, const SegmentSpec& spec) {
    workload.add(name, encodeTrace(segmentHeader(spec), spec.samples));
}

// Traces of contiguous segments, named STATION.COMPONENT.START.sac, so that the names of a
// trace sort in time order and the traces follow one another.
Workload contiguousTraces(const std::string& name, const std::vector<SegmentSpec>& starts,
                          int segmentsEach, int seconds) {
    Workload workload;
    workload.name = name;
    // A copy, since advanceStart moves it along the trace.
    for (SegmentSpec spec : starts) {
        TraceParts parts;
        // Restarts for each trace, so equally long traces hold the same samples and differ only in
        // their headers.
        long long phase = 0;
        for (int s = 0; s < segmentsEach; ++s) {
            fillSamples(spec, seconds * kHz, phase);
            // The index this segment is about to get, so it must be taken before addInput.
            parts.push_back(workload.inputs.size());
            addInput(workload, spec.station + "." + spec.component + "." + startText(spec) + ".sac",
                     spec);
            // Moves on by exactly the length of the segment, which leaves no gap: 900 s of
            // samples, then a start 900 s later.
            advanceStart(spec, seconds);
        }
        workload.traces.push_back(std::move(parts));
    }
    return workload;
}

// At full scale 96 segments of 15 minutes make one day for each component. A segment has 900 x 100
// = 90,000 samples, so the three traces hold 25,920,000 samples in 288 files.
Workload threeComponents(double scale) {
    const int segments = scaledCount(96, scale);
    std::vector<SegmentSpec> starts;
    for (const char* component : {"HHE", "HHN", "HHZ"})
        starts.push_back(traceStart("STA01", component));
    Workload workload = contiguousTraces("W1", starts, segments, 15 * 60);
    workload.shape = "3 traces x " + std::to_string(segments) +
                     " contiguous 15-minute segments at 100 Hz, names in time order";
    return workload;
}

// Names that start with the time, so that the folder's name order interleaves the traces:
// the first segments of every trace, then the second ones, and so on.
Workload manyStations(double scale) {
    const int stations = scaledCount(600, scale);
    constexpr int kSegments = 4, kSeconds = 30;
    Workload workload;
    workload.name = "W3";
    workload.shape = std::to_string(stations) + " traces x " + std::to_string(kSegments) +
                     " contiguous 30-s segments, names start with the time";
    // Made in advance so that each station can fill its own list by index.
    workload.traces.resize(static_cast<std::size_t>(stations));
    for (int k = 0; k < stations; ++k) {
        char station[16];
        std::snprintf(station, sizeof station, "S%04d", k + 1);
        SegmentSpec spec = traceStart(station, "BHZ");
        long long phase = 0;
        for (int s = 0; s < kSegments; ++s) {
            fillSamples(spec, kSeconds * kHz, phase);
            // Files are added station by station, so the indexes of a trace are consecutive; only
            // the names interleave the traces.
            workload.traces[std::size_t(k)].push_back(workload.inputs.size());
            addInput(workload, startText(spec) + "." + spec.station + ".BHZ.sac", spec);
            advanceStart(spec, kSeconds);
        }
    }
    return workload;
}

// A very large folder: 400 traces x 1,000 contiguous one-second segments of 100 samples,
// 400,000 files in one folder, named as in W1.
Workload largeFolder(double scale) {
    // Scale shortens the traces but leaves their number at 400, so the smallest folder has 400 x 2
    // = 800 files.
    const int segments = scaledCount(1000, scale);
    constexpr int kTraces = 400;
    std::vector<SegmentSpec> starts;
    for (int k = 0; k < kTraces; ++k) {
        char station[16];
        std::snprintf(station, sizeof station, "S%04d", k + 1);
        starts.push_back(traceStart(station, "BHZ"));
    }
    Workload workload = contiguousTraces("W5", starts, segments, 1);
    workload.shape = std::to_string(kTraces) + " traces x " + std::to_string(segments) +
                     " contiguous 1-s segments of 100 samples in one folder";
    return workload;
}

// Reads up to the size the file had when it was opened; a missing file throws.
std::vector<unsigned char> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fs::file_size(path)));
    std::size_t done = 0;
    // One read may return less than was asked for, so it goes on until the buffer is full or a
    // read brings nothing.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cut to what was really read, so bytes that never came are not taken for zeros.
    bytes.resize(done);
    return bytes;
}

// Needs at least a whole header in file; checkResult tests the length before it comes here.
SacHeaderRecord headerOf(std::span<const unsigned char> file) {
    HeaderBytes head;
    std::memcpy(head.data(), file.data(), head.size());
    return decodeHeader(head);
}

// Empty when the file holds the joined trace of the parts; otherwise what differs.
std::string checkJoined(const Workload& workload, const TraceParts& parts,
                        const std::vector<unsigned char>& file) {
    const std::span<const unsigned char> first = workload.bytesOf(parts.front());
    std::size_t sampleBytes = 0;
    // Only the samples of each part count, as the joined file has a single header.
    for (std::size_t part : parts) sampleBytes += workload.bytesOf(part).size() - sac::kHeaderBytes;
    // Tested first because the comparison of samples below relies on the file being long enough
    // for all the parts.
    if (file.size() != sac::kHeaderBytes + sampleBytes)
        return "is " + std::to_string(file.size()) + " bytes long, the joined trace " +
               std::to_string(sac::kHeaderBytes + sampleBytes);
    const SacHeaderRecord got = headerOf(file), base = headerOf(first);
    if (got[sac::npts] != std::int32_t(sampleBytes / 4))
        return "says npts " + std::to_string(got[sac::npts]) + ", the joined trace has " +
               std::to_string(sampleBytes / 4);
    // Joining extends a trace at its end, so the start must still be that of the first segment.
    for (sac::Int field :
         {sac::nzyear, sac::nzjday, sac::nzhour, sac::nzmin, sac::nzsec, sac::nzmsec})
        if (got[field] != base[field]) return "does not keep the start time of its first segment";
    // Station and component also reveal outputs exchanged between traces, whose samples can be
    // identical.
    if (got[sac::delta] != base[sac::delta] || got[sac::b] != base[sac::b] ||
        got.text(sac::kstnm) != base.text(sac::kstnm) ||
        got.text(sac::kcmpnm) != base.text(sac::kcmpnm))
        return "does not keep delta, b, station and component of its first segment";
    // Walks through the file part by part instead of comparing it at once, so that the message can
    // name the first segment that differs.
    std::size_t at = sac::kHeaderBytes;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::span<const unsigned char> part = workload.bytesOf(parts[k]);
        const std::size_t length = part.size() - sac::kHeaderBytes;
        if (std::memcmp(file.data() + at, part.data() + sac::kHeaderBytes, length) != 0)
            return "differs from the samples of segment " + std::to_string(k + 1) + " (" +
                   workload.nameOf(parts[k]) + ")";
        at += length;
    }
    return "";
}

}  // namespace

// Appends the name and the contents to two shared blocks and records where each begins and how
// long it is. The offsets are the sizes before the append, so they must be noted first: after a
// file with a 10-character name and 500 bytes, the next has its name at 10 and its contents at
// 500. Appending may move the blocks, so pointers into them do not survive another add.
void Workload::add(const std::string& fileName, const std::vector<unsigned char>& bytes) {
    inputs.push_back({names_.size(), fileName.size(), bytes_.size(), bytes.size()});
    names_ += fileName;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Rounds to the nearest whole number but never below 2, so that a trace scaled by its segments
// still has something to join: 96 at 0.01 is 0.96, rounds to 1 and becomes 2.
int scaledCount(int count, double scale) {
    return std::max(2, static_cast<int>(std::lround(count * scale)));
}

std::uint64_t Workload::inputBytes() const {
    std::uint64_t total = 0;
    for (const InputFile& input : inputs) total += input.bytesLength;
    return total;
}

// The size of the largest file a correct run leaves. Each trace counts one header plus the samples
// of its parts: 96 segments of 360,000 sample bytes give 34,560,000 and one header.
std::uint64_t Workload::largestOutputBytes() const {
    std::uint64_t largest = 0;
    for (const TraceParts& parts : traces) {
        std::uint64_t bytes = sac::kHeaderBytes;
        for (std::size_t part : parts) bytes += inputs[part].bytesLength - sac::kHeaderBytes;
        largest = std::max(largest, bytes);
    }
    return largest;
}

// These must match the names makeWorkload compares with, which throws for others.
const std::vector<std::string>& workloadNames() {
    static const std::vector<std::string> names{"W1", "W2", "W3", "W4", "W5"};
    return names;
}

// Leaves out W5, which at full scale has 400,000 files.
const std::vector<std::string>& defaultWorkloadNames() {
    static const std::vector<std::string> names{"W1", "W2", "W3", "W4"};
    return names;
}

// Sets no shape; makeWorkload adds it for the workloads it builds this way.
Workload eventFiles(const std::string& name, int files, int samplesEach) {
    Workload workload;
    workload.name = name;
    SegmentSpec spec = traceStart("EVT01", "BHZ");
    long long phase = 0;
    for (int k = 0; k < files; ++k) {
        fillSamples(spec, samplesEach, phase);
        // The braces make a list with this one index, so each file is a trace of its own.
        workload.traces.push_back({workload.inputs.size()});
        addInput(workload, "EVT01.BHZ." + startText(spec) + ".sac", spec);
        // An hour is far longer than the samples of a file in W2 (60 s) or W4 (1 s), which leaves
        // a wide gap after each.
        advanceStart(spec, 3600);
    }
    return workload;
}

Workload makeWorkload(const std::string& name, double scale) {
    if (name == "W1") return threeComponents(scale);
    if (name == "W3") return manyStations(scale);
    if (name == "W5") return largeFolder(scale);
    if (name == "W2" || name == "W4") {
        const bool w2 = name == "W2";
        // W2 has fewer but longer files, 2000 of 6000 samples, and W4 has 10,000 of 100 samples,
        // where the cost per file weighs more than the volume.
        const int files = scaledCount(w2 ? 2000 : 10000, scale);
        Workload workload = eventFiles(name, files, w2 ? 60 * kHz : 100);
        workload.shape = std::to_string(files) + (w2 ? " one-minute" : " 100-sample") +
                         " event files of one trace, an hour apart: nothing merges";
        return workload;
    }
    throw std::invalid_argument("no workload " + name);
}

// Writes the files in the order they were added. It removes nothing, so the folder should be
// empty: a foreign file would later be reported by checkResult as not expected.
void writeWorkload(const Workload& workload, const std::string& folder) {
    for (std::size_t k = 0; k < workload.inputs.size(); ++k) {
        const std::string path = folder + "/" + workload.nameOf(k);
        const std::span<const unsigned char> bytes = workload.bytesOf(k);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        // Each file goes out in one call, and a partial write is treated as a failure, so no
        // shortened segment enters the benchmark.
        if (n != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write " + path);
    }
}

// The bytes are dropped at once; reading them is what brings the files into the page cache.
// Subfolders are passed over.
void warmPageCache(const std::string& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) readWhole(entry.path().string());
}

// Returns an empty text for a correct result, otherwise the first problem found. Names are
// compared before contents, so the loop below can count on one entry for each trace.
std::string checkResult(const Workload& workload, const std::string& folder) {
    // Takes in every entry, hidden files and folders included, so a temporary file left by the run
    // shows up too.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, and both the comparison and set_difference
    // need sorted names.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected;
    // A joined trace keeps the name of its first segment.
    for (const TraceParts& parts : workload.traces) expected.push_back(workload.nameOf(parts[0]));
    std::sort(expected.begin(), expected.end());
    if (left != expected) {
        std::vector<std::string> extra, missing;
        // Names one example from each side; the two counts alone could be equal when a file has
        // the wrong name.
        std::set_difference(left.begin(), left.end(), expected.begin(), expected.end(),
                            std::back_inserter(extra));
        std::set_difference(expected.begin(), expected.end(), left.begin(), left.end(),
                            std::back_inserter(missing));
        return std::to_string(left.size()) + " files left, expected " +
               std::to_string(expected.size()) +
               (extra.empty() ? "" : "; not expected: " + extra.front()) +
               (missing.empty() ? "" : "; missing: " + missing.front());
    }
    for (const TraceParts& parts : workload.traces) {
        const std::string first = workload.nameOf(parts.front());
        const std::string path = folder + "/" + first;
        if (!fs::is_regular_file(path)) return first + " is not a regular file";
        const std::vector<unsigned char> file = readWhole(path);
        if (parts.size() == 1) {
            const std::span<const unsigned char> bytes = workload.bytesOf(parts.front());
            // With nothing to join, the file must be the same byte for byte, header included.
            if (!std::equal(file.begin(), file.end(), bytes.begin(), bytes.end()))
                return first + " was changed, though nothing joins it";
            continue;
        }
        if (file.size() < sac::kHeaderBytes) return first + " is shorter than a header";
        // The statistics in the joined header are not compared, so a result without them also
        // passes.
        const std::string problem = checkJoined(workload, parts, file);
        if (!problem.empty()) return first + " " + problem;
    }
    return "";
}
