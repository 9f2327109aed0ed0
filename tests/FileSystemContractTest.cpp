// What the engine relies on from every file system under the seam, held against each: the
// real one, the in-memory one of the fuzzers and the power-cut disk. Open modes, bytes at
// their offsets, appending, the owner-only create, replacing and removing, handles that
// stay on their files, listings, flushes, locks across handles and links; all through the
// seam alone.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "merge/FolderListing.h"
#include "os/FileSystem.h"
#include "testing/MemoryFileSystem.h"
#include "testing/PowerCutFileSystem.h"

namespace {

// Each store starts as an empty folder holding one empty sub-folder, "folder".
struct RealStore {
    ScratchFolder scratch;
    RealStore() { scratch.mkdir("folder"); }
    FileSystem& fs() { return systemFileSystem(); }
    std::string root() const { return scratch.path(); }
};

struct MemoryStore {
    MemoryFileSystem memory;
    MemoryStore() {
        memory.addFolder("/scratch");
        memory.addFolder("/scratch/folder");
    }
    FileSystem& fs() { return memory; }
    std::string root() const { return "/scratch"; }
};

struct PowerCutStore {
    PowerCutFileSystem disk{Disk{{"/", "/scratch", "/scratch/folder"}, {}}};
    FileSystem& fs() { return disk; }
    std::string root() const { return "/scratch"; }
};

template <typename Store>
class FileSystemContract : public testing::Test {
  protected:
    Store store;
    FileSystem& fs = store.fs();
    std::string at(const std::string& name) const { return joinPath(store.root(), name); }

