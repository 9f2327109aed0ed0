// Cuts the power before every file operation of a merge run (and after its last) on a disk
// with a volatile cache, and boots from what reached the disk: the flushed work alone, and
// that with any of each folder's latest unflushed entry changes. On every such disk each
// input sample is still at its time in a whole file, and the next run completes with exactly
// the files of an undisturbed run, no sample twice, also when the tree was moved to another
// place before it. Also what the disk model keeps, and that
// the sweep notices a missing flush.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "ScratchTree.h"
#include "TestSupport.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "os/Clock.h"
#include "testing/FaultyFileSystem.h"
#include "testing/PatternRegionalSettings.h"
#include "testing/PowerCutFileSystem.h"

namespace stdfs = std::filesystem;

namespace {

const std::string kRoot = "/data";
const std::string kProgramFolder = "/program";
// Every subset of this many of a folder's latest unflushed entry changes is tried.
constexpr std::size_t kLatestChanges = 4;

bool runMerge(FileSystem& fs, bool meanFill, const std::string& root = kRoot) {
    FixedClock clock({2026, 12, 22, 10, 30, 15});
    PatternRegionalSettings regional("yyyy.MM.dd", "HH:mm:ss");
    MergeServices services{fs, clock, {kProgramFolder, &fs, &clock, &regional}};
    MemoryForm form(fs);
    form.TxtGapFill.setText(kScratchFill);
    form.ChkFillVal.setValue(meanFill ? 1 : 0);
    for (const std::string& folder : scratchTreeFolders(root)) form.List3.addItem(folder);
    MergeControls controls = form.controls();
    return JundalZ(controls, services);
}

// The scratch tree as a disk under kRoot, beside an empty program folder.
Disk scratchTreeDisk() {
    ScratchFolder source;
    writeScratchTree(source.path());
    Disk disk;
    disk.folders = {"/", kRoot, kProgramFolder};
    for (const auto& entry : stdfs::recursive_directory_iterator(source.path())) {
        const std::string path =
            kRoot + "/" + stdfs::relative(entry.path(), source.path()).string();
        if (entry.is_directory())
            disk.folders.insert(path);
        else if (entry.is_regular_file())
            disk.files[path] = {fileBytes(entry.path().string()),
                                static_cast<unsigned>(entry.status().permissions()) & 07777};
    }
    return disk;
}

// Writes the tree of a disk under root, for the checks that read real folders.
void writeTree(const Disk& disk, const std::string& root) {
    const std::string prefix = kRoot + "/";
    for (const std::string& folder : disk.folders)
        if (folder.rfind(prefix, 0) == 0)
            stdfs::create_directories(root + "/" + folder.substr(prefix.size()));
    for (const auto& [path, file] : disk.files) {
        if (path.rfind(prefix, 0) != 0) continue;
        std::ofstream out(root + "/" + path.substr(prefix.size()), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
    }
}

bool isHidden(const std::string& path) {
    return path[path.find_last_of('/') + 1] == '.';
}

long long startMs(const SacHeaderRecord& h) {
    return (((static_cast<long long>(h[sac::nzjday]) - 1) * 24 + h[sac::nzhour]) * 60 +
            h[sac::nzmin]) *
               60000LL +
           h[sac::nzsec] * 1000LL + h[sac::nzmsec];
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Sample times of a trace (folder, station, component) that two visible files both hold.
std::vector<std::string> duplicatedSamples(const std::string& root) {
    std::map<std::string, std::map<long long, int>> holders;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || isHidden(path) || entry.path().extension() != ".sac")
            continue;
        const SegmentOnDisk seg = readSegment(path);
        const std::string folder = stdfs::relative(entry.path().parent_path(), root).string();
        const std::string trace = kRoot + "/" + folder + " " +
                                  trimmed(seg.header.text(sac::kstnm)) + " " +
                                  trimmed(seg.header.text(sac::kcmpnm));
        const double stepMs = std::llround(seg.header[sac::delta] * 1000.0);
        for (std::size_t k = 0; k < seg.samples.size(); ++k)
            ++holders[trace][startMs(seg.header) + std::llround(k * stepMs)];
    }
    std::vector<std::string> found;
    for (const auto& [trace, times] : holders)
        for (const auto& [ms, count] : times)
            if (count > 1) {
                found.push_back(trace + " at " + std::to_string(ms) + " ms");
                break;
            }
    return found;
}

// The problems of a disk's tree: a sample lost, a file partly written or unreadable, a
// temporary file left (unless allowed), and when asked, a sample held twice.
std::vector<std::string> treeProblems(const Disk& disk, bool temporariesAllowed,
                                      bool duplicatesToo = false) {
    ScratchFolder tree;
    writeTree(disk, tree.path());
    try {
        std::vector<std::string> problems = checkScratchTree(tree.path(), temporariesAllowed);
        if (duplicatesToo)
            for (const std::string& p : duplicatedSamples(tree.path()))
                problems.push_back("a sample twice: " + p);
        for (std::string& p : problems)
            if (auto at = p.find(tree.path()); at != std::string::npos)
                p.replace(at, tree.path().size(), kRoot);
        return problems;
    } catch (const std::exception& error) {
        std::string what = error.what();
        if (auto at = what.find(tree.path()); at != std::string::npos)
            what.replace(at, tree.path().size(), kRoot);
        return {std::string("unreadable: ") + what};
    }
}

// Which unflushed entry changes reach the disk, by folder and change.
using Survival = std::map<std::string, std::vector<bool>>;

// The crash states of one cut: each folder in turn takes every subset of its kLatestChanges
// latest changes, the ones before them all kept or all lost, while the other folders keep
// all of theirs or none.
std::vector<Survival> survivals(const std::map<std::string, std::vector<EntryChange>>& unflushed) {
    std::vector<Survival> all;
    for (bool othersKept : {false, true}) {
        Survival background;
        for (const auto& [folder, changes] : unflushed)
            background[folder].assign(changes.size(), othersKept);
        all.push_back(background);
        for (const auto& [folder, changes] : unflushed) {
            const std::size_t n = changes.size(), latest = std::min(n, kLatestChanges);
            for (bool earlierKept : {false, true}) {
                if (earlierKept && n == latest) break;
                for (unsigned subset = 0; subset < (1u << latest); ++subset) {
                    Survival survival = background;
                    std::vector<bool>& kept = survival[folder];
                    for (std::size_t k = 0; k < n; ++k)
                        kept[k] = k < n - latest ? earlierKept : (subset >> (k - (n - latest))) & 1;
                    all.push_back(std::move(survival));
                }
            }
        }
    }
    return all;
}

std::string describe(const Survival& survival,
                     const std::map<std::string, std::vector<EntryChange>>& unflushed) {
    std::string kept, lost;
    for (const auto& [folder, changes] : unflushed)
        for (std::size_t k = 0; k < changes.size(); ++k)
            (survival.at(folder)[k] ? kept : lost) +=
                " [" + folder + ": " + describe(changes[k]) + "]";
    return "unflushed changes kept:" + (kept.empty() ? " none" : kept) +
           "; lost:" + (lost.empty() ? " none" : lost);
}

struct Sweep {
    std::size_t operations = 0;
    std::size_t crashStates = 0;        // distinct disks at each cut, summed over the cuts
    std::map<Disk, std::string> disks;  // every distinct disk, with the first cut that left it
};

// Runs the merge once on a disk that loses its cache at a power cut, and collects the disks
// a power cut before each operation, and after the last, can leave.
Sweep sweepPowerCuts(const Disk& start, bool meanFill, bool ignoresFileFlushes = false,
                     bool ignoresFolderFlushes = false) {
    PowerCutFileSystem disk(start);
    disk.ignoresFileFlushes = ignoresFileFlushes;
    disk.ignoresFolderFlushes = ignoresFolderFlushes;
    FaultyFileSystem recorder(disk);
    Sweep sweep;
    auto cut = [&](const std::string& when) {
        std::set<Disk> atThisCut;
        for (const Survival& survival : survivals(disk.unflushedChanges())) {
            Disk after = disk.diskAfterPowerCut(
                [&](const std::string& folder, std::size_t k) { return survival.at(folder)[k]; });
            if (!atThisCut.insert(after).second) continue;
            if (!sweep.disks.count(after))
                sweep.disks.emplace(std::move(after),
                                    when + ", " + describe(survival, disk.unflushedChanges()));
        }
        sweep.crashStates += atThisCut.size();
    };
    // The merge engine keeps its segments in shared slots, so the disks are checked after
    // this run rather than inside its calls.
    recorder.rule = [&](const Call& call) -> std::optional<Fault> {
        cut("power cut before call " + std::to_string(call.index) + " (" + opName(call.op) + " " +
            call.path + ")");
        return std::nullopt;
    };
    const bool completed = runMerge(recorder, meanFill);
    EXPECT_TRUE(completed);
    cut("power cut after the run");
    sweep.operations = recorder.calls.size();
    return sweep;
}

// The disk with the tree under `from` moved to `to`.
Disk movedTree(const Disk& disk, const std::string& from, const std::string& to) {
    auto moved = [&](const std::string& path) {
        return path == from || path.rfind(from + "/", 0) == 0 ? to + path.substr(from.size())
                                                              : path;
    };
    Disk out;
    for (const std::string& folder : disk.folders) out.folders.insert(moved(folder));
    for (const auto& [path, file] : disk.files) out.files[moved(path)] = file;
    return out;
}

// What is wrong with a disk booted after a power cut: samples lost or files partly written,
// then, after the next run on it, anything that differs from the undisturbed result. With
// `moved`, the tree is moved elsewhere on the disk before the next run.
std::vector<std::string> recoveryProblems(const Disk& crashedHere, bool meanFill,
                                          const Disk& expectedHere, bool moved = false) {
    const std::string root = moved ? "/moved" : kRoot;
    const Disk crashed = moved ? movedTree(crashedHere, kRoot, root) : crashedHere;
    const Disk expected = moved ? movedTree(expectedHere, kRoot, root) : expectedHere;
    std::vector<std::string> problems;
    for (const std::string& p : treeProblems(crashedHere, true))
        problems.push_back("after the power cut: " + p);
    PowerCutFileSystem next(crashed);
    if (!runMerge(next, meanFill, root)) problems.push_back("the next run failed");
    if (next.openHandles() != 0) problems.push_back("the next run left handles open");
    const Disk after = next.liveDisk();
    if (after == expected) return problems;
    for (const auto& [path, file] : expected.files) {
        auto found = after.files.find(path);
        if (found == after.files.end())
            problems.push_back("after the next run: missing " + path);
        else if (found->second != file)
            problems.push_back("after the next run: " + path + " differs");
    }
    for (const auto& [path, file] : after.files)
        if (!expected.files.count(path)) problems.push_back("after the next run: extra " + path);
    for (const std::string& p : treeProblems(movedTree(after, root, kRoot), false, true))
        problems.push_back("after the next run: " + p);
    return problems;
}

struct FillCase {
    const char* name;
    bool meanFill;
};

void PrintTo(const FillCase& fillCase, std::ostream* out) {
    *out << fillCase.name;
}

class PowerCutTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(PowerCutTest, EveryCrashStateKeepsEverySampleAndRecovers) {
    const bool meanFill = GetParam().meanFill;
    const Disk start = scratchTreeDisk();

