// Kills a merge run at every point and at random moments: whenever the process dies, every
// input sample is still on disk at its time in a readable file, and a second run completes
// with the same files as an undisturbed run, also when the killed tree was moved first, and
// in a copy of it, which leaves the killed tree as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/Paths.h"
#include "testing/FaultyFileSystem.h"

namespace {

using Files = std::map<std::string, std::vector<unsigned char>>;

// The files a user sees: hidden ones left out.
Files visibleFiles(const std::string& root) {
    Files files = snapshotTree(root);
    for (auto it = files.begin(); it != files.end();) {
        std::string name = it->first.substr(it->first.find_last_of(kPathSeparators) + 1);
        it = name[0] == '.' ? files.erase(it) : std::next(it);
    }
    return files;
}

bool runInProcess(const std::string& root, std::vector<Call>* calls = nullptr) {
    MergeHarness h;
    h.form.TxtGapFill.setText(kScratchFill);
    bool completed = h.run(scratchTreeFolders(root));
    if (calls) *calls = h.fs.calls;
    return completed;
}

// After a kill: nothing lost, then a clean run gives the undisturbed result.
void expectRecovered(const std::string& root, const Files& expected) {
    EXPECT_EQ(checkScratchTree(root, true), std::vector<std::string>{});
    EXPECT_TRUE(runInProcess(root));
    EXPECT_EQ(checkScratchTree(root, false), std::vector<std::string>{});
    EXPECT_TRUE(visibleFiles(root) == expected) << "files differ from an undisturbed run";
}

struct KillTest : ::testing::Test {
    ScratchFolder reference;
    std::vector<Call> calls;
    Files expected;
    void SetUp() override {
        writeScratchTree(reference.path());
        ASSERT_TRUE(runInProcess(reference.path(), &calls));
        expected = visibleFiles(reference.path());
    }
};

// The run is killed just before its k-th file operation, for every k.
TEST_F(KillTest, KilledBeforeAnyOperation) {
    int kills = 0;
    for (const Call& call : calls) {
        ScratchFolder tree, childTemporary;
        writeScratchTree(tree.path());
        ProcessOutcome child = runProcess({SACMERGE_TEST_CHILD, "kill-at", tree.path(),
                                           std::to_string(call.index), childTemporary.path()});
        ASSERT_TRUE(child.killed) << "the run was not killed at call " << call.index;
        ++kills;
        SCOPED_TRACE(testing::Message() << "killed before call " << call.index << " ("
                                        << opName(call.op) << " " << call.path << ")");
        {
            SCOPED_TRACE("a copy of the killed tree");
            ScratchFolder copy;
            copyTree(tree.path(), copy.path());
            const Files killed = snapshotTree(tree.path());
            expectRecovered(copy.path(), expected);
            EXPECT_TRUE(snapshotTree(tree.path()) == killed) << "the copy's run changed the tree";
        }
        if (kills % 2 == 0) {
            SCOPED_TRACE("the killed tree moved");
            ScratchFolder elsewhere;
            const std::string moved = elsewhere / "moved";
            std::filesystem::rename(pathFromUtf8(tree.path()), pathFromUtf8(moved));
            expectRecovered(moved, expected);
        } else {
            expectRecovered(tree.path(), expected);
        }
    }
    std::cout << "kill points tried: " << kills << std::endl;
}

// The headless driver is killed (SIGKILL, TerminateProcess) at random moments of its run.
TEST_F(KillTest, DriverKilledAtRandomMoments) {
    // How long an undisturbed driver run takes, to spread the kills over it.
    const ScratchDriver scratchDriver;
    auto timeRun = [&scratchDriver](const std::string& root, int delayUs) {
        auto start = std::chrono::steady_clock::now();
        ChildProcess driver({scratchDriver.path(), "--fill", kScratchFill, root});
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            driver.kill();
        }
        ProcessOutcome outcome = driver.wait();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        return std::pair<ProcessOutcome, long long>(outcome, us.count());
    };
    ScratchFolder probe;
    writeScratchTree(probe.path());
    auto [probeOutcome, duration] = timeRun(probe.path(), -1);
    ASSERT_EQ(probeOutcome.exitStatus, 0);
    EXPECT_TRUE(visibleFiles(probe.path()) == expected);

    std::mt19937 random(20261222);
    std::uniform_int_distribution<long long> moment(0, duration);
    int killed = 0;
    for (int round = 0; round < 60; ++round) {
        ScratchFolder tree;
        writeScratchTree(tree.path());
        long long at = moment(random);
        auto [outcome, _] = timeRun(tree.path(), static_cast<int>(at));
        killed += outcome.killed;
        SCOPED_TRACE(testing::Message() << "killed after " << at << " us");
        expectRecovered(tree.path(), expected);
    }
    std::cout << "random kills: 60 (" << killed << " hit a running driver, run time " << duration
              << " us)" << std::endl;
}

}  // namespace
