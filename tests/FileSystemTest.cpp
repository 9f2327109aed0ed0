// The file seam over the real system, the same cases on every system: open modes, bytes at
// their offsets (past 4 GiB too), appending, replacing, the read-only flag, listings with
// names in any script, long paths, locks, flushes and links; then the program folder, the
// clock and the user's form of dates and times.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "TestSupport.h"
#include "os/Clock.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/ProgramFolder.h"
#include "os/SystemLocale.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<unsigned char>;

FileSystem& fs = systemFileSystem();

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(pathFromUtf8(path), std::ios::binary) << text;
}

// An open handle that closes itself.
struct Opened {
    explicit Opened(const std::string& path, OpenMode mode) : result(fs.open(path, mode)) {}
    ~Opened() {
        if (result.ok()) fs.close(result.value);
    }
    FileHandle handle() const { return result.value; }
    IoResult result;
};

std::uint64_t sizeOf(FileHandle file) {
    FileStatus status;
    EXPECT_TRUE(fs.status(file, status).ok());
    return status.size;
}

std::set<std::pair<std::string, EntryKind>> listing(const std::string& folder) {
    std::vector<FolderEntry> entries;
    const IoResult r = fs.listFolder(folder, entries);
    EXPECT_TRUE(r.ok()) << describe(r.error);
    std::set<std::pair<std::string, EntryKind>> names;
    for (const FolderEntry& e : entries) names.insert({e.name, e.kind});
    return names;
}

