// The lock of a work folder: while one merge run holds it, another lock or another run on
// the folder, in this process or another, is turned away with a clear description and
// changes nothing; a killed holder blocks no later run; nothing another user puts in the
// folder (a lock file of an older run, a link in its place) takes or blocks the lock; two
// driver runs started together on one folder never lose or corrupt a sample.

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
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "testing/FaultyFileSystem.h"
#include "testing/HeldFolderLock.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

std::string refusal(FileSystem& fs, const std::string& folder) {
    try {
        HeldFolderLock lock(fs, folder);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// While held, every other lock is refused, also one of the same process, and no listing
// shows anything new; the release leaves the folder as it was and frees it.
TEST(FolderLockTest, HeldLockRefusesEveryOtherUntilReleased) {
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("LCK", 5, 0));
    FileSystem& fs = systemFileSystem();
    {
        HeldFolderLock held(fs, dir.path());
        EXPECT_EQ(listFolderFiles(fs, dir.path()), std::vector<std::string>{"a.sac"});
        EXPECT_EQ(refusal(fs, dir.path()), "another merge run is working in " + dir.path());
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
    EXPECT_EQ(refusal(systemFileSystem(), dir.path()), "");
    EXPECT_TRUE(fileNames(dir.path()).empty());
}

// What another user can put in a folder does not touch the lock: a file named as the lock
// file of an older version, held open and locked by another process, blocks no run; a
// symbolic link under that name is neither followed nor created through; and removing
// every hidden file of the folder while a run holds its lock lets no second run in.
TEST(FolderLockTest, NothingInTheFolderTakesOrBlocksTheLock) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows locks a folder through a lock file in it, which a file held open "
                    "without sharing blocks";
#else
    ScratchFolder dir, elsewhere;
    const std::string oldLock = dir / ".sacmerge-lock";
    {
        SCOPED_TRACE("a lock file of an older run, held and locked");
        std::ofstream{oldLock};
        HeldFolderLock other(systemFileSystem(),
                             elsewhere.path());  // unrelated, to show locks work
        FaultyFileSystem fs(systemFileSystem());
        File held = File::openForReadingAndWriting(fs, oldLock);
        ASSERT_TRUE(fs.lock(held.handle()).ok());
        EXPECT_EQ(refusal(systemFileSystem(), dir.path()), "");
        stdfs::remove(oldLock);
    }
    {
        SCOPED_TRACE("a link in the place of the lock file");
        const std::string target = elsewhere / "planted";
        stdfs::create_symlink(target, oldLock);
        MergeHarness h;
        writeSegment(dir / "a.sac", rampSegment("LCK", 5, 0, 0));
        writeSegment(dir / "b.sac", rampSegment("LCK", 5, 5, 5));
        EXPECT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
        EXPECT_FALSE(pathExists(target)) << "a file was made through the link";
        EXPECT_TRUE(stdfs::is_symlink(oldLock));
        stdfs::remove(oldLock);
    }
    {
        SCOPED_TRACE("hidden files removed while the lock is held");
        HeldFolderLock held(systemFileSystem(), dir.path());
        for (const std::string& name : fileNames(dir.path()))
            if (name[0] == '.') stdfs::remove(dir / name);
        EXPECT_EQ(refusal(systemFileSystem(), dir.path()),
                  "another merge run is working in " + dir.path());
    }
#endif
}

// A merge run on a folder that another run holds ends through the failure path before it
// reads a file: the description in Label1 and after "Jundal" in the error log, the folder
// byte for byte as it was, the holder's lock file untouched.
TEST(FolderLockTest, RunOnALockedFolderChangesNothing) {
    MergeHarness h;
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("LCK", 5, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("LCK", 5, 5, 5));
    HeldFolderLock held(systemFileSystem(), dir.path());
    const auto before = snapshotTree(dir.path());

    EXPECT_FALSE(h.run({dir.path()}));
    const std::string description = "another merge run is working in " + dir.path();
    EXPECT_EQ(h.form.Label1.caption(), description);
    EXPECT_EQ(h.log(), std::vector<std::string>{"Processing: " + dir.path()});
    EXPECT_EQ(h.errorLog(), "Jundal" + description + " -> 2026.12.22 -> 10:30:15\r\n");
    EXPECT_TRUE(snapshotTree(dir.path()) == before) << "the refused run changed the folder";
    for (const Call& call : h.fs.calls)
        EXPECT_TRUE(call.path == dir.path() || call.path == errorLogPath(h.services.log))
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
