// Where a rewrite's new file goes and what it keeps of the file it replaces: a segment that
// is a symbolic link is left as it is, with the file it names; a hard link's other names
// keep the old trace; the owner, group and permission bits stay, and where the owner cannot
// be kept the merge fails before anything of the file changes.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "os/Replacement.h"
#include "testing/FaultyFileSystem.h"

namespace {

namespace stdfs = std::filesystem;

// Another user and group than the one running the tests; no account needs to exist.
constexpr std::uint32_t kOtherUser = 12345, kOtherGroup = 23456;

struct Owner {
    std::uint32_t user, group;
    unsigned mode;
    bool operator==(const Owner&) const = default;
};

Owner ownerOf(const std::string& path) {
#ifdef _WIN32
    return {0, 0, permissionsOf(path)};  // a Windows file's owner is an account, not a number
#else
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
#endif
}

// Symbolic links need a privilege on Windows that few users hold, and Wine makes none.
#define REQUIRE_SYMBOLIC_LINKS()                                                               \
    do {                                                                                       \
        if (!symbolicLinksWork()) GTEST_SKIP() << "this system lets us make no symbolic link"; \
    } while (0)

bool symbolicLinksWork() {
    ScratchFolder probe;
    std::error_code ec;
    stdfs::create_symlink("target", pathFromUtf8(probe / "link"), ec);
    return !ec && stdfs::is_symlink(pathFromUtf8(probe / "link"), ec);
}

std::vector<float> ramp(int n, float first = 0) {
    return rampSegment("", n, first).samples;
}

// Two contiguous segments of one trace to merge: a.sac (0..9) and b.sac (10..19).
struct ReplacementTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;
    std::string work = dir.mkdir("work"), elsewhere = dir.mkdir("elsewhere");
    const SegmentSpec first = rampSegment("REP", 10, 0, 0), second = rampSegment("REP", 10, 10, 10);
};

// A segment that is a symbolic link is never merged, as base or as candidate: the link and
// the file it names stay as they were, and so do the segments around it, wherever the link
// points (the same folder, another one, a chain of links).
TEST_F(ReplacementTest, SymbolicLinkSegmentsAreLeftAsTheyAre) {
    REQUIRE_SYMBOLIC_LINKS();
    const std::string target = elsewhere + "/t.sac", hop = elsewhere + "/hop.sac";
    struct Case {
        const char* label;
        const char* link;  // the name in work that is a link
        std::string text;  // what it holds
        bool viaHop;       // elsewhere/hop.sac is a link to t.sac
    };
    const Case cases[] = {
        {"a base that links to another folder", "a.sac", "../elsewhere/t.sac", false},
        {"a base that links by its absolute path", "a.sac", target, false},
        {"a base that links to a link", "a.sac", "../elsewhere/hop.sac", true},
        {"a candidate that links to another folder", "b.sac", "../elsewhere/t.sac", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& folder : {work, elsewhere})
            stdfs::remove_all(folder), stdfs::create_directories(folder);
        const bool baseIsLink = std::string(c.link) == "a.sac";
        writeSegment(target, baseIsLink ? first : second);
        writeSegment(work + (baseIsLink ? "/b.sac" : "/a.sac"), baseIsLink ? second : first);
        stdfs::create_symlink(c.text, work + "/" + c.link);
        if (c.viaHop) stdfs::create_symlink("t.sac", hop);
        const auto before = snapshotTree(dir.path());

        EXPECT_TRUE(h.run({work})) << h.form.Label1.caption();
        ASSERT_TRUE(stdfs::is_symlink(work + "/" + c.link));
        EXPECT_EQ(stdfs::read_symlink(work + "/" + c.link), c.text);
        EXPECT_TRUE(snapshotTree(dir.path()) == before) << "a file changed";
        EXPECT_EQ(fileNames(work), (std::vector<std::string>{"a.sac", "b.sac"}));
        for (const Call& call : h.fs.calls)
            EXPECT_EQ(call.path.find(elsewhere), std::string::npos)
                << opName(call.op) << " " << call.path << ": the run reached past the link";
    }
}