    PowerCutFileSystem undisturbed(start);
    ASSERT_TRUE(runMerge(undisturbed, meanFill));
    const Disk expected = undisturbed.liveDisk();
    ASSERT_NE(expected, start);
    {
        // The undisturbed result: whole, complete, nothing twice, and what the real file
        // system gives.
        ASSERT_EQ(treeProblems(expected, false, true), std::vector<std::string>{});
        ScratchFolder tree, real;
        writeTree(expected, tree.path());
        writeScratchTree(real.path());
        MergeHarness h;
        h.form.TxtGapFill.setText(kScratchFill);
        h.form.ChkFillVal.setValue(meanFill ? 1 : 0);
        ASSERT_TRUE(h.run(scratchTreeFolders(real.path())));
        EXPECT_TRUE(snapshotTree(real.path()) == snapshotTree(tree.path()))
            << "the double's result differs from the real file system's";
    }

    const Sweep sweep = sweepPowerCuts(start, meanFill);
    int faulty = 0, withHiddenFiles = 0;
    for (const auto& [crashed, origin] : sweep.disks) {
        withHiddenFiles += std::any_of(crashed.files.begin(), crashed.files.end(),
                                       [](const auto& file) { return isHidden(file.first); });
        std::vector<std::string> problems = recoveryProblems(crashed, meanFill, expected);
        for (const std::string& p : recoveryProblems(crashed, meanFill, expected, true))
            problems.push_back("moved: " + p);
        if (problems.empty()) continue;
        if (++faulty <= 5) {
            std::ostringstream message;
            for (const std::string& p : problems) message << "\n  " << p;
            ADD_FAILURE() << origin << message.str();
        }
    }
    EXPECT_EQ(faulty, 0) << "crash states that lose, duplicate or do not recover";
    std::cout << GetParam().name << ": " << sweep.operations + 1 << " power cuts, "
              << sweep.crashStates << " crash states tried, " << sweep.disks.size()
              << " distinct disks booted (" << withHiddenFiles << " with a hidden file left), "
              << faulty << " faulty" << std::endl;
    RecordProperty("crash_states", static_cast<int>(sweep.crashStates));
}

INSTANTIATE_TEST_SUITE_P(Fills, PowerCutTest,
                         ::testing::Values(FillCase{"fill value", false},
                                           FillCase{"mean fill", true}),
                         [](const auto& info) {
                             return info.param.meanFill ? "MeanFill" : "FillValue";
                         });

// The files of a disk as "name:bytes:permissions", for the model's cases.
std::string summary(const Disk& disk) {
    std::string text;
    for (const auto& [path, file] : disk.files) {
        std::ostringstream mode;
        mode << std::oct << file.permissions;
        text += (text.empty() ? "" : " ") + path.substr(path.find_last_of('/') + 1) + ":" +
                std::string(file.bytes.begin(), file.bytes.end()) + ":" + mode.str();
    }
    return text;
}

// What reaches the disk of the double: a file's bytes and permissions at its flush, a
// folder's entries at the folder's flush, whatever the names do in between.
TEST(PowerCutFileSystemTest, DiskHoldsOnlyWhatWasFlushed) {
    struct Case {
        const char* name;
        std::function<void(FileSystem&)> steps;
        const char* noneSurvive;  // the disk when no unflushed entry change survives
        const char* allSurvive;   // and when all of them do
    };
    auto write = [](FileSystem& fs, FileHandle file, const std::string& text) {
        ASSERT_TRUE(fs.write(file, text.data(), text.size(), 0).ok());
    };
    const Case cases[] = {
        {"a new file flushed, its folder not",
         [&](FileSystem& fs) {
             const FileHandle t = fs.open("/f/t", OpenMode::Create).value;
             write(fs, t, "new");
             fs.flush(t);
             fs.close(t);
         },
         "b:old:644", "b:old:644 t:new:600"},
        {"a new file named on the disk, its bytes never flushed",
         [&](FileSystem& fs) {
             const FileHandle t = fs.open("/f/t", OpenMode::Create).value;
             write(fs, t, "new");
             fs.close(t);
             fs.flushFolder("/f");
         },
         "b:old:644 t::600", "b:old:644 t::600"},
        {"bytes written in place, not flushed",
         [&](FileSystem& fs) {
             const FileHandle b = fs.open("/f/b", OpenMode::ReadWrite).value;
             write(fs, b, "NEW");
             fs.close(b);
             fs.flushFolder("/f");
         },
         "b:old:644", "b:old:644"},
        {"a rename over a file, its folder not flushed",
         [&](FileSystem& fs) {
             const FileHandle t = fs.open("/f/t", OpenMode::Create).value;
             write(fs, t, "new");
             fs.setPermissions(t, 0640);
             fs.flush(t);
             fs.close(t);
             fs.replace("/f/t", "/f/b");
         },
         "b:old:644", "b:new:640"},
        {"permissions set after the flush",
         [&](FileSystem& fs) {
             const FileHandle t = fs.open("/f/t", OpenMode::Create).value;
             write(fs, t, "new");
             fs.flush(t);
             fs.setPermissions(t, 0640);
             fs.close(t);
             fs.replace("/f/t", "/f/b");
             fs.flushFolder("/f");
         },
         "b:new:600", "b:new:600"},
        {"a handle flushed after the rename of its file, through the folder's handle",
         [&](FileSystem& fs) {
             const FileHandle t = fs.open("/f/t", OpenMode::Create).value;
             write(fs, t, "new");
             fs.replace("/f/t", "/f/b");
             const FileHandle folder = fs.open("/f", OpenMode::Folder).value;
             fs.flush(folder);
             fs.close(folder);
             fs.flush(t);
             fs.close(t);
         },
         "b:new:600", "b:new:600"},
        {"a removal, its folder not flushed", [&](FileSystem& fs) { fs.remove("/f/b"); },
         "b:old:644", ""},
        {"a removed file flushed through a handle still open",
         [&](FileSystem& fs) {
             const FileHandle b = fs.open("/f/b", OpenMode::ReadWrite).value;
             fs.remove("/f/b");
             fs.flushFolder("/f");
             write(fs, b, "NEW");
             fs.flush(b);
             fs.close(b);
         },
         "", ""},
    };
    Disk start;
    start.folders = {"/", "/f"};
    start.files["/f/b"] = {{'o', 'l', 'd'}, 0644};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerCutFileSystem fs(start);
        c.steps(fs);
        EXPECT_EQ(fs.openHandles(), 0u);
        EXPECT_EQ(summary(fs.diskAfterPowerCut()), c.noneSurvive);
        EXPECT_EQ(
            summary(fs.diskAfterPowerCut([](const std::string&, std::size_t) { return true; })),
            c.allSurvive);
    }
}

// A disk whose cache ignores one kind of flush loses samples at some power cut, and the
// sweep finds it.
TEST(PowerCutSweepTest, FindsTheLossWhenFlushesAreIgnored) {
    const Disk start = scratchTreeDisk();
    struct Case {
        const char* name;
        bool ignoresFileFlushes, ignoresFolderFlushes;
    };
    for (const Case& c :
         {Case{"file flushes ignored", true, false}, Case{"folder flushes ignored", false, true}}) {
        SCOPED_TRACE(c.name);
        const Sweep sweep =
            sweepPowerCuts(start, false, c.ignoresFileFlushes, c.ignoresFolderFlushes);
        const bool lost = std::any_of(sweep.disks.begin(), sweep.disks.end(), [](const auto& disk) {
            return !treeProblems(disk.first, true).empty();
        });
        EXPECT_TRUE(lost) << "no crash state lost a sample";
    }
}

}  // namespace
