// The lock of a work folder: while one merge run holds it, another lock or another run on
// the folder, in this process or another, is turned away with a clear description and
// changes nothing; a killed holder blocks no later run; two driver runs started together on
// one folder never lose or corrupt a sample.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "merge/FolderListing.h"
#include "merge/FolderLock.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "testing/FaultyFileSystem.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

std::string refusal(FileSystem& fs, const std::string& folder) {
    try {
        FolderLock lock(fs, folder);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// While held, the lock file is there but listed nowhere, and every other lock is refused,
// also one of the same process; the release removes the file and frees the folder.
TEST(FolderLockTest, HeldLockRefusesEveryOtherUntilReleased) {
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("LCK", 5, 0));
    FileSystem& fs = systemFileSystem();
    {
        FolderLock held(fs, dir.path());
        EXPECT_TRUE(stdfs::exists(folderLockPath(dir.path())));
        EXPECT_EQ(listFolderFiles(fs, dir.path()), std::vector<std::string>{"a.sac"});
        EXPECT_EQ(refusal(fs, dir.path()), "another merge run is working in " + dir.path());
        EXPECT_TRUE(stdfs::exists(folderLockPath(dir.path())));  // the refused one left it
    }
    EXPECT_EQ(fileNames(dir.path()), std::vector<std::string>{"a.sac"});
    EXPECT_EQ(refusal(fs, dir.path()), "");
}

// A holder killed (SIGKILL, TerminateProcess) leaves its lock file, which blocks nobody: the
// next lock takes it over and removes it when released.
TEST(FolderLockTest, KilledHolderBlocksNoLaterRun) {
    ScratchFolder dir, signals;
    const std::string ready = signals / "ready";
    ChildProcess holder({SACMERGE_TEST_CHILD, "hold-lock", dir.path(), ready});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pathExists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pathExists(ready)) << "the child could not take the lock";
    EXPECT_EQ(refusal(systemFileSystem(), dir.path()),
              "another merge run is working in " + dir.path());

    holder.kill();
    ASSERT_TRUE(holder.wait().killed);
    EXPECT_TRUE(stdfs::exists(folderLockPath(dir.path())));
    EXPECT_EQ(refusal(systemFileSystem(), dir.path()), "");
    EXPECT_TRUE(fileNames(dir.path()).empty());
}

// Whether the status of an open file tells that its name was removed.
bool deletionOfOpenFilesShows(const std::string& folder) {
    FileSystem& fs = systemFileSystem();
    const std::string path = joinPath(folder, "probe");
    const IoResult opened = fs.open(path, OpenMode::Create);
    if (!opened.ok()) return false;
    fs.remove(path);
    FileStatus status;
    const bool shows = fs.status(opened.value, status).ok() && status.names == 0;
    fs.close(opened.value);
    return shows;
}

// The run before may give the folder up between this lock's open and its lock; the lock
// then holds a file without a name, which excludes nobody, and must take the file the path
// names now.
TEST(FolderLockTest, LockOnAFileThatLostItsNameIsTakenAgain) {
    ScratchFolder dir;
    if (!deletionOfOpenFilesShows(dir.path()))
        GTEST_SKIP() << "this system does not tell that an open file lost its name (Wine)";
    FaultyFileSystem fs(systemFileSystem());
    int locks = 0;
    fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Lock && ++locks == 1) systemFileSystem().remove(call.path);
        return std::nullopt;
    };
    FolderLock lock(fs, dir.path());
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(refusal(systemFileSystem(), dir.path()),
              "another merge run is working in " + dir.path());
}

// A lock file another user's run left, which this user may not write, is locked through a
// read-only handle; a folder this user may not create the lock file in cannot be merged.
TEST(FolderLockTest, LockFileThatCannotBeWritten) {
    struct Case {
        const char* label;
        bool lockFileThere;
        std::string refusal;  // "" when the lock is taken
    };
    const Case cases[] = {
        {"a lock file left by another user", true, ""},
        {"a folder closed to this user", false, "cannot lock folder DIR: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir;
        const std::string lockPath = folderLockPath(dir.path());
        if (c.lockFileThere) std::ofstream{lockPath};
        FaultyFileSystem fs(systemFileSystem());
        fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (call.op == Op::Open && call.path == lockPath && call.mode != OpenMode::Read)
                return Fault{std::errc::permission_denied};
            return std::nullopt;
        };
        std::string expected = c.refusal;
        if (auto at = expected.find("DIR"); at != std::string::npos)
            expected.replace(at, 3, dir.path());
        if (!expected.empty()) {
            EXPECT_EQ(refusal(fs, dir.path()), expected);
            EXPECT_TRUE(fileNames(dir.path()).empty());
            continue;
        }
        {
            FolderLock lock(fs, dir.path());
            EXPECT_EQ(refusal(systemFileSystem(), dir.path()),
                      "another merge run is working in " + dir.path());
        }
        EXPECT_TRUE(fileNames(dir.path()).empty());
    }
}