// Each mode opens what it should, leaves or empties what is there, and refuses as the
// system refuses.
TEST(FileSystemOpen, ModesOpenCreateAndRefuseAsTheySay) {
    struct Case {
        const char* label;
        OpenMode mode;
        const char* target;  // "file" (holding "old"), "missing" or "folder"
        std::errc error;     // none: it opens
        const char* holds;   // the file afterwards; nullptr: there is none
    };
    const Case cases[] = {
        {"read a file", OpenMode::Read, "file", {}, "old"},
        {"read a missing file", OpenMode::Read, "missing", std::errc::no_such_file_or_directory,
         nullptr},
        {"read and write a file", OpenMode::ReadWrite, "file", {}, "old"},
        {"read and write a missing file", OpenMode::ReadWrite, "missing",
         std::errc::no_such_file_or_directory, nullptr},
        {"read and write a folder", OpenMode::ReadWrite, "folder", std::errc::is_a_directory,
         nullptr},
        {"create over a file", OpenMode::Create, "file", {}, ""},
        {"create a new file", OpenMode::Create, "missing", {}, ""},
        {"append to a file", OpenMode::Append, "file", {}, "old"},
        {"append to a missing file", OpenMode::Append, "missing", {}, ""},
        {"lock a file", OpenMode::Lock, "file", {}, "old"},
        {"lock a missing file", OpenMode::Lock, "missing", {}, ""},
        {"folder", OpenMode::Folder, "folder", {}, nullptr},
        {"folder that is a file", OpenMode::Folder, "file", std::errc::not_a_directory, "old"},
        {"missing folder", OpenMode::Folder, "missing", std::errc::no_such_file_or_directory,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir;
        const std::string path = dir / "target";
        if (std::string(c.target) == "file") writeFile(path, "old");
        if (std::string(c.target) == "folder") dir.mkdir("target");
        {
            Opened file(path, c.mode);
            EXPECT_EQ(file.result.error, c.error) << describe(file.result.error);
        }
        if (c.holds) {
            EXPECT_EQ(readText(path), c.holds);
        } else if (std::string(c.target) == "missing") {
            EXPECT_FALSE(pathExists(path));
        }
    }
}

// Bytes land at the offset named and come back unchanged: no line ends are translated and
// no end-of-file character is seen, as a text mode would.
TEST(FileSystemIo, BytesGoToTheirOffsetsUnchanged) {
    ScratchFolder dir;
    Opened file(dir / "bytes", OpenMode::Create);
    ASSERT_TRUE(file.result.ok());
    const std::string text("a\nb\r\n\x1a\0z\r", 10);
    ASSERT_EQ(fs.write(file.handle(), text.data(), text.size(), 0).value, 10);
    ASSERT_EQ(fs.write(file.handle(), "T", 1, 14).value, 1);
    EXPECT_EQ(sizeOf(file.handle()), 15u);

    std::string back(15, '?');
    EXPECT_EQ(fs.read(file.handle(), back.data(), back.size(), 0).value, 15);
    EXPECT_EQ(back, text + std::string(4, '\0') + "T");
    EXPECT_EQ(fs.read(file.handle(), back.data(), 8, 12).value, 3) << "a read stops at the end";
    EXPECT_EQ(fs.read(file.handle(), back.data(), 8, 15).value, 0);
    EXPECT_EQ(fs.read(file.handle(), back.data(), 8, 1000).value, 0);
    fs.close(file.handle());
    file.result = IoResult::failed(std::errc::bad_file_descriptor);
    EXPECT_EQ(readText(dir / "bytes"), text + std::string(4, '\0') + "T");
}

// Offsets and sizes past what 32 bits hold, signed and unsigned, reach the file as they
// are. The file is sparse where the file system allows (Linux, Wine).
TEST(FileSystemIo, OffsetsPastTwoAndFourGiB) {
    ScratchFolder dir;
    Opened file(dir / "large", OpenMode::Create);
    ASSERT_TRUE(file.result.ok());
    const std::uint64_t offsets[] = {(1ull << 31) - 4, (1ull << 32) - 4, (1ull << 32) + 8,
                                     (5ull << 30) + 1};
    for (std::uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        const std::string mark = "mark" + std::to_string(offset % 1000);
        ASSERT_EQ(fs.write(file.handle(), mark.data(), mark.size(), offset).value,
                  std::int64_t(mark.size()));
        EXPECT_EQ(sizeOf(file.handle()), offset + mark.size());
        std::string back(mark.size(), '?');
        EXPECT_EQ(fs.read(file.handle(), back.data(), back.size(), offset).value,
                  std::int64_t(mark.size()));
        EXPECT_EQ(back, mark);
        char before = '?';
        EXPECT_EQ(fs.read(file.handle(), &before, 1, offset - 1).value, 1);
        EXPECT_EQ(before, '\0');
    }
    ASSERT_TRUE(fs.truncate(file.handle(), (1ull << 32) + 2).ok());
    EXPECT_EQ(sizeOf(file.handle()), (1ull << 32) + 2);
    ASSERT_TRUE(fs.truncate(file.handle(), 0).ok());
}

// An appending handle writes at the end whatever offset it is given.
TEST(FileSystemIo, AppendWritesAtTheEnd) {
    ScratchFolder dir;
    writeFile(dir / "log", "xy");
    {
        Opened file(dir / "log", OpenMode::Append);
        ASSERT_TRUE(file.result.ok());
        EXPECT_EQ(fs.write(file.handle(), "ab", 2, 0).value, 2);
        EXPECT_EQ(fs.write(file.handle(), "cd", 2, 0).value, 2);
        EXPECT_EQ(sizeOf(file.handle()), 6u);
        ASSERT_TRUE(fs.truncate(file.handle(), 4).ok());
    }
    EXPECT_EQ(readText(dir / "log"), "xyab");
}

// A replace takes the place of a file that is there (the C library's rename of Windows
// would refuse), or of none; the source name is gone after it.
TEST(FileSystemReplace, TakesThePlaceOfTheTarget) {
    ScratchFolder dir;
    writeFile(dir / "new", "new");
    writeFile(dir / "old", "old");
    ASSERT_TRUE(fs.replace(dir / "new", dir / "old").ok());
    EXPECT_EQ(readText(dir / "old"), "new");
    EXPECT_FALSE(pathExists(dir / "new"));

    writeFile(dir / "again", "again");
    ASSERT_TRUE(fs.replace(dir / "again", dir / "fresh").ok());
    EXPECT_EQ(readText(dir / "fresh"), "again");
    EXPECT_EQ(fs.replace(dir / "gone", dir / "fresh").error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(readText(dir / "fresh"), "again");
}

// Taking away every write bit makes the file read-only, and giving one back undoes it;
// where the system keeps only a read-only flag, that flag is what changes.
TEST(FileSystemPermissions, ReadOnlyComesAndGoes) {
    ScratchFolder dir;
    const std::string path = dir / "file";
    writeFile(path, "data");
    {
        Opened file(path, OpenMode::ReadWrite);
        ASSERT_TRUE(file.result.ok());
        ASSERT_TRUE(fs.setPermissions(file.handle(), 0444).ok());
        FileStatus status;
        ASSERT_TRUE(fs.status(file.handle(), status).ok());
#ifdef _WIN32
        // Its other bits tell what its access list lets others do.
        EXPECT_EQ(status.permissions & 0222, 0u) << std::oct << status.permissions;
#else
        EXPECT_EQ(status.permissions, keptPermissions(0444));
#endif
    }
    EXPECT_EQ(permissionsOf(path), keptPermissions(0444));
    if (permissionsBindUs()) {
        Opened refused(path, OpenMode::ReadWrite);
        EXPECT_EQ(refused.result.error, std::errc::permission_denied);
    }
    {
        Opened file(path, OpenMode::Read);
        ASSERT_TRUE(file.result.ok());
        ASSERT_TRUE(fs.setPermissions(file.handle(), 0640).ok());
    }
    EXPECT_EQ(permissionsOf(path), keptPermissions(0640));
    Opened writable(path, OpenMode::ReadWrite);
    EXPECT_TRUE(writable.result.ok()) << describe(writable.result.error);
}

// A listing gives every name as UTF-8, whatever its script, the same name std::filesystem
// finds, with files and folders told apart; a name the seam creates is found by
// std::filesystem under the same UTF-8.
TEST(FileSystemListing, NamesInAnyScriptAndTheirKinds) {
    ScratchFolder dir;
    const std::vector<std::string> files = {"a.sac", "Привет.sac", "観測点.sac", "ümlaut ñ.SAC",
                                            "\xF0\x9F\x8C\x8B.sac"};
    for (const std::string& name : files) writeFile(dir / name, name);
    dir.mkdir("sub");
    dir.mkdir("Папка");
    {
        Opened created(dir / "создан.sac", OpenMode::Create);
        ASSERT_TRUE(created.result.ok());
    }
    EXPECT_TRUE(pathExists(dir / "создан.sac"));

    std::set<std::pair<std::string, EntryKind>> expected = {
        {"sub", EntryKind::Folder}, {"Папка", EntryKind::Folder}, {"создан.sac", EntryKind::File}};
    for (const std::string& name : files) expected.insert({name, EntryKind::File});
    EXPECT_EQ(listing(dir.path()), expected);
    for (const std::string& name : files) EXPECT_EQ(readText(dir / name), name);
}

// A name shown to a person keeps every printable character, UTF-8 and backslashes included,
// and shows each control character and each byte that is not UTF-8 as an escape.
TEST(FileSystemListing, NamesAreShownWithControlCharactersEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b\\c.sac", "a b\\c.sac"},
        {"\xd1\x81\xd0\xb5\xd0\xb9\xd1\x81\xd0\xbc.sac",
         "\xd1\x81\xd0\xb5\xd0\xb9\xd1\x81\xd0\xbc.sac"},
        {"tab\tline\nreturn\r", "tab\\tline\\nreturn\\r"},
        {"\x1b[31mred\x07\x7f", "\\x1b[31mred\\x07\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\xc2\\x9b2J"},  // U+009B, a control sequence introducer
        {"bad \xff\xc3", "bad \\xff\\xc3"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(shownName(name), shown) << shown;
}

#ifdef _WIN32
// Files and folders Windows marks hidden or system are listed as such, and neither the file
// list nor the folder list shows them.
TEST(FileSystemListing, HiddenAndSystemEntriesAreMarkedAndNotShown) {
    ScratchFolder dir;
    writeFile(dir / "shown.sac", "x");
    writeFile(dir / "hidden.sac", "x");
    writeFile(dir / "system.sac", "x");
    dir.mkdir("hidden folder");
    const auto mark = [&](const std::string& name, DWORD attribute) {
        const stdfs::path path = pathFromUtf8(dir / name);
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | attribute));
    };
    mark("hidden.sac", FILE_ATTRIBUTE_HIDDEN);
    mark("system.sac", FILE_ATTRIBUTE_SYSTEM);
    mark("hidden folder", FILE_ATTRIBUTE_HIDDEN);
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(fs.listFolder(dir.path(), entries).ok());
    std::set<std::tuple<std::string, EntryKind, bool>> marked;
    for (const FolderEntry& e : entries) marked.insert({e.name, e.kind, e.hidden});
    EXPECT_EQ(marked, (std::set<std::tuple<std::string, EntryKind, bool>>{
                          {"shown.sac", EntryKind::File, false},
                          {"hidden.sac", EntryKind::File, true},
                          {"system.sac", EntryKind::File, true},
                          {"hidden folder", EntryKind::Folder, true}}));
    EXPECT_EQ(listFolderFiles(fs, dir.path()), std::vector<std::string>{"shown.sac"});
    EXPECT_EQ(listSubFolders(fs, dir.path()), std::vector<std::string>{});
}

// A file another program holds open without sharing it can be neither opened nor replaced
// nor deleted, and says it is busy; it is left as it was.
TEST(FileSystemSharing, FileInUseByAnotherProgram) {
    ScratchFolder dir;
    writeFile(dir / "in use.sac", "theirs");
    writeFile(dir / "new.sac", "mine");
    const stdfs::path held = pathFromUtf8(dir / "in use.sac");
    HANDLE other = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Opened(dir / "in use.sac", OpenMode::ReadWrite).result.error,
              std::errc::device_or_resource_busy);
    EXPECT_FALSE(fs.replace(dir / "new.sac", dir / "in use.sac").ok());
    EXPECT_EQ(fs.remove(dir / "in use.sac").error, std::errc::device_or_resource_busy);
    CloseHandle(other);
    EXPECT_EQ(readText(dir / "in use.sac"), "theirs");
    EXPECT_EQ(readText(dir / "new.sac"), "mine");
}
#endif

