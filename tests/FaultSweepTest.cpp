// The fault sweep: one merge run over a scratch tree for every file operation the run
// performs, each time with exactly that operation failing as it can fail for real. Whatever
// fails, every input sample stays on disk at its time in a readable file, the run ends
// through its failure path (or goes on where a fault is trapped by design), and a second run
// gives the same files as an undisturbed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/Paths.h"
#include "testing/FaultyFileSystem.h"

namespace {

std::vector<Fault> faultsFor(Op op) {
    switch (op) {
        case Op::Open:
            return {{std::errc::permission_denied}, {std::errc::no_such_file_or_directory}};
        case Op::Read:
            return {{std::errc::io_error}, {{}, true}};
        case Op::Write:
            return {{std::errc::no_space_on_device}, {std::errc::no_space_on_device, true}};
        case Op::List:
            return {{std::errc::no_such_file_or_directory}, {std::errc::permission_denied}};
        case Op::Stat:
            return {{std::errc::io_error}};
        case Op::SetPermissions:
            return {{std::errc::operation_not_permitted}};
        case Op::Flush:
            return {{std::errc::io_error}};
        case Op::Truncate:
            return {{std::errc::io_error}};
        case Op::Close:
            return {{std::errc::io_error}};
        case Op::Remove:
            return {{std::errc::permission_denied}};
        case Op::Replace:
            return {{std::errc::permission_denied}};
        case Op::SetOwner:
        case Op::SetAccessList:
            return {{std::errc::operation_not_permitted}};
        case Op::Lock:
            return {{std::errc::resource_unavailable_try_again}};
        case Op::FlushFolder:
            return {{std::errc::io_error}};
        case Op::ResolveLinks:
            return {{std::errc::permission_denied}};
    }
    return {};
}

int countLinesStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

struct Outcome {
    bool completed;
    std::string status, log;
};

Outcome runOnce(const std::string& root, std::function<std::optional<Fault>(const Call&)> rule,
                std::vector<Call>* calls = nullptr) {
    MergeHarness h;
    h.form.TxtGapFill.setText(kScratchFill);
    h.fs.rule = std::move(rule);
    Outcome o{h.run(scratchTreeFolders(root)), h.form.Label1.caption(), h.errorLog()};
    if (calls) *calls = h.fs.calls;
    return o;
}

TEST(FaultSweepTest, EveryFailingOperationLosesNothing) {
    ScratchFolder reference;
    writeScratchTree(reference.path());
    std::vector<Call> calls;
    ASSERT_TRUE(runOnce(reference.path(), nullptr, &calls).completed);
    ASSERT_EQ(checkScratchTree(reference.path(), false), std::vector<std::string>{});
    // Paths are compared relative to each tree's own root.
    const auto expected = snapshotTree(reference.path());
    ASSERT_GT(expected.size(), 8u);
    const std::vector<std::string> workFolders = scratchTreeFolders(reference.path());
    const std::set<std::string> folders(workFolders.begin(), workFolders.end());

    int tried = 0, failedRuns = 0, trapped = 0;
    for (const Call& call : calls) {
        for (const Fault& fault : faultsFor(call.op)) {
            ++tried;
            ScratchFolder tree;
            writeScratchTree(tree.path());
            const int target = call.index;
            Outcome first = runOnce(tree.path(), [&](const Call& c) -> std::optional<Fault> {
                if (c.index == target) return fault;
                return std::nullopt;
            });
            SCOPED_TRACE(testing::Message()
                         << "fault at call " << target << " (" << opName(call.op) << " "
                         << call.path << ", error " << describe(fault.error)
                         << (fault.shortTransfer ? ", short" : "") << "): " << first.status);
            EXPECT_EQ(checkScratchTree(tree.path(), false), std::vector<std::string>{});
            const bool temporaryCleanup =
                call.op == Op::Remove && call.path.find(".merging") != std::string::npos;
            // A file that will not open for reading and writing is opened for reading
            // alone, for its recognition; only a SAC file fails the run for it, later.
            const bool readWriteOpen = call.op == Op::Open && call.mode == OpenMode::ReadWrite;
            // Looking for a journal or a half-written one finds none: that fault changes
            // nothing.
            const bool noJournal = fault.error == std::errc::no_such_file_or_directory &&
                                   call.path.find(".sacmerge-journal") != std::string::npos;
            // Closing a folder's handle gives up its lock, and may fail unseen.
            const bool folderRelease = call.op == Op::Close && folders.count(call.path);
            if (first.completed &&
                (temporaryCleanup || readWriteOpen || noJournal || folderRelease)) {
                // Removing a staged trace that is not needed, or giving up a folder's lock,
                // may fail unseen.
            } else if (first.completed) {
                // Only the recognition test traps a fault and goes on: it logs it, or takes a
                // file that seems to end early for no SAC file.
                ++trapped;
                EXPECT_EQ(countLinesStartingWith(first.log, "Jundal"), 0);
                EXPECT_TRUE(countLinesStartingWith(first.log, "ztestSACorNot ") == 1 ||
                            (call.op == Op::Read && fault.shortTransfer))
                    << first.log;
            } else {
                ++failedRuns;
                EXPECT_FALSE(first.status.empty());
                EXPECT_EQ(countLinesStartingWith(first.log, "Jundal"), 1) << first.log;
                EXPECT_NE(first.log.find("Jundal" + first.status + " -> "), std::string::npos)
                    << first.log;
            }
            Outcome second = runOnce(tree.path(), nullptr);
            EXPECT_TRUE(second.completed) << second.status;
            EXPECT_EQ(checkScratchTree(tree.path(), false), std::vector<std::string>{});
            if (!first.completed) {
                auto got = snapshotTree(tree.path());
                EXPECT_EQ(got.size(), expected.size());
                for (const auto& [name, bytes] : expected) {
                    auto it = got.find(name);
                    EXPECT_TRUE(it != got.end() && it->second == bytes) << name << " differs";
                }
            }
        }
    }
    std::cout << "fault points tried: " << tried << " (" << calls.size() << " operations; "
              << failedRuns << " runs ended through the failure path, " << trapped
              << " trapped by the recognition test)" << std::endl;
    RecordProperty("fault_points", tried);
}

}  // namespace
