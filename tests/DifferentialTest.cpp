// The merge run against the pair-by-pair engine it replaced, on randomly generated folders:
// several traces, station names equal but for letter case, traces of one station and
// component that differ in network, location code, delta or b (an undefined b and -0 among
// them), single segments of another delta or b, gaps around the maximum, millisecond ties,
// overlaps, candidates that start with or inside their base, mean fill, names out of time
// order and sub-folders. Both must leave byte-identical files, the same progress log, the
// same status line and the same error log.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>

#include "TestSupport.h"
#include "merge/FolderListing.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "testing/ReferenceEngine.h"

namespace {

namespace stdfs = std::filesystem;

struct Trace {
    const char* station;
    const char* component;
};
constexpr Trace kTraces[] = {{"ST1", "BHZ"}, {"st1", "BHZ"}, {"ST2", "BHZ"}, {"ST1", "BHN"}};

// Each trace of a folder: its station and component, and the fields that tell traces of one
// station and component apart.
struct TraceFields {
    Trace trace;
    const char* network;
    const char* location;
    float delta, b;
};
const char* const kNetworks[] = {"-12345", "XX", "YY"};
const char* const kLocations[] = {"-12345", "00", "10", ""};
constexpr float kDeltas[] = {0.5f, 1.0f};
constexpr float kOffsets[] = {0, -12345, 300, 2.5f, -0.0f};

struct Generated {
    std::string maxGap, fill;
    bool mean = false;
};

// Writes one random folder tree under root and returns the run's settings.
Generated generate(std::mt19937& random, const std::string& root) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Generated settings;
    const char* gaps[] = {"10", "10.5", "30", "0"};
    const char* fills[] = {"0", "-1.5", "7"};
    settings.maxGap = gaps[pick(4)];
    settings.fill = fills[pick(3)];
    settings.mean = pick(3) == 0;
    const double maxGap = settings.maxGap == "0" ? 300 : std::stod(settings.maxGap);

    std::vector<std::string> folders = {root};
    for (int k = pick(3); k > 0; --k) folders.push_back(root + "/sub" + std::to_string(k));
    for (const std::string& folder : folders) {
        stdfs::create_directories(folder);
        int serial = 0;
        const bool namesInTimeOrder = pick(2) == 0;
        std::vector<TraceFields> made;
        for (int t = 1 + pick(3); t > 0; --t) {
            TraceFields fields{kTraces[pick(4)], kNetworks[pick(2) * pick(3)],
                               kLocations[pick(2) * pick(4)], pick(3) == 0 ? 0.5f : 1.0f,
                               kOffsets[pick(2) * pick(5)]};
            if (!made.empty() && pick(2) == 0) {
                // Another sensor or rate of the station and component before it.
                fields = made.back();
                switch (pick(4)) {
                    case 0:
                        fields.network = kNetworks[(1 + pick(2)) % 3];
                        break;
                    case 1:
                        fields.location = kLocations[pick(4)];
                        break;
                    case 2:
                        fields.delta = kDeltas[pick(2)];
                        break;
                    default:
                        fields.b = kOffsets[pick(5)];
                }
            }
            made.push_back(fields);
            const Trace trace = fields.trace;
            long long startMs = 1000LL * pick(5) + 250 * pick(4);
            for (int s = 2 + pick(6); s > 0; --s) {
                SegmentSpec spec;
                spec.station = trace.station;
                spec.component = trace.component;
                spec.delta = fields.delta;
                spec.b = fields.b;
                // Now and then a single segment of another delta or b, or a b that is not a
                // number, which equals nothing.
                if (pick(12) == 0) spec.delta = kDeltas[pick(2)];
                if (pick(12) == 0) spec.b = pick(4) == 0 ? std::nanf("") : kOffsets[pick(5)];
                const float delta = spec.delta;
                const int n = 2 + pick(12);
                for (int k = 0; k < n; ++k)
                    spec.samples.push_back(float(pick(2000)) / 8 - 100 + 0.25f * float(k));
                advanceStart(spec, startMs / 1000);
                spec.msec = static_cast<int>(startMs % 1000);
                char name[64];
                if (namesInTimeOrder)
                    std::snprintf(name, sizeof name, "%02d-%s%s.sac", serial, trace.station,
                                  trace.component);
                else
                    std::snprintf(name, sizeof name, "%c%d.sac", 'a' + pick(26), serial);
                ++serial;
                SacHeaderRecord header = segmentHeader(spec);
                setText(header, sac::knetwk, fields.network);
                setText(header, sac::khole, fields.location);
                writeSegment(folder + "/" + name, header, spec.samples);

                const long long lengthMs = std::llround(n * delta * 1000);
                const int shape = pick(10);
                long long nextMs = startMs + lengthMs;                                 // contiguous
                if (shape == 1) nextMs += 1000LL * (1 + pick(4));                      // short gap
                if (shape == 2) nextMs -= std::llround(delta * 1000) * (1 + pick(2));  // overlap
                if (shape == 3) nextMs += std::llround((maxGap - 1 + pick(3)) * 1000);  // near max
                if (shape == 4) nextMs = startMs;                 // starts with the base
                if (shape == 5) nextMs = startMs + lengthMs / 2;  // starts inside it
                if (shape == 6) nextMs += 250 * (1 + pick(3));    // milliseconds off
                startMs = nextMs;
            }
        }
    }
    return settings;
}

