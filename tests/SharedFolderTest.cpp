// Merge runs in folders that other users can write: whatever another user puts in the folder
// before the run, or changes while it goes on, the run changes, creates, deletes and reads
// nothing outside the folders it has locked, never waits on what it finds, and moves no
// data from one owner's file into another's. Where the tests run as root (as CI does), the
// other user is a child process switched to nobody; every attack also runs through the file
// seam as the tests' own user, the races made certain by acting at a chosen call.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "merge/FolderCommit.h"
#include "os/Paths.h"
#include "sac/StagedTrace.h"
#include "testing/FaultyFileSystem.h"
#include "testing/MemoryFileSystem.h"

namespace {

constexpr std::uint32_t kNobody = 65534, kNogroup = 65534, kDaemon = 1;

// A merge run over folders of an in-memory store, through a layer on it where given; the
// status line, empty when it completed.
struct MemoryRun {
    bool completed;
    std::string status;
};
MemoryRun runInMemory(MemoryFileSystem& store, const std::vector<std::string>& folders,
                      FileSystem* through = nullptr) {
    FixedClock clock({2026, 12, 22, 10, 30, 15});
    PatternRegionalSettings regional("yyyy.MM.dd", "HH:mm:ss");
    store.addFolder("/program");
    FileSystem& fs = through ? *through : store;
    MergeServices services{fs, clock, {"/program", &fs, &clock, &regional}};
    MemoryForm form(fs);
    for (const std::string& folder : folders) form.List3.addItem(folder);
    MergeControls controls = form.controls();
    const bool completed = JundalZ(controls, services);
    return {completed, form.Label1.caption()};
}

std::vector<unsigned char> segmentBytes(const SegmentSpec& spec) {
    ScratchFolder scratch;
    writeSegment(scratch / "s.sac", spec);
    return fileBytes(scratch / "s.sac");
}

// Case 1 through the seam: a journal owned by another user is not taken.
TEST(SharedFolderTest, JournalOfAnotherUserIsNotTakenThroughTheSeam) {
    MemoryFileSystem fs;
    fs.addFolder("/shared");
    fs.addFile("/shared/a.sac", segmentBytes(rampSegment("PLT", 5, 0, 0)));
    fs.addFile("/shared/b.sac", segmentBytes(rampSegment("PLT", 5, 5, 5)));
    const std::string text = "sacmerge journal 2\nremove\tb.sac\nend\n";
    fs.addFile("/shared/.sacmerge-journal", {text.begin(), text.end()}, 0644);
    fs.setOwnerOf("/shared/.sacmerge-journal", kNobody, kNogroup);
    const auto before = fs.files();
    const MemoryRun run = runInMemory(fs, {"/shared"});
    EXPECT_FALSE(run.completed);
    EXPECT_NE(run.status.find("owned by user 65534, was not written by user 0"), std::string::npos)
        << run.status;
    auto after = fs.files();
    after.erase("/program/Zerror.txt");
    EXPECT_TRUE(after == before);
}

// Case 7 through the seam: the owners as the in-memory store keeps them.
TEST(SharedFolderTest, SegmentsOfDifferentOwnersStayApartThroughTheSeam) {
    MemoryFileSystem fs;
    fs.addFolder("/shared");
    fs.addFile("/shared/n.sac", segmentBytes(rampSegment("OWN", 5, 0, 0)), 0644);
    fs.setOwnerOf("/shared/n.sac", kNobody, kNogroup);
    fs.addFile("/shared/d.sac", segmentBytes(rampSegment("OWN", 5, 5, 5)), 0600);
    fs.setOwnerOf("/shared/d.sac", kDaemon, kDaemon);
    const auto before = fs.files();
    EXPECT_TRUE(runInMemory(fs, {"/shared"}).completed);
    EXPECT_EQ(fs.contents("/shared/n.sac"), before.at("/shared/n.sac"));
    EXPECT_EQ(fs.contents("/shared/d.sac"), before.at("/shared/d.sac"));
}

// Where the system keeps access lists (Windows), as the in-memory store keeps them as
// numbers: segments with other lists stay apart; with one list they join, and the merged
// trace, staged with the list of a new file, is given the base's. Where that list cannot be
// given, or the system gives the trace another, the run ends naming the base before
// anything is replaced, and nothing is lost.
TEST(SharedFolderTest, AccessListsThroughTheSeam) {
    // A layer that says it gave the list and gives none, as a system that works out a list
    // of its own would.
    struct GivesNoList final : ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        IoResult intercept(Call& call) override {
            return call.op == Op::SetAccessList ? IoResult::done() : forward(call);
        }
    };
    struct Case {
        const char* label;
        std::uint32_t baseList, candidateList;
        std::function<std::unique_ptr<FileSystem>(MemoryFileSystem&)> layer;
        bool joined;
        std::string says;  // the status line of a run that fails
    };
    const std::string refused = "cannot keep the access list of /shared" +
                                std::string(1, kPathSeparator) + "a.sac for its merged trace: ";
    const Case cases[] = {
        {"other lists", 5, 6, nullptr, false, ""},
        {"one list", 5, 5, nullptr, true, ""},
        {"a list that cannot be given", 5, 5,
         [](MemoryFileSystem& store) {
             auto faulty = std::make_unique<FaultyFileSystem>(store);
             faulty->rule = [](const Call& call) -> std::optional<Fault> {
                 if (call.op == Op::SetAccessList) return Fault{std::errc::operation_not_permitted};
                 return std::nullopt;
             };
             return std::unique_ptr<FileSystem>(std::move(faulty));
         },
         false, refused + "Operation not permitted"},
        {"a system that gives another list", 5, 5,
         [](MemoryFileSystem& store) {
             return std::unique_ptr<FileSystem>(std::make_unique<GivesNoList>(store));
         },
         false, refused + "the system gave it another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryFileSystem store;
        store.accessListOfNewFiles = 9;
        store.addFolder("/shared");
        store.addFile("/shared/a.sac", segmentBytes(rampSegment("ACL", 5, 0, 0)));
        store.addFile("/shared/b.sac", segmentBytes(rampSegment("ACL", 5, 5, 5)));
        store.setAccessListOf("/shared/a.sac", c.baseList);
        store.setAccessListOf("/shared/b.sac", c.candidateList);
        const auto before = store.files();
        const std::unique_ptr<FileSystem> layer = c.layer ? c.layer(store) : nullptr;
        const MemoryRun run = runInMemory(store, {"/shared"}, layer.get());
        EXPECT_EQ(run.completed, c.says.empty()) << run.status;
        if (!c.says.empty()) {
            EXPECT_EQ(run.status, c.says);
        }
        auto after = store.files();
        after.erase("/program/Zerror.txt");
        if (!c.joined) {
            EXPECT_TRUE(after == before) << "a file changed, or one was left behind";
            continue;
        }
        EXPECT_EQ(after.size(), 1u);
        EXPECT_EQ(after.count("/shared/a.sac"), 1u);
        const IoResult merged = store.open("/shared/a.sac", OpenMode::Read);
        ASSERT_TRUE(merged.ok());
        FileStatus status;
        ASSERT_TRUE(store.status(merged.value, status).ok());
        EXPECT_EQ(status.accessList, c.baseList);
        EXPECT_EQ(status.size, 632u + 10 * 4);
        store.close(merged.value);
    }
}

#ifndef _WIN32

namespace stdfs = std::filesystem;
using Files = std::map<std::string, std::vector<unsigned char>>;

#define REQUIRE_ROOT()                                                                         \
    do {                                                                                       \
        if (::geteuid() != 0)                                                                  \
            GTEST_SKIP() << "acting as another user needs root; the same attack runs through " \
                            "the file seam in the test beside this one";                       \
    } while (0)

// Runs act in a child process that is the user nobody of the group nogroup, as another user
// of a shared folder; true when act did all it should.
bool asNobody(const std::function<bool()>& act) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a file is: its bytes, owner, group and mode; a link is its text.
struct State {
    std::vector<unsigned char> bytes;
    uid_t owner = 0;
    gid_t group = 0;
    unsigned mode = 0;
    bool operator==(const State&) const = default;
};

State stateOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    State state{{}, st.st_uid, st.st_gid, st.st_mode & 07777};
    if (S_ISLNK(st.st_mode)) {
        const std::string text = stdfs::read_symlink(path).string();
        state.bytes.assign(text.begin(), text.end());
    } else if (S_ISREG(st.st_mode)) {
        state.bytes = fileBytes(path);
    }
    return state;
}