// A folder that is not there, or is a file, cannot be listed; an empty one lists nothing.
TEST(FileSystemListing, WhatCannotBeListed) {
    ScratchFolder dir;
    writeFile(dir / "file", "x");
    std::vector<FolderEntry> entries{{"stale", EntryKind::File}};
    EXPECT_EQ(fs.listFolder(dir / "missing", entries).error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.listFolder(dir / "file", entries).error, std::errc::not_a_directory);
    const std::string empty = dir.mkdir("empty");
    EXPECT_TRUE(fs.listFolder(empty, entries).ok());
    EXPECT_TRUE(entries.empty());
}

// A path of a name that is not UTF-8: on Windows, where names are UTF-16, it is refused;
// elsewhere, where names are bytes, it is a name like any other.
TEST(FileSystemPaths, NameThatIsNotUtf8) {
    ScratchFolder dir;
    const std::string path = dir / "bad\xFF.sac";
    Opened file(path, OpenMode::Create);
#ifdef _WIN32
    EXPECT_EQ(file.result.error, std::errc::illegal_byte_sequence);
#else
    EXPECT_TRUE(file.result.ok());
    EXPECT_EQ(listing(dir.path()),
              (std::set<std::pair<std::string, EntryKind>>{{"bad\xFF.sac", EntryKind::File}}));
#endif
}