std::string relative(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;)
        text.replace(at, root.size(), "ROOT");
    return text;
}

struct Result {
    bool completed = false;
    std::vector<std::string> log;
    std::string status, errors;
    std::map<std::string, std::vector<unsigned char>> files;
};

template <typename Engine>
Result runOn(const std::string& root, const Generated& settings, Engine engine) {
    MergeHarness h;
    h.form.TxtMaxGapSize.setText(settings.maxGap);
    h.form.TxtGapFill.setText(settings.fill);
    h.form.ChkFillVal.setValue(settings.mean ? 1 : 0);
    h.form.List3.addItem(root);
    for (const std::string& sub : listSubFolders(systemFileSystem(), root))
        h.form.List3.addItem(joinPath(root, sub));
    MergeControls controls = h.form.controls();
    Result result;
    result.completed = engine(controls, h.services);
    for (const std::string& line : itemsOf(h.form.List1))
        result.log.push_back(relative(line, root));
    result.status = relative(h.form.Label1.caption(), root);
    result.errors = relative(h.errorLog(), root);
    for (const auto& entry : stdfs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            result.files[stdfs::relative(entry.path(), root).string()] =
                fileBytes(entry.path().string());
    return result;
}

TEST(DifferentialTest, PlannedRunLeavesWhatPairByPairJoinsLeave) {
    int completed = 0, joined = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ScratchFolder old, planned;
        const Generated settings = generate(random, old.path());
        copyTree(old.path(), planned.path());
        const std::size_t before = fileNames(old.path()).size();

        const Result expected = runOn(old.path(), settings, reference::referenceJundalZ);
        const Result got = runOn(planned.path(), settings,
                                 [](MergeControls& c, MergeServices& s) { return JundalZ(c, s); });
        EXPECT_EQ(got.completed, expected.completed);
        EXPECT_EQ(got.log, expected.log);
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.errors, expected.errors);
        EXPECT_EQ(got.files.size(), expected.files.size());
        for (const auto& [name, bytes] : expected.files) {
            auto it = got.files.find(name);
            EXPECT_TRUE(it != got.files.end() && it->second == bytes) << name << " differs";
        }
        completed += expected.completed;
        joined += fileNames(old.path()).size() < before;
        if (HasFailure()) break;
    }
    // The generator must reach both outcomes and real joins, or the comparison says little.
    EXPECT_GT(completed, 100);
    EXPECT_GT(joined, 100);
}

}  // namespace
