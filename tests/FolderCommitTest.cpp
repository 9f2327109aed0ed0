// The journal of a folder's commit: a folder whose run was cut off completes its own journal
// wherever it has since been moved, renamed or copied, and leaves the original alone; a
// journal that cannot be trusted or is malformed fails the folder, saying why and where,
// with nothing changed in it or anywhere else; staged traces that do not hold what the
// journal records are never put in place, and no segment goes.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ScratchTree.h"
#include "TestSupport.h"
#include "merge/FolderCommit.h"
#include "os/Failure.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/StagedTrace.h"
#include "testing/FaultyFileSystem.h"

namespace {

namespace stdfs = std::filesystem;
using Files = std::map<std::string, std::vector<unsigned char>>;

const std::string kCompleted = "Completed the interrupted merge of an earlier run";

// The files a user sees: hidden ones left out.
Files visibleFiles(const std::string& root) {
    Files files = snapshotTree(root);
    for (auto it = files.begin(); it != files.end();) {
        const std::string name = it->first.substr(it->first.find_last_of('/') + 1);
        it = name[0] == '.' ? files.erase(it) : std::next(it);
    }
    return files;
}

// The folder's files with their bytes; a file too large to read whole by its length alone.
Files folderState(const std::string& folder) {
    Files files;
    for (const auto& entry : stdfs::directory_iterator(pathFromUtf8(folder))) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string path = utf8FromPath(entry.path());
        const std::uintmax_t size = entry.file_size();
        files[path] =
            size > (1u << 20) ? std::vector<unsigned char>(sizeof size, 0) : fileBytes(path);
        if (size > (1u << 20)) std::memcpy(files[path].data(), &size, sizeof size);
    }
    return files;
}

std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : fileNames(folder))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// Merges the scratch tree at root; true when the run completed.
bool merge(const std::string& root, MergeHarness& h) {
    h.form.TxtGapFill.setText(kScratchFill);
    return h.run(scratchTreeFolders(root));
}

// A run over the scratch tree at root that stops at the k-th rename of a staged trace over
// its base, as a run killed there does: its journal and staged traces stay for the next run.
void interruptAtRename(const std::string& root, int k) {
    MergeHarness h;
    int renames = 0;
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Replace && call.path.find(".sacmerge-journal") == std::string::npos &&
            ++renames == k)
            return Fault{std::errc::io_error};
        return std::nullopt;
    };
    ASSERT_FALSE(merge(root, h));
    ASSERT_TRUE(pathExists(joinPath(root, ".sacmerge-journal")));
}

struct FolderCommitTest : ::testing::Test {
    ScratchFolder reference;
    Files expected;  // what an undisturbed run leaves
    void SetUp() override {
        writeScratchTree(reference.path());
        MergeHarness h;
        ASSERT_TRUE(merge(reference.path(), h));
        expected = visibleFiles(reference.path());
    }
};

// A folder cut off at its second rename and then moved, renamed or copied completes its own
// journal where it is now, to exactly the files of an undisturbed run; no call of that run
// reaches the original folder, and a copy's run leaves the original as it was.
TEST_F(FolderCommitTest, MovedRenamedOrCopiedFolderCompletesItsOwnJournal) {
    struct Case {
        const char* label;
        bool copy;
        const char* to;  // the new place, in the scratch folder
    };
    for (const Case& c : {Case{"moved", false, "elsewhere/moved"},
                          Case{"renamed", false, "renamed"}, Case{"copied", true, "copy"}}) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        const std::string original = scratch.mkdir("tree");
        writeScratchTree(original);
        interruptAtRename(original, 2);
        const Files interrupted = snapshotTree(original);
        const std::string now = scratch / c.to;
        stdfs::create_directories(pathFromUtf8(now).parent_path());
        if (c.copy) {
            makeFolder(now);
            copyTree(original, now);
        } else {
            stdfs::rename(pathFromUtf8(original), pathFromUtf8(now));
        }

        MergeHarness h;
        EXPECT_TRUE(merge(now, h)) << h.form.Label1.caption();
        ASSERT_FALSE(h.log().empty());
        EXPECT_EQ(h.log()[1], kCompleted);
        EXPECT_TRUE(visibleFiles(now) == expected) << "files differ from an undisturbed run";
        EXPECT_EQ(checkScratchTree(now, false), std::vector<std::string>{});
        for (const Call& call : h.fs.calls)
            EXPECT_TRUE(call.path.rfind(now, 0) == 0 ||
                        call.path.rfind(h.programFolder.path(), 0) == 0)
                << opName(call.op) << " " << call.path;
        if (c.copy) {
            EXPECT_TRUE(snapshotTree(original) == interrupted) << "the original changed";
        }
    }
}