    FileHandle open(const std::string& name, OpenMode mode) {
        const IoResult r = fs.open(at(name), mode);
        EXPECT_TRUE(r.ok()) << name << ": " << describe(r.error);
        return r.value;
    }
    void write(const std::string& name, const std::string& text) {
        const FileHandle file = open(name, OpenMode::Create);
        EXPECT_EQ(fs.write(file, text.data(), text.size(), 0).value, std::int64_t(text.size()));
        EXPECT_TRUE(fs.close(file).ok());
    }
    std::string textOf(FileHandle file) {
        FileStatus status;
        EXPECT_TRUE(fs.status(file, status).ok());
        std::string text(static_cast<std::size_t>(status.size), '?');
        EXPECT_EQ(fs.read(file, text.data(), text.size(), 0).value, std::int64_t(text.size()));
        return text;
    }
    // What the file holds, or nullopt when it is not there.
    std::optional<std::string> contents(const std::string& name) {
        const IoResult r = fs.open(at(name), OpenMode::Read);
        if (r.error == std::errc::no_such_file_or_directory) return std::nullopt;
        EXPECT_TRUE(r.ok()) << name << ": " << describe(r.error);
        std::string text = textOf(r.value);
        fs.close(r.value);
        return text;
    }
    std::set<std::pair<std::string, EntryKind>> listing(const std::string& path) {
        std::vector<FolderEntry> entries;
        const IoResult r = fs.listFolder(path, entries);
        EXPECT_TRUE(r.ok()) << describe(r.error);
        std::set<std::pair<std::string, EntryKind>> names;
        for (const FolderEntry& e : entries) names.insert({e.name, e.kind});
        return names;
    }
};

using Stores = testing::Types<RealStore, MemoryStore, PowerCutStore>;
class StoreNames {
  public:
    template <typename Store>
    static std::string GetName(int) {
        if (std::is_same_v<Store, RealStore>) return "Real";
        if (std::is_same_v<Store, MemoryStore>) return "Memory";
        return "PowerCut";
    }
};
TYPED_TEST_SUITE(FileSystemContract, Stores, StoreNames);

// Each mode opens what it should, leaves or empties what is there, and refuses as the real
// system refuses.
TYPED_TEST(FileSystemContract, OpenModesOpenCreateAndRefuse) {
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
        {"folder inside a missing folder", OpenMode::Create, "missing/file",
         std::errc::no_such_file_or_directory, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TypeParam store;
        FileSystem& fs = store.fs();
        const std::string target = c.target;
        const std::string name = target == "folder" ? "folder" : "target";
        const std::string path = joinPath(store.root(), target == "missing/file" ? target : name);
        if (target == "file") {
            const FileHandle file = fs.open(path, OpenMode::Create).value;
            fs.write(file, "old", 3, 0);
            fs.close(file);
        }
        const IoResult opened = fs.open(path, c.mode);
        EXPECT_EQ(opened.error, c.error) << describe(opened.error);
        if (opened.ok()) {
            EXPECT_TRUE(fs.close(opened.value).ok());
        }
        const IoResult back = fs.open(path, OpenMode::Read);
        if (c.holds) {
            ASSERT_TRUE(back.ok()) << describe(back.error);
            FileStatus status;
            ASSERT_TRUE(fs.status(back.value, status).ok());
            std::string text(static_cast<std::size_t>(status.size), '?');
            fs.read(back.value, text.data(), text.size(), 0);
            EXPECT_EQ(text, c.holds);
        } else if (target != "folder") {
            EXPECT_EQ(back.error, std::errc::no_such_file_or_directory);
        }
        if (back.ok()) fs.close(back.value);
    }
}

// Bytes land at the offset named: a write past the end leaves zeros before it, a read stops
// at the end and finds nothing past it, a truncate shortens or lengthens with zeros.
TYPED_TEST(FileSystemContract, BytesGoToTheirOffsets) {
    const FileHandle file = this->open("bytes", OpenMode::Create);
    FileSystem& fs = this->fs;
    const std::string text("a\nb\r\n\x1a\0z\r", 10);
    ASSERT_EQ(fs.write(file, text.data(), text.size(), 0).value, 10);
    ASSERT_EQ(fs.write(file, "T", 1, 14).value, 1);
    EXPECT_EQ(this->textOf(file), text + std::string(4, '\0') + "T");
    char back[8];
    EXPECT_EQ(fs.read(file, back, 8, 12).value, 3) << "a read stops at the end";
    EXPECT_EQ(fs.read(file, back, 8, 15).value, 0);
    EXPECT_EQ(fs.read(file, back, 8, 1000).value, 0);
    ASSERT_TRUE(fs.truncate(file, 4).ok());
    EXPECT_EQ(this->textOf(file), "a\nb\r");
    ASSERT_TRUE(fs.truncate(file, 6).ok());
    EXPECT_EQ(this->textOf(file), std::string("a\nb\r\0\0", 6));
    EXPECT_TRUE(fs.close(file).ok());
    EXPECT_EQ(this->contents("bytes"), std::string("a\nb\r\0\0", 6));
}

// An appending handle writes at the end whatever offset it is given.
TYPED_TEST(FileSystemContract, AppendWritesAtTheEnd) {
    this->write("log", "xy");
    FileSystem& fs = this->fs;
    const FileHandle file = this->open("log", OpenMode::Append);
    EXPECT_EQ(fs.write(file, "ab", 2, 0).value, 2);
    EXPECT_EQ(fs.write(file, "cd", 2, 0).value, 2);
    ASSERT_TRUE(fs.truncate(file, 4).ok());
    EXPECT_TRUE(fs.close(file).ok());
    EXPECT_EQ(this->contents("log"), "xyab");
}

// A created file is its creator's alone where files have owners; taking away every write
// bit makes it read-only, giving one back undoes it.
TYPED_TEST(FileSystemContract, PermissionsOfACreatedFile) {
    FileSystem& fs = this->fs;
    const FileHandle file = this->open("file", OpenMode::Create);
    FileStatus status;
    ASSERT_TRUE(fs.status(file, status).ok());
    if (status.hasOwner) {
        EXPECT_EQ(status.permissions & 077, 0u) << std::oct << status.permissions;
    }
    EXPECT_EQ(status.names, 1u);
    ASSERT_TRUE(fs.setPermissions(file, 0444).ok());
    ASSERT_TRUE(fs.status(file, status).ok());
    EXPECT_EQ(status.permissions & 0222, 0u) << std::oct << status.permissions;
    ASSERT_TRUE(fs.setPermissions(file, 0644).ok());
    ASSERT_TRUE(fs.status(file, status).ok());
    EXPECT_NE(status.permissions & 0200, 0u) << std::oct << status.permissions;
    EXPECT_TRUE(fs.close(file).ok());
}

// A replace takes the place of a file that is there, or of none; the source name is gone
// after it; a file that is not there can be neither moved nor removed.
TYPED_TEST(FileSystemContract, ReplaceAndRemove) {
    FileSystem& fs = this->fs;
    this->write("new", "new");
    this->write("old", "old");
    ASSERT_TRUE(fs.replace(this->at("new"), this->at("old")).ok());
    EXPECT_EQ(this->contents("old"), "new");
    EXPECT_EQ(this->contents("new"), std::nullopt);

    this->write("again", "again");
    ASSERT_TRUE(fs.replace(this->at("again"), this->at("fresh")).ok());
    EXPECT_EQ(this->contents("fresh"), "again");
    EXPECT_EQ(fs.replace(this->at("gone"), this->at("fresh")).error,
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(this->contents("fresh"), "again");

    ASSERT_TRUE(fs.remove(this->at("fresh")).ok());
    EXPECT_EQ(this->contents("fresh"), std::nullopt);
    EXPECT_EQ(fs.remove(this->at("fresh")).error, std::errc::no_such_file_or_directory);
}

// A handle stays on its file when another file is renamed over it or it is removed: it
// still reads the file's bytes, which then has no name; a handle on a file renamed stays on
// it too.
TYPED_TEST(FileSystemContract, HandlesStayOnTheirFiles) {
#ifdef _WIN32
    if (std::is_same_v<TypeParam, RealStore>)
        GTEST_SKIP() << "Windows replaces no file that is open, and a file removed while open "
                        "keeps its name until its last handle closes";
#endif
    FileSystem& fs = this->fs;
    this->write("new", "new");
    this->write("old", "old");
    const FileHandle onOld = this->open("old", OpenMode::Read);
    const FileHandle onNew = this->open("new", OpenMode::Read);
    ASSERT_TRUE(fs.replace(this->at("new"), this->at("old")).ok());
    EXPECT_EQ(this->contents("old"), "new");
    EXPECT_EQ(this->textOf(onOld), "old");
    EXPECT_EQ(this->textOf(onNew), "new");
    FileStatus status;
    ASSERT_TRUE(fs.status(onOld, status).ok());
    EXPECT_EQ(status.names, 0u);
    ASSERT_TRUE(fs.remove(this->at("old")).ok());
    EXPECT_EQ(this->contents("old"), std::nullopt);
    EXPECT_EQ(this->textOf(onNew), "new");
    ASSERT_TRUE(fs.status(onNew, status).ok());
    EXPECT_EQ(status.names, 0u);
    EXPECT_TRUE(fs.close(onOld).ok());
    EXPECT_TRUE(fs.close(onNew).ok());
}

// A listing names every entry but "." and "..", with its kind; a folder that is not there,
// or is a file, cannot be listed; an empty one lists nothing.
TYPED_TEST(FileSystemContract, Listings) {
    FileSystem& fs = this->fs;
    this->write("a.sac", "x");
    this->write(".hidden", "x");
    EXPECT_EQ(this->listing(this->store.root()),
              (std::set<std::pair<std::string, EntryKind>>{{"a.sac", EntryKind::File},
                                                           {".hidden", EntryKind::File},
                                                           {"folder", EntryKind::Folder}}));
    std::vector<FolderEntry> entries{{"stale", EntryKind::File}};
    EXPECT_TRUE(fs.listFolder(this->at("folder"), entries).ok());
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(fs.listFolder(this->at("missing"), entries).error,
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.listFolder(this->at("a.sac"), entries).error, std::errc::not_a_directory);
}

// A file and a folder can be flushed, also through a folder's handle; a folder that is not
// there, or is a file, cannot.
TYPED_TEST(FileSystemContract, FlushesOfFilesAndFolders) {
    FileSystem& fs = this->fs;
    const FileHandle file = this->open("file", OpenMode::Create);
    EXPECT_EQ(fs.write(file, "x", 1, 0).value, 1);
    EXPECT_TRUE(fs.flush(file).ok());
    EXPECT_TRUE(fs.close(file).ok());
    const FileHandle folder = this->open("folder", OpenMode::Folder);
    EXPECT_TRUE(fs.flush(folder).ok());
    EXPECT_TRUE(fs.close(folder).ok());
    EXPECT_TRUE(fs.flushFolder(this->store.root()).ok());
    EXPECT_EQ(fs.flushFolder(this->at("missing")).error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.flushFolder(this->at("file")).error, std::errc::not_a_directory);
}

// One lock on a file at a time, also across two handles of one process; the locked file's
// bytes stay readable through the other handle; the lock ends with its handle.
TYPED_TEST(FileSystemContract, OneLockHolderAtATime) {
    FileSystem& fs = this->fs;
    const FileHandle first = this->open("lock", OpenMode::Lock);
    const FileHandle second = this->open("lock", OpenMode::Lock);
    ASSERT_TRUE(fs.lock(first).ok());
    EXPECT_EQ(fs.write(first, "held", 4, 0).value, 4);
    EXPECT_EQ(fs.lock(second).error, std::errc::resource_unavailable_try_again);
    char text[4];
    EXPECT_EQ(fs.read(second, text, 4, 0).value, 4);
    EXPECT_EQ(std::string(text, 4), "held");
    EXPECT_TRUE(fs.close(first).ok());
    EXPECT_TRUE(fs.lock(second).ok());
    EXPECT_TRUE(fs.close(second).ok());
}

// A path that names no link resolves to itself; a missing one to nothing.
TYPED_TEST(FileSystemContract, PlainPathsResolveToThemselves) {
    FileSystem& fs = this->fs;
    this->write("target.sac", "x");
    std::string resolved;
    ASSERT_TRUE(fs.resolveLinks(this->at("target.sac"), resolved).ok());
    EXPECT_EQ(resolved, this->at("target.sac"));
    EXPECT_EQ(fs.resolveLinks(this->at("missing"), resolved).error,
              std::errc::no_such_file_or_directory);
}

}  // namespace
