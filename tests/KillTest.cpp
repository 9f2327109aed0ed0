// Kills a merge run at every point and at random moments: whenever the process dies, every
// input sample is still on disk at its time in a readable file, and a second run completes
// with the same files as an undisturbed run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "ScratchTree.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using Files = std::map<std::string, std::vector<unsigned char>>;

// The files a user sees: hidden ones left out.
Files visibleFiles(const std::string& root) {
    Files files = snapshotTree(root);
    for (auto it = files.begin(); it != files.end();) {
        std::string name = it->first.substr(it->first.find_last_of('/') + 1);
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
        ScratchFolder tree;
        writeScratchTree(tree.path());
        // Made here, so that its scratch program folder goes with this process: the child
        // dies before any destructor of its own runs.
        MergeHarness h;
        h.form.TxtGapFill.setText(kScratchFill);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int target = call.index;
            h.fs.rule = [target](const Call& c) -> std::optional<Fault> {
                if (c.index == target) ::raise(SIGKILL);
                return std::nullopt;
            };
            h.run(scratchTreeFolders(tree.path()));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed at call " << call.index;
        ++kills;
        SCOPED_TRACE(testing::Message() << "killed before call " << call.index << " ("
                                        << opName(call.op) << " " << call.path << ")");
        expectRecovered(tree.path(), expected);
    }
    std::cout << "kill points tried: " << kills << std::endl;
}

// The headless driver is killed with SIGKILL at random moments of its run.
TEST_F(KillTest, DriverKilledAtRandomMoments) {
    // How long an undisturbed driver run takes, to spread the kills over it.
    const ScratchDriver driver;
    auto timeRun = [&driver](const std::string& root, int delayUs) {
        std::string folder = root, program = driver.path();
        char* argv[] = {program.data(), const_cast<char*>("--fill"),
                        const_cast<char*>(kScratchFill), folder.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        auto start = std::chrono::steady_clock::now();
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        return std::pair<int, long long>(status, us.count());
    };
    ScratchFolder probe;
    writeScratchTree(probe.path());
    auto [probeStatus, duration] = timeRun(probe.path(), -1);
    ASSERT_TRUE(WIFEXITED(probeStatus) && WEXITSTATUS(probeStatus) == 0);
    EXPECT_TRUE(visibleFiles(probe.path()) == expected);

    std::mt19937 random(20261222);
    std::uniform_int_distribution<long long> moment(0, duration);
    int killed = 0;
    for (int round = 0; round < 60; ++round) {
        ScratchFolder tree;
        writeScratchTree(tree.path());
        long long at = moment(random);
        auto [status, _] = timeRun(tree.path(), static_cast<int>(at));
        killed += WIFSIGNALED(status);
        SCOPED_TRACE(testing::Message() << "SIGKILL after " << at << " us");
        expectRecovered(tree.path(), expected);
    }
    std::cout << "random kills: 60 (" << killed << " hit a running driver, run time " << duration
              << " us)" << std::endl;
}

}  // namespace