// Paths longer than Windows' classic 260 characters work for every call, absolute and
// relative, with either separator and with "." and ".." in them; so does a separator
// doubled after a folder, which is how a file at a drive's root is named.
TEST(FileSystemPaths, LongPathsAndDoubledSeparators) {
    ScratchFolder dir;
    std::string deep = dir.path(), relative = ".", last;
    std::vector<std::string> folders;
    for (int level = 0; level < 8; ++level) {
        last = "level-" + std::to_string(level) + std::string(30, 'd');
        deep = joinPath(deep, last);
        relative += "/" + last;
        makeFolder(deep);
        folders.insert(folders.begin(), deep);
    }
    ASSERT_GT(deep.size(), 300u);
    const std::string file = joinPath(deep, "segment.sac");
    {
        Opened created(file, OpenMode::Create);
        ASSERT_TRUE(created.result.ok()) << describe(created.result.error);
        EXPECT_EQ(fs.write(created.handle(), "long", 4, 0).value, 4);
        EXPECT_TRUE(fs.flush(created.handle()).ok());
    }
    const std::string moved = joinPath(deep, "moved.sac");
    EXPECT_TRUE(fs.replace(file, moved).ok());
    EXPECT_EQ(listing(deep),
              (std::set<std::pair<std::string, EntryKind>>{{"moved.sac", EntryKind::File}}));
    EXPECT_TRUE(fs.flushFolder(deep).ok());
    {
        const std::string doubled = deep + kPathSeparator + kPathSeparator + "moved.sac";
        Opened again(doubled, OpenMode::Read);
        ASSERT_TRUE(again.result.ok()) << describe(again.result.error);
        char text[4];
        EXPECT_EQ(fs.read(again.handle(), text, 4, 0).value, 4);
        EXPECT_EQ(std::string(text, 4), "long");
    }
    {
        const stdfs::path working = stdfs::current_path();
        stdfs::current_path(pathFromUtf8(dir.path()));
        Opened fromHere(relative + "/../" + last + "/moved.sac", OpenMode::Read);
        stdfs::current_path(working);
        EXPECT_TRUE(fromHere.result.ok()) << describe(fromHere.result.error);
    }
    EXPECT_TRUE(fs.remove(moved).ok());
    EXPECT_EQ(Opened(moved, OpenMode::Read).result.error, std::errc::no_such_file_or_directory);
    for (const std::string& folder : folders) removeFolder(folder);
}