// A base with a second name (a hard link): the rename splits them, the other name keeps
// the old trace.
TEST_F(ReplacementTest, HardLinkedBaseKeepsTheOldTraceUnderItsOtherName) {
    writeSegment(work + "/a.sac", first);
    writeSegment(work + "/b.sac", second);
    stdfs::create_hard_link(work + "/a.sac", elsewhere + "/a-too.sac");
    const auto before = fileBytes(elsewhere + "/a-too.sac");
    EXPECT_TRUE(h.run({work})) << h.form.Label1.caption();
    EXPECT_EQ(readSegment(work + "/a.sac").samples, ramp(20));
    EXPECT_EQ(fileBytes(elsewhere + "/a-too.sac"), before);
}

// Merging one's own files never asks for a change of owner, so it needs no privilege; the
// permission bits stay.
TEST_F(ReplacementTest, OwnFilesNeedNoChangeOfOwner) {
    writeSegment(work + "/a.sac", first);
    writeSegment(work + "/b.sac", second);
    setPermissionsOf(work + "/a.sac", 0640);
    const Owner before = ownerOf(work + "/a.sac");
    EXPECT_TRUE(h.run({work})) << h.form.Label1.caption();
    EXPECT_EQ(ownerOf(work + "/a.sac"), before);
    for (const Call& call : h.fs.calls) EXPECT_NE(call.op, Op::SetOwner) << call.path;
}

// What others may do with the base stays as it was, as the file seam tells it: its mode bits,
// or on Windows its access list, which the merged trace, made for its owner alone, is given
// before it replaces the base.
TEST_F(ReplacementTest, OthersMayDoWithTheMergedTraceWhatTheyMightWithTheBase) {
    auto statusOf = [](const std::string& path) {
        FileSystem& fs = systemFileSystem();
        const IoResult opened = fs.open(path, OpenMode::Read);
        FileStatus status;
        EXPECT_TRUE(opened.ok() && fs.status(opened.value, status).ok()) << path;
        if (opened.ok()) fs.close(opened.value);
        return status;
    };
    for (const unsigned others : {0044u, 0066u, 0u}) {
        SCOPED_TRACE(others);
        stdfs::remove_all(work);
        stdfs::create_directories(work);
        writeSegment(work + "/a.sac", first);
        writeSegment(work + "/b.sac", second);
        setOthersAccess(work + "/a.sac", others);
        setOthersAccess(work + "/b.sac", others);
        const FileStatus before = statusOf(work + "/a.sac");
        EXPECT_TRUE(h.run({work})) << h.form.Label1.caption();
        EXPECT_EQ(fileNames(work), std::vector<std::string>{"a.sac"});
        const FileStatus after = statusOf(work + "/a.sac");
        EXPECT_EQ(after.permissions & 077, others) << std::oct << after.permissions;
        EXPECT_EQ(after.accessList, before.accessList);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(readSegment(work + "/a.sac").samples, ramp(20));
    }
}

// The owner step on its own: a new file whose owner differs from the original's is given
// the original's; where that is refused, the failure names the original, not the new file.
TEST_F(ReplacementTest, OwnerThatCannotBeGivenIsNamedInTheFailure) {
    FaultyFileSystem fs(systemFileSystem());
    fs.rule = [](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::SetOwner) return Fault{std::errc::operation_not_permitted};
        return std::nullopt;
    };
    Folder folder;
    ASSERT_TRUE(Folder::open(fs, work, folder).ok());
    File replacement;
    FileStatus created;
    ASSERT_TRUE(folder.openFile(".new", OpenMode::CreateNew, replacement, &created).ok());
    FileStatus original = created;
    original.owner += 1;
    original.permissions = 0640;
#ifdef _WIN32
    // An account, in words; the group takes no part there.
    const std::string owner = fs.ownerName(original.owner);
#else
    const std::string owner =
        "user " + std::to_string(original.owner) + ", group " + std::to_string(original.group);
#endif
    try {
        takeOwnerAndPermissions(fs, replacement, original, work + "/a.sac", created);
        ADD_FAILURE() << "the owner was not kept, yet nothing failed";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "cannot keep the owner and group of " + work + "/a.sac (" + owner +
                      ") for its merged trace: Operation not permitted");
    }
}

#ifdef _WIN32
#define REQUIRE_ROOT() \
    GTEST_SKIP() << "files of another user need another account and the right to restore files"