// Every entry under root, links and hidden files too, as it is.
std::map<std::string, State> treeState(const std::string& root) {
    std::map<std::string, State> states;
    for (const auto& entry : stdfs::recursive_directory_iterator(root))
        states[entry.path().string()] = stateOf(entry.path().string());
    return states;
}

void give(const std::string& path, uid_t owner, gid_t group, unsigned mode) {
    ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
    if (!stdfs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// A scratch folder others may pass through, with a folder only root may enter holding a
// file nobody else may read, and a folder only daemon may enter holding daemon's private
// segment.
struct Machine {
    ScratchFolder scratch;
    std::string rootOnly, precious, daemonOnly, secret;
    Machine() {
        ::chmod(scratch.path().c_str(), 0755);
        rootOnly = scratch.mkdir("root-only");
        ::chmod(rootOnly.c_str(), 0700);
        precious = rootOnly + "/precious";
        std::ofstream(precious) << "precious, root's alone\n";
        ::chmod(precious.c_str(), 0600);
        daemonOnly = scratch.mkdir("daemon-only");
        secret = daemonOnly + "/secret.sac";
        writeSegment(secret, rampSegment("OWN", 5, 100, 5));
        give(secret, kDaemon, kDaemon, 0600);
        give(daemonOnly, kDaemon, kDaemon, 0700);
    }
    // A folder of the given mode and group that other users write to.
    std::string shared(const std::string& name, unsigned mode, gid_t group = 0) {
        const std::string folder = scratch.mkdir(name);
        give(folder, 0, group, mode);
        return folder;
    }
};

void writeOwned(const std::string& path, const SegmentSpec& spec, uid_t owner, gid_t group,
                unsigned mode) {
    writeSegment(path, spec);
    give(path, owner, group, mode);
}

// Case 1: a journal another user planted is never carried out, whatever it names, in its
// old form with paths or in a well-formed one: the folder fails naming the journal and its
// owner, and nothing changes in it or anywhere else.
TEST(SharedFolderTest, PlantedJournalIsNeverCarriedOut) {
    REQUIRE_ROOT();
    Machine m;
    const std::string shared = m.shared("shared", 01777);
    writeSegment(shared + "/a.sac", rampSegment("PLT", 5, 0, 0));
    writeSegment(shared + "/b.sac", rampSegment("PLT", 5, 5, 5));
    const std::string journal = shared + "/.sacmerge-journal";
    const std::string evil = shared + "/evil", loot = shared + "/loot";
    const std::string journals[] = {
        "sacmerge journal 1\nremove\t" + m.precious + "\nend\n",
        "sacmerge journal 1\nreplace\t" + evil + "\t" + m.precious + "\t17\nend\n",
        "sacmerge journal 1\nreplace\t" + m.precious + "\t" + loot + "\t0\nend\n",
        "sacmerge journal 2\nremove\tb.sac\nend\n",
    };
    for (const std::string& text : journals) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(asNobody([&] {
            std::ofstream(evil) << "the attacker's 17 b";
            std::ofstream(journal) << text;
            return ::chmod(evil.c_str(), 0666) == 0;
        }));
        const auto before = treeState(m.scratch.path());
        MergeHarness h;
        EXPECT_FALSE(h.run({shared}));
        EXPECT_NE(h.form.Label1.caption().find("its journal " + journal +
                                               ", owned by user 65534, was not written by user "
                                               "0, who runs this merge"),
                  std::string::npos)
            << h.form.Label1.caption();
        EXPECT_TRUE(treeState(m.scratch.path()) == before) << "the planted journal changed a file";
        stdfs::remove(journal);
    }
}

// Cases 2, 3, 4 and a folder in the way, through the seam: whatever another user puts at
// the very name a staged trace or the journal is about to be created under (a link to a file
// elsewhere, a folder, a FIFO, a file it holds open) is left as it is and passed over; the
// merge completes under another name, and nothing reaches the link's target or the held
// file.
TEST(SharedFolderTest, NamesPutInTheWayOfStagingAreNeverUsed) {
    struct Case {
        const char* label;
        bool journal;  // in the way of the journal being written, else of a staged trace
        std::function<void(const std::string& at, const std::string& outside)> put;
        std::function<bool(const std::string& at)> leftAsItWas;
    };
    int held = -1;
    const Case cases[] = {
        {"a link to a file elsewhere", false,
         [](const std::string& at, const std::string& outside) {
             stdfs::create_symlink(outside, at);
         },
         [](const std::string& at) { return stdfs::is_symlink(at); }},
        {"a folder", false,
         [](const std::string& at, const std::string&) { stdfs::create_directory(at); },
         [](const std::string& at) { return stdfs::is_directory(at) && stdfs::is_empty(at); }},
        {"a FIFO", false,
         [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0666); },
         [](const std::string& at) { return stdfs::is_fifo(at); }},
        {"a file held open", false,
         [&](const std::string& at, const std::string&) {
             held = ::open(at.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
         },
         [&](const std::string& at) {
             struct stat st {};
             return held >= 0 && ::fstat(held, &st) == 0 && st.st_size == 0 &&
                    stdfs::file_size(at) == 0;
         }},
        {"a link in the place of the journal", true,
         [](const std::string& at, const std::string& outside) {
             stdfs::create_symlink(outside, at);
         },
         [](const std::string& at) { return stdfs::is_symlink(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir, elsewhere;
        const std::string outside = elsewhere / "profile";
        std::ofstream(outside) << "export PATH=/usr/bin\n";
        writeSegment(dir / "a.sac", rampSegment("WAY", 5, 0, 0));
        writeSegment(dir / "b.sac", rampSegment("WAY", 5, 5, 5));
        const auto outsideBefore = fileBytes(outside);
        MergeHarness h;
        std::string taken;
        h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
            const bool aimed =
                c.journal ? call.name.rfind(".sacmerge-journal.", 0) == 0 : isStagedName(call.name);
            if (taken.empty() && call.op == Op::Open && call.mode == OpenMode::CreateNew && aimed) {
                taken = call.path;
                c.put(taken, outside);
            }
            return std::nullopt;
        };
        EXPECT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
        ASSERT_FALSE(taken.empty());
        EXPECT_TRUE(c.leftAsItWas(taken));
        EXPECT_EQ(fileBytes(outside), outsideBefore);
        EXPECT_EQ(readSegment(dir / "a.sac").samples, rampSegment("", 10, 0).samples);
        EXPECT_FALSE(pathExists(dir / "b.sac"));
        if (held >= 0) ::close(held), held = -1;
    }
}

// Cases 2, 3 and 4 as another user does them, in a folder all may write to, over daemon's
// private segments: links at the names the old engine staged under and wrote its journal
// as, and a file under the staged name that the other user holds open, are never written
// to or through; the merged file is daemon's alone.
TEST(SharedFolderTest, WhatAnotherUserPreparedIsNeverUsed) {
    REQUIRE_ROOT();
    Machine m;
    const std::string shared = m.shared("shared", 01777);
    writeOwned(shared + "/a.sac", rampSegment("PRP", 5, 0, 0), kDaemon, kDaemon, 0600);
    writeOwned(shared + "/b.sac", rampSegment("PRP", 5, 5, 5), kDaemon, kDaemon, 0600);
    {
        SCOPED_TRACE("links");
        ASSERT_TRUE(asNobody([&] {
            stdfs::create_symlink(m.precious, shared + "/.a.sac.merging");
            stdfs::create_symlink(m.precious, shared + "/.sacmerge-journal.writing");
            return true;
        }));
        const State precious = stateOf(m.precious);
        MergeHarness h;
        EXPECT_TRUE(h.run({shared})) << h.form.Label1.caption();
        EXPECT_TRUE(stateOf(m.precious) == precious);
        EXPECT_EQ(readSegment(shared + "/a.sac").samples.size(), 10u);
        const State merged = stateOf(shared + "/a.sac");
        EXPECT_EQ(merged.owner, kDaemon);
        EXPECT_EQ(merged.mode, 0600u);
        EXPECT_TRUE(stdfs::is_symlink(shared + "/.a.sac.merging"));
    }
    {
        SCOPED_TRACE("a staged name held open");
        writeOwned(shared + "/c.sac", rampSegment("PRP", 5, 10, 10), kDaemon, kDaemon, 0600);
        stdfs::remove(shared + "/.a.sac.merging");
        int ready[2], go[2], seen[2];
        ASSERT_EQ(::pipe(ready) | ::pipe(go) | ::pipe(seen), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(2);
            const int fd = ::open((shared + "/.a.sac.merging").c_str(), O_RDWR | O_CREAT, 0666);
            char byte = 'r';
            if (fd < 0 || ::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
                ::_exit(3);
            struct stat st {};
            ::fstat(fd, &st);
            const long long size = st.st_size;
            if (::pwrite(fd, "XXXX", 4, 0) != 4) ::_exit(4);
            ::_exit(::write(seen[1], &size, sizeof size) == sizeof size ? 0 : 5);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        MergeHarness h;
        EXPECT_TRUE(h.run({shared})) << h.form.Label1.caption();
        const auto merged = fileBytes(shared + "/a.sac");
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        long long seenBytes = -1;
        ASSERT_EQ(::read(seen[0], &seenBytes, sizeof seenBytes), ssize_t(sizeof seenBytes));
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], go[0], go[1], seen[0], seen[1]}) ::close(fd);
        EXPECT_EQ(seenBytes, 0) << "the other user's file received merged samples";
        EXPECT_EQ(fileBytes(shared + "/a.sac"), merged) << "its write reached the merged file";
        EXPECT_EQ(readSegment(shared + "/a.sac").samples.size(), 15u);
    }
}

// Case 5: a file or folder another user swaps during the run, at the worst moment, is never
// followed: a base that becomes a link or another file when its samples are read stops the
// run before anything of it is replaced; one that becomes a link just before the merged
// trace replaces it loses the link, not the file it names; a sub-folder that becomes a link
// while the run deletes there loses nothing in the folder it now names. Once as the tests'
// own user through the seam, once as nobody in a group-writable folder.
class SwapTest : public ::testing::TestWithParam<bool> {};

TEST_P(SwapTest, FilesSwappedDuringTheRunAreNotFollowed) {
    const bool byNobody = GetParam();
    if (byNobody) REQUIRE_ROOT();
    struct Case {
        const char* label;
        std::function<bool(const Call&, const std::string& shared)> at;
        const char* swapped;  // the name in the shared folder that is swapped
        bool toLink;          // for a link to the victim, else for a copy of the file
        const char* fails;    // the status, after the folder's path; nullptr: it completes
    };
    auto readOf = [](const std::string& name) {
        return [name](const Call& call, const std::string& shared) {
            return call.op == Op::Open && call.mode == OpenMode::Read && call.throughFolder() &&
                   call.path == shared + "/" + name;
        };
    };
    const Case cases[] = {
        {"a base that becomes a link when its samples are read", readOf("a.sac"), "a.sac", true,
         "/a.sac for reading: it is a symbolic link"},
        {"a base that becomes another file when its samples are read", readOf("a.sac"), "a.sac",
         false, "/a.sac: it is not the file the merge was planned on"},
        {"a base that becomes a link just before it is replaced",
         [](const Call& call, const std::string& shared) {
             return call.op == Op::Replace && call.path == shared + "/a.sac";
         },
         "a.sac", true, nullptr},
        {"a sub-folder that becomes a link while the run deletes there",
         [](const Call& call, const std::string& shared) {
             return call.op == Op::Remove && call.path == shared + "/sub/s2.sac";
         },
         "sub", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<Machine> machine;
        ScratchFolder own;
        std::string shared, victim;
        if (byNobody) {
            machine.emplace();
            shared = machine->shared("shared", 02775, kNogroup);
            victim = machine->daemonOnly;
        } else {
            shared = own.mkdir("shared");
            victim = own.mkdir("victim");
        }
        const std::string sub = shared + "/sub";
        stdfs::create_directory(sub);
        if (byNobody) give(sub, 0, kNogroup, 02775);
        writeSegment(shared + "/a.sac", rampSegment("SWP", 5, 0, 0));
        writeSegment(shared + "/b.sac", rampSegment("SWP", 5, 5, 5));
        writeSegment(sub + "/s1.sac", rampSegment("SUB", 5, 0, 0));
        writeSegment(sub + "/s2.sac", rampSegment("SUB", 5, 5, 5));
        // The folder a link leads to holds files of the same names.
        const std::string target = std::string(c.swapped) == "sub" ? victim : victim + "/s2.sac";
        if (!byNobody) {
            writeSegment(victim + "/s2.sac", rampSegment("VIC", 5, 0, 0));
            writeSegment(victim + "/a.sac", rampSegment("VIC", 5, 0, 0));
        } else {
            writeOwned(victim + "/s2.sac", rampSegment("VIC", 5, 0, 0), kDaemon, kDaemon, 0600);
        }
        const auto victimBefore = treeState(victim);
        const std::string swapped = shared + "/" + c.swapped, moved = swapped + "-moved";
        auto swap = [&] {
            std::error_code ec;
            stdfs::rename(swapped, moved, ec);
            if (ec) return false;
            if (c.toLink)
                stdfs::create_symlink(target, swapped, ec);
            else
                stdfs::copy_file(moved, swapped, ec);
            return !ec;
        };
        MergeHarness h;
        bool done = false;
        h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (!done && c.at(call, shared)) {
                done = true;
                EXPECT_TRUE(byNobody ? asNobody(swap) : swap());
            }
            return std::nullopt;
        };
        const bool completed = h.run({shared, sub});
        EXPECT_TRUE(done) << "the moment to swap never came";
        EXPECT_TRUE(treeState(victim) == victimBefore) << "a file the link leads to changed";
        if (c.fails) {
            EXPECT_FALSE(completed);
            EXPECT_EQ(h.form.Label1.caption(),
                      "cannot " + std::string(c.toLink ? "open " : "merge ") + shared + c.fails +
                          (c.toLink ? "" : "; another has taken its place"));
            EXPECT_TRUE(pathExists(shared + "/b.sac")) << "a segment went";
            EXPECT_EQ(readSegment(moved).samples.size(), 5u);
        } else {
            EXPECT_TRUE(completed) << h.form.Label1.caption();
        }
        if (std::string(c.swapped) == "sub") {
            EXPECT_EQ(readSegment(moved + "/s1.sac").samples.size(), 10u);
            EXPECT_FALSE(pathExists(moved + "/s2.sac"));
        }
        if (!c.fails && std::string(c.swapped) == "a.sac") {
            EXPECT_EQ(readSegment(shared + "/a.sac").samples.size(), 10u);
            EXPECT_FALSE(stdfs::is_symlink(shared + "/a.sac"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Swappers, SwapTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "ByNobody" : "ThroughTheSeam";
});

// Case 6: links another user makes to daemon's private file, as a segment after the other
// user's own, and as a first segment before it, and to daemon's private folder as a
// sub-folder: daemon's file and folder stay as they were, no sample of daemon's reaches the
// other user's files, and the linked folder is no work folder.
TEST(SharedFolderTest, LinksCarryNoDataBetweenUsers) {
    REQUIRE_ROOT();
    Machine m;
    const std::string shared = m.shared("shared", 01777);
    const std::string later = m.daemonOnly + "/later.sac";
    writeOwned(later, rampSegment("OWN", 5, 200, 10000), kDaemon, kDaemon, 0600);
    ASSERT_TRUE(asNobody([&] {
        writeSegment(shared + "/n1.sac", rampSegment("OWN", 5, 0, 0));
        stdfs::create_symlink(m.secret, shared + "/n2.sac");  // after n1
        stdfs::create_symlink(later, shared + "/m0.sac");     // before m1
        writeSegment(shared + "/m1.sac", rampSegment("OWN", 5, 10, 10005));
        stdfs::create_symlink(m.daemonOnly, shared + "/private");
        return true;
    }));
    const auto before = treeState(m.scratch.path());
    MergeHarness h;
    std::vector<std::string> folders{shared};
    for (const std::string& sub : listSubFolders(systemFileSystem(), shared))
        folders.push_back(joinPath(shared, sub));
    ASSERT_EQ(folders.size(), 2u) << "the listing of sub-folders still shows the link";
    EXPECT_TRUE(h.run(folders)) << h.form.Label1.caption();
    EXPECT_TRUE(treeState(m.scratch.path()) == before) << "a file changed";
    EXPECT_EQ(h.log(), (std::vector<std::string>{"Processing: " + shared, "DONE..."}));
}

// Case 6 through the seam: a sub-folder that is a symbolic link is passed over, and the
// folder it leads to is left as it is.
TEST(SharedFolderTest, LinkedSubFolderIsNoWorkFolder) {
    ScratchFolder dir, elsewhere;
    writeSegment(elsewhere / "a.sac", rampSegment("LNK", 5, 0, 0));
    writeSegment(elsewhere / "b.sac", rampSegment("LNK", 5, 5, 5));
    stdfs::create_symlink(elsewhere.path(), dir / "linked");
    const Files before = snapshotTree(elsewhere.path());
    MergeHarness h;
    EXPECT_TRUE(h.run({dir.path(), dir / "linked"})) << h.form.Label1.caption();
    EXPECT_EQ(h.log(), (std::vector<std::string>{"Processing: " + dir.path(), "DONE..."}));
    EXPECT_TRUE(snapshotTree(elsewhere.path()) == before);
}

// Case 7: in a folder all may write to, daemon's private segment after another user's is
// not appended to it, and daemon's file stays, though a merge would delete it.
TEST(SharedFolderTest, SegmentsOfDifferentOwnersStayApart) {
    REQUIRE_ROOT();
    Machine m;
    const std::string shared = m.shared("shared", 01777);
    ASSERT_TRUE(asNobody([&] {
        writeSegment(shared + "/n.sac", rampSegment("OWN", 5, 0, 0));
        return ::chmod((shared + "/n.sac").c_str(), 0644) == 0;
    }));
    writeOwned(shared + "/d.sac", rampSegment("OWN", 5, 5, 5), kDaemon, kDaemon, 0600);
    const auto before = treeState(shared);
    MergeHarness h;
    EXPECT_TRUE(h.run({shared})) << h.form.Label1.caption();
    EXPECT_TRUE(treeState(shared) == before) << "segments of two owners were joined";
}

// Case 8: a first segment that links into another folder, where a run of its own merges the
// file it names: two runs side by side, one per folder, lose no segment; the link stays.
TEST(SharedFolderTest, LinkedBaseInTwoFoldersLosesNothing) {
    const ScratchDriver driver;
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ScratchFolder dir;
        const std::string f1 = dir.mkdir("F1"), f2 = dir.mkdir("F2");
        writeSegment(f2 + "/X.sac", rampSegment("LNK", 5, 0, 0));
        writeSegment(f2 + "/Y.sac", rampSegment("LNK", 5, 5, 5));
        writeSegment(f1 + "/B.sac", rampSegment("LNK", 5, 5, 5));
        stdfs::create_symlink(f2 + "/X.sac", f1 + "/A.sac");
        const auto b = fileBytes(f1 + "/B.sac");
        ChildProcess first({driver.path(), f1}, Output::Together);
        ChildProcess second({driver.path(), f2}, Output::Together);
        EXPECT_EQ(first.wait().exitStatus, 0);
        EXPECT_EQ(second.wait().exitStatus, 0);
        EXPECT_EQ(fileBytes(f1 + "/B.sac"), b) << "F1's segment was lost";
        EXPECT_TRUE(stdfs::is_symlink(f1 + "/A.sac"));
        EXPECT_EQ(readSegment(f2 + "/X.sac").samples, rampSegment("", 10, 0).samples);
        EXPECT_EQ(fileNames(f2), std::vector<std::string>{"X.sac"});
    }
}

// Case 11: a file of the listing that becomes a FIFO, or a link to a device, before the run
// opens it is opened without waiting and never read: the FIFO is no SAC file and its
// failure is logged, the link is left as it is, and the run completes.
TEST(SharedFolderTest, DiscoveryNeverWaitsOnWhatTakesAFilesPlace) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to a device");
        ScratchFolder dir;
        writeSegment(dir / "a.sac", rampSegment("FIF", 5, 0, 0));
        writeSegment(dir / "b.sac", rampSegment("FIF", 5, 5, 5));
        MergeHarness h;
        bool done = false;
        h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (!done && call.op == Op::Open && call.path == dir / "b.sac") {
                done = true;
                stdfs::remove(call.path);
                if (fifo)
                    ::mkfifo(call.path.c_str(), 0644);
                else
                    stdfs::create_symlink("/dev/zero", call.path);
            }
            return std::nullopt;
        };
        EXPECT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
        EXPECT_TRUE(done);
        EXPECT_EQ(readSegment(dir / "a.sac").samples.size(), 5u);
        EXPECT_EQ(h.errorLog().find("cannot open " + dir / "b.sac" +
                                    " for reading: it is not a regular file") != std::string::npos,
                  fifo)
            << h.errorLog();
        EXPECT_TRUE(fifo ? stdfs::is_fifo(dir / "b.sac") : stdfs::is_symlink(dir / "b.sac"));
    }
}

#else

TEST(SharedFolderTest, AttacksThroughLinksFifosAndOtherUsers) {
    GTEST_SKIP() << "they need symbolic links, FIFOs and users to switch to, which Wine does not "
                    "give; Windows' own reparse points are refused by the same seam calls";
}

#endif

}  // namespace