// One lock on a file at a time, across handles; the locked file's bytes stay readable
// through another handle; the lock ends with its handle.
TEST(FileSystemLock, OneHolderAtATime) {
    ScratchFolder dir;
    const std::string path = dir / "lock";
    Opened first(path, OpenMode::Lock), second(path, OpenMode::Lock);
    ASSERT_TRUE(first.result.ok() && second.result.ok());
    ASSERT_TRUE(fs.lock(first.handle()).ok());
    EXPECT_EQ(fs.write(first.handle(), "held", 4, 0).value, 4);
    EXPECT_EQ(fs.lock(second.handle()).error, std::errc::resource_unavailable_try_again);
    char text[4];
    EXPECT_EQ(fs.read(second.handle(), text, 4, 0).value, 4);
    EXPECT_EQ(std::string(text, 4), "held");
    fs.close(first.handle());
    first.result = IoResult::failed(std::errc::bad_file_descriptor);
    EXPECT_TRUE(fs.lock(second.handle()).ok());
}

// A file and a folder can be flushed; a folder that is not there, or is a file, cannot.
TEST(FileSystemFlush, FilesAndFolders) {
    ScratchFolder dir;
    Opened file(dir / "file", OpenMode::Create);
    ASSERT_TRUE(file.result.ok());
    EXPECT_EQ(fs.write(file.handle(), "x", 1, 0).value, 1);
    EXPECT_TRUE(fs.flush(file.handle()).ok());
    EXPECT_TRUE(fs.flushFolder(dir.path()).ok());
    EXPECT_EQ(fs.flushFolder(dir / "missing").error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.flushFolder(dir / "file").error, std::errc::not_a_directory);
}