#else
#define REQUIRE_ROOT()                                                                   \
    do {                                                                                 \
        if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root"; \
    } while (0)
#endif

// A run by root over another user's files leaves them that user's, with their group and
// every permission bit, set-group-ID too.
TEST_F(ReplacementTest, RootKeepsAnotherUsersOwnerGroupAndPermissions) {
    REQUIRE_ROOT();
#ifndef _WIN32
    for (const char* name : {"a.sac", "b.sac"}) {
        writeSegment(work + "/" + name, name[0] == 'a' ? first : second);
        ASSERT_EQ(::chown((work + "/" + name).c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chmod((work + "/" + name).c_str(), 02640), 0);
    }
    EXPECT_TRUE(h.run({work})) << h.form.Label1.caption();
    EXPECT_EQ(readSegment(work + "/a.sac").samples, ramp(20));
    EXPECT_EQ(ownerOf(work + "/a.sac"), (Owner{kOtherUser, kOtherGroup, 02640}));
#endif
}

// Another user's segments, writable by all, that a run cannot give back to their owner: the
// run ends naming the base before anything of it is replaced, both segments as they were.
// Once by a refused change of owner injected into the file seam, once by a real
// unprivileged user.
TEST_F(ReplacementTest, OwnerThatCannotBeKeptStopsTheMergeFirst) {
    REQUIRE_ROOT();
#ifndef _WIN32
    const std::string base = work + "/a.sac", candidate = work + "/b.sac";
    const std::string description = "cannot keep the owner and group of " + base + " (user " +
                                    std::to_string(kOtherUser) + ", group " +
                                    std::to_string(kOtherGroup) +
                                    ") for its merged trace: Operation not permitted";
    auto writeSegments = [&] {
        writeSegment(base, first);
        writeSegment(candidate, second);
        for (const std::string& path : {base, candidate}) {
            ::chown(path.c_str(), kOtherUser, kOtherGroup);
            ::chmod(path.c_str(), 0666);
        }
    };
    auto expectUnchanged = [&](const std::vector<unsigned char>& baseBytes,
                               const std::vector<unsigned char>& candidateBytes) {
        EXPECT_EQ(fileBytes(base), baseBytes);
        EXPECT_EQ(fileBytes(candidate), candidateBytes);
        EXPECT_EQ(ownerOf(base), (Owner{kOtherUser, kOtherGroup, 0666}));
        EXPECT_EQ(fileNames(work), (std::vector<std::string>{"a.sac", "b.sac"}));
    };

    {
        SCOPED_TRACE("refused through the file seam");
        writeSegments();
        const auto baseBytes = fileBytes(base), candidateBytes = fileBytes(candidate);
        h.fs.rule = [](const Call& call) -> std::optional<Fault> {
            if (call.op == Op::SetOwner) return Fault{std::errc::operation_not_permitted};
            return std::nullopt;
        };
        EXPECT_FALSE(h.run({work}));
        h.fs.rule = nullptr;
        EXPECT_EQ(h.form.Label1.caption(), description);
        EXPECT_NE(h.errorLog().find("zUpdateHeader" + description), std::string::npos);
        EXPECT_NE(h.errorLog().find("Jundal" + description), std::string::npos);
        expectUnchanged(baseBytes, candidateBytes);
    }
    {
        SCOPED_TRACE("refused to a user without privilege");
        writeSegments();
        const auto baseBytes = fileBytes(base), candidateBytes = fileBytes(candidate);
        // The unprivileged user may pass through the scratch folders and create files in
        // the work folder, as in a folder shared with a group.
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(work.c_str(), 0777);
        ::chmod(h.programFolder.path().c_str(), 0777);
        int caption[2];
        ASSERT_EQ(::pipe(caption), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(2);
            if (::access(work.c_str(), W_OK | X_OK) != 0) ::_exit(4);
            const bool completed = h.run({work});
            const std::string text = h.form.Label1.caption();
            if (::write(caption[1], text.data(), text.size()) < 0) ::_exit(3);
            ::_exit(completed ? 1 : 0);
        }
        ::close(caption[1]);
        std::string shown;
        char buffer[512];
        for (ssize_t n; (n = ::read(caption[0], buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(n));
        ::close(caption[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4)
            GTEST_SKIP() << "an unprivileged user cannot reach the temporary folder " << dir.path();
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run completed: " << shown;
        EXPECT_EQ(shown, description);
        expectUnchanged(baseBytes, candidateBytes);
    }
#endif
}

}  // namespace