// A merge run on a folder that another run holds ends through the failure path before it
// reads a file: the description in Label1 and after "Jundal" in the error log, the folder
// byte for byte as it was, the holder's lock file untouched.
TEST(FolderLockTest, RunOnALockedFolderChangesNothing) {
    MergeHarness h;
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("LCK", 5, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("LCK", 5, 5, 5));
    FolderLock held(systemFileSystem(), dir.path());
    const auto before = snapshotTree(dir.path());

    EXPECT_FALSE(h.run({dir.path()}));
    const std::string description = "another merge run is working in " + dir.path();
    EXPECT_EQ(h.form.Label1.caption(), description);
    EXPECT_EQ(h.log(), std::vector<std::string>{"Processing: " + dir.path()});
    EXPECT_EQ(h.errorLog(), "Jundal" + description + " -> 2026.12.22 -> 10:30:15\r\n");
    EXPECT_TRUE(snapshotTree(dir.path()) == before) << "the refused run changed the folder";
    for (const Call& call : h.fs.calls)
        EXPECT_TRUE(call.path == folderLockPath(dir.path()) ||
                    call.path == errorLogPath(h.services.log))
            << opName(call.op) << " " << call.path << " by the refused run";
}

int trialCount() {
    // A few seconds' worth by default; SACMERGE_CONCURRENT_TRIALS=1000 asks for more.
    const char* asked = std::getenv("SACMERGE_CONCURRENT_TRIALS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 40;
}

// Two driver processes started together on 16 contiguous segments of one trace: whichever
// way they meet, one file is left holding every sample in order, and a run that met the
// other at work failed with the folder named and wrote nothing.
TEST(FolderLockTest, TwoDriverRunsAtOnceLoseNothing) {
    constexpr int kSegments = 16, kSamples = 20000;
    std::vector<float> whole(kSegments * kSamples);
    for (std::size_t k = 0; k < whole.size(); ++k) whole[k] = static_cast<float>(k);
    const ScratchDriver driver;
    const int trials = trialCount();
    int turnedAway = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ScratchFolder dir;
        for (int s = 0; s < kSegments; ++s) {
            char name[32];
            std::snprintf(name, sizeof name, "seg%02d.sac", s);
            writeSegment(dir / name, rampSegment("CONC", kSamples, float(s * kSamples),
                                                 s * kSamples / 100, 0, 0.01f));
        }
        ChildProcess first({driver.path(), dir.path()}, Output::Together);
        ChildProcess second({driver.path(), dir.path()}, Output::Together);
        for (const ProcessOutcome& ended : {first.wait(), second.wait()}) {
            const int status = ended.exitStatus;
            const std::string& output = ended.output;
            if (status == 1) {
                ++turnedAway;
                const std::string refused = "another merge run is working in " + dir.path();
                EXPECT_EQ(output, "Processing: " + dir.path() + "\n" + dir.path() +
                                      ": failed: " + refused + "\nmerge-run: " + dir.path() + ": " +
                                      refused + "\n");
            } else {
                EXPECT_EQ(status, 0) << output;
            }
        }
        ASSERT_EQ(fileNames(dir.path()), std::vector<std::string>{"seg00.sac"});
        ASSERT_TRUE(readSegment(dir / "seg00.sac").samples == whole)
            << "the merged trace lost or changed samples";
    }
    std::cout << "trials: " << trials << ", runs turned away: " << turnedAway << std::endl;
    EXPECT_GT(turnedAway, 0) << "the two runs never met at work";
    const std::string log = driver.errorLog();
    int logged = 0;
    for (std::size_t at = 0;
         (at = log.find("Jundalanother merge run is working in ", at)) != std::string::npos; ++at)
        ++logged;
    EXPECT_EQ(logged, turnedAway);
}

}  // namespace