// A path that names no link resolves to itself; a link to the file it names.
TEST(FileSystemLinks, ResolveToTheirTarget) {
    ScratchFolder dir;
    writeFile(dir / "target.sac", "x");
    std::string resolved;
    ASSERT_TRUE(fs.resolveLinks(dir / "target.sac", resolved).ok());
    EXPECT_EQ(resolved, dir / "target.sac");
    EXPECT_EQ(fs.resolveLinks(dir / "missing", resolved).error,
              std::errc::no_such_file_or_directory);

#ifdef _WIN32
    // Refused without the privilege or the developer mode, as it is to most users; Wine
    // reports success and makes none.
    CreateSymbolicLinkW(pathFromUtf8(dir / "link.sac").c_str(),
                        pathFromUtf8(dir / "target.sac").c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (!pathExists(dir / "link.sac")) GTEST_SKIP() << "this system lets us make no symbolic link";
#else
    stdfs::create_symlink(dir / "target.sac", dir / "link.sac");
#endif
    ASSERT_TRUE(fs.resolveLinks(dir / "link.sac", resolved).ok());
    EXPECT_TRUE(stdfs::equivalent(pathFromUtf8(resolved), pathFromUtf8(dir / "target.sac")))
        << resolved;
    EXPECT_EQ(listing(dir.path()),
              (std::set<std::pair<std::string, EntryKind>>{{"target.sac", EntryKind::File},
                                                           {"link.sac", EntryKind::File}}));
}

// The program folder is the one that holds the running executable, not the working folder.
TEST(SystemServices, ProgramFolderHoldsTheProgram) {
    ScratchFolder elsewhere;
    const stdfs::path working = stdfs::current_path();
    stdfs::current_path(pathFromUtf8(elsewhere.path()));
    const std::string folder = programFolder();
    stdfs::current_path(working);
#ifdef _WIN32
    const char* program = "FileSystemTest.exe";
#else
    const char* program = "FileSystemTest";
#endif
    EXPECT_TRUE(pathExists(joinPath(folder, program))) << folder;
}

// The system clock reads the local time of day, as the C library gives it.
TEST(SystemServices, ClockGivesTheLocalTime) {
    const auto local = [](std::time_t t) {
        const std::tm tm = *std::localtime(&t);
        return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    };
    const auto same = [](const CivilTime& a, const CivilTime& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second;
    };
    const std::time_t before = std::time(nullptr);
    const CivilTime now = systemClock().now();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(same(now, local(before)) || same(now, local(after)))
        << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":" << now.minute
        << ":" << now.second;
}

// Dates and times as the system renders them for its user: the day, month and year, and
// hours, minutes and seconds, in whatever order and form. Elsewhere than on Windows, the C
// library's locale that the environment names, or the C locale's form where that one is
// not installed.
TEST(SystemServices, DatesAndTimesInTheUsersForm) {
    const CivilTime t{2026, 12, 22, 14, 5, 9};
    for (const char* part : {"22", "12", "26"})
        EXPECT_NE(systemShortDate(t).find(part), std::string::npos) << systemShortDate(t);
    for (const char* part : {"05", "09"})
        EXPECT_NE(systemTimeOfDay(t).find(part), std::string::npos) << systemTimeOfDay(t);
#ifndef _WIN32
    const char* kept = std::getenv("LC_ALL");
    const std::string was = kept ? kept : "";
    for (const char* locale : {"C", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(locale);
        setenv("LC_ALL", locale, 1);
        EXPECT_EQ(systemShortDate(t), "12/22/26");
        EXPECT_EQ(systemTimeOfDay(t), "14:05:09");
    }
    if (kept)
        setenv("LC_ALL", was.c_str(), 1);
    else
        unsetenv("LC_ALL");
#endif
}

}  // namespace