// A journal the run cannot take fails the folder before anything changes: in it (the
// journal included), and outside it. The description names the journal, says what is
// wrong with it (on which line, for a malformed one) and what to do.
TEST_F(FolderCommitTest, JournalThatCannotBeTakenChangesNothing) {
    ScratchFolder dir, outside;
    const std::string victim = outside / "victim.sac";
    writeSegment(victim, rampSegment("VIC", 5, 0, 0));
    const std::string journal = dir / ".sacmerge-journal";
    const std::string staged = stagedName("a.sac"), digits(16, 'a');
    auto text = [&](const std::string& lines) {
        return [&, lines] {
            std::ofstream(pathFromUtf8(journal), std::ios::binary) << lines;
            setPermissionsOf(journal, 0600);
        };
    };
    struct Case {
        const char* label;
        std::function<void()> plant;
        std::string says;  // what the description says after the journal's path
        bool posixOnly;
    };
    const Case cases[] = {
        {"a path outside the folder to remove",
         text("sacmerge journal 2\nremove\t" + victim + "\nend\n"),
         " is damaged: line 2 names \"" + victim + "\", which is no name of a file in the folder",
         false},
        {"a path outside the folder to replace",
         text("sacmerge journal 2\nreplace\t" + staged + "\t" + victim + "\t636\t" + digits +
              "\nend\n"),
         " is damaged: line 2 names \"" + victim + "\", which is no name of a file in the folder",
         false},
        {"the journal of an earlier version, with paths",
         text("sacmerge journal 1\nremove\t" + victim + "\nend\n"),
         " is damaged: line 1 is \"sacmerge journal 1\", not \"sacmerge journal 2\"", false},
        {"a length that is no number",
         text("sacmerge journal 2\nreplace\t" + staged + "\ta.sac\tmany\t" + digits + "\nend\n"),
         " is damaged: line 2 gives the length \"many\", which is no number of bytes", false},
        {"a hidden file to remove", text("sacmerge journal 2\nremove\t.profile\nend\n"),
         " is damaged: line 2 removes the hidden \".profile\", and a run removes no hidden file",
         false},
        {"a file replaced by what is not its staged trace",
         text("sacmerge journal 2\nreplace\t.b.sac." + digits + ".merging\ta.sac\t636\t" + digits +
              "\nend\n"),
         " is damaged: line 2 replaces \"a.sac\" with \".b.sac." + digits +
             ".merging\", which is not a name the run stages its traces under",
         false},
        {"an unknown line with a control character",
         text("sacmerge journal 2\nremove\tb.sac\n\x1b[2Jrm -rf\nend\n"),
         " is damaged: line 3 holds the unknown line \"\\x1b[2Jrm -rf\"", false},
        {"no end", text("sacmerge journal 2\nremove\tb.sac\n"),
         " is damaged: it does not end with the line \"end\"", false},
        {"writable by others",
         [&] {
             text("sacmerge journal 2\nremove\tb.sac\nend\n")();
             setOthersAccess(journal, 0066);  // on Windows, through its access list
         },
         " may be written by others than its owner (mode 0666)", false},
        {"a folder", [&] { makeFolder(journal); }, " is a folder", false},
        {"a symbolic link", [&] { stdfs::create_symlink(pathFromUtf8(victim), journal); },
         " is a symbolic link", true},
        {"a FIFO",
         [&] {
#ifndef _WIN32
             ::mkfifo(journal.c_str(), 0600);
#endif
         },
         " is not a regular file", true},
        {"a sparse file of 4 GiB",
         [&] {
             std::ofstream(pathFromUtf8(journal)) << "sacmerge journal 2\n";
             setPermissionsOf(journal, 0600);
             stdfs::resize_file(pathFromUtf8(journal), std::uintmax_t(4) << 30);
         },
         " holds 4294967296 bytes, more than any journal of a folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
#ifdef _WIN32
        if (c.posixOnly) continue;  // Windows has neither FIFOs nor links for us
#endif
        std::error_code ec;
        stdfs::remove_all(pathFromUtf8(dir.path()), ec);
        makeFolder(dir.path());
        writeSegment(dir / "a.sac", rampSegment("JNL", 5, 0, 0));
        writeSegment(dir / "b.sac", rampSegment("JNL", 5, 5, 5));
        c.plant();
        const Files before = folderState(dir.path());
        const std::vector<std::string> namesBefore = fileNames(dir.path());
        const auto victimBefore = fileBytes(victim);

        MergeHarness h;
        EXPECT_FALSE(h.run({dir.path()}));
        const std::string caption = h.form.Label1.caption();
        EXPECT_EQ(caption.rfind("cannot complete the interrupted merge in " + dir.path() +
                                    ": its journal " + journal,
                                0),
                  0u)
            << caption;
        EXPECT_NE(caption.find(c.says), std::string::npos) << caption;
        EXPECT_NE(caption.find("nothing was changed"), std::string::npos) << caption;
        EXPECT_TRUE(folderState(dir.path()) == before) << "the folder changed";
        EXPECT_EQ(fileNames(dir.path()), namesBefore);
        EXPECT_EQ(fileBytes(victim), victimBefore);
        EXPECT_NE(h.errorLog().find("Jundal" + caption), std::string::npos);
    }
}

// Staged traces that do not hold what the journal records, however they came to differ,
// are never put in place: no segment is deleted, the staged traces and the journal go,
// the run says so, and the next run merges the folder to the undisturbed result.
TEST_F(FolderCommitTest, StagedTracesAreCheckedBeforeAnyIsPutInPlace) {
    struct Case {
        const char* label;
        std::function<void(const std::string& staged)> damage;
        const char* says;
    };
    const Case cases[] = {
        {"emptied", [](const std::string& staged) { stdfs::resize_file(staged, 0); },
         " holds 0 bytes, not the "},
        {"with other bytes",
         [](const std::string& staged) {
             std::fstream file(pathFromUtf8(staged),
                               std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(640);
             file.put('\x7f');
         },
         " does not hold the bytes its journal records"},
        {"gone, its base not replaced", [](const std::string& staged) { stdfs::remove(staged); },
         " is gone, and "},
        {"readable and writable by others",
         [](const std::string& staged) { setOthersAccess(staged, 0066); },
         " has another owner, group or permissions than "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder tree;
        writeScratchTree(tree.path());
        const Files original = visibleFiles(tree.path());
        interruptAtRename(tree.path(), 1);
        std::string staged;
        for (const std::string& name : hiddenFiles(tree.path()))
            if (isStagedName(name) && staged.empty()) staged = tree / name;
        ASSERT_FALSE(staged.empty());
        c.damage(staged);

        MergeHarness h;
        EXPECT_FALSE(merge(tree.path(), h));
        const std::string caption = h.form.Label1.caption();
        EXPECT_EQ(caption.rfind(
                      "cannot complete the interrupted merge in " + tree.path() + ": " + staged, 0),
                  0u)
            << caption;
        EXPECT_NE(caption.find(c.says), std::string::npos) << caption;
        EXPECT_NE(caption.find("None of its staged traces was put in place and no segment was "
                               "deleted"),
                  std::string::npos)
            << caption;
        EXPECT_TRUE(visibleFiles(tree.path()) == original) << "a segment changed or went";
        EXPECT_EQ(hiddenFiles(tree.path()), std::vector<std::string>{});

        MergeHarness next;
        EXPECT_TRUE(merge(tree.path(), next)) << next.form.Label1.caption();
        EXPECT_TRUE(visibleFiles(tree.path()) == expected);
    }
}

// The run's flushes of staged traces: a flush that fails, on one of the flushing threads or
// in turn where the file system takes calls from one thread only, is reported by wait(),
// naming the file, and every file handed over is closed all the same.
TEST(StagedFlushes, FailedFlushIsReportedAndEveryFileIsClosed) {
    class FailingFlush final : public ForwardingFileSystem {
      public:
        FailingFlush(FileSystem& real, bool concurrent)
            : ForwardingFileSystem(real), concurrent_(concurrent) {}
        bool concurrentCalls() const override { return concurrent_; }
        std::atomic<int> flushes{0}, closes{0};

      protected:
        IoResult intercept(Call& call) override {
            if (call.op == Op::Close) ++closes;
            if (call.op != Op::Flush) return forward(call);
            ++flushes;
            if (call.path.ends_with("f7")) return IoResult::failed(std::errc::io_error);
            return forward(call);
        }

      private:
        const bool concurrent_;
    };
    for (const bool concurrent : {true, false}) {
        SCOPED_TRACE(concurrent ? "on flushing threads" : "in turn");
        ScratchFolder dir;
        FailingFlush fs(systemFileSystem(), concurrent);
        Folder folder;
        ASSERT_TRUE(Folder::open(fs, dir.path(), folder).ok());
        const int before = fs.closes;
        constexpr int kFiles = 100;
        {
            StagedFlushes flushes(fs.concurrentCalls());
            for (int k = 0; k < kFiles; ++k) {
                File file;
                ASSERT_TRUE(
                    folder.openFile("f" + std::to_string(k), OpenMode::CreateNew, file).ok());
                flushes.add(std::move(file), k % 3 == 0);
            }
            try {
                flushes.wait();
                ADD_FAILURE() << "the failed flush was not reported";
            } catch (const Failure& failure) {
                EXPECT_NE(std::string(failure.what()).find(dir / "f7"), std::string::npos)
                    << failure.what();
            }
            EXPECT_LE(fs.closes - before, kFiles);
            EXPECT_NO_THROW(flushes.wait()) << "a failure is reported once";
        }
        EXPECT_EQ(fs.closes - before, kFiles) << "every file handed over is closed";
        if (concurrent) {
            EXPECT_EQ(fs.flushes, kFiles) << "a failure stops no other flush";
        }
    }
}

}  // namespace
