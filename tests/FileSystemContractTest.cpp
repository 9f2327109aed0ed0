// What the engine relies on from every file system under the seam, held against each: the
// real one, the in-memory one of the fuzzers and the power-cut disk. Open modes, bytes at
// their offsets, appending, the owner-only create, replacing and removing, handles that
// stay on their files, listings, flushes, locks across handles and links; the calls through
// a folder's handle, which follow no link, never wait on a FIFO, never take a name in use,
// and tell each file by its identity; all through the seam alone.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "merge/FolderListing.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "testing/MemoryFileSystem.h"
#include "testing/PowerCutFileSystem.h"

namespace {

// Each store starts as an empty folder holding one empty sub-folder, "folder". Where it can,
// a store makes a symbolic link and a FIFO in it (false where it cannot).
struct RealStore {
    ScratchFolder scratch;
    RealStore() { scratch.mkdir("folder"); }
    FileSystem& fs() { return systemFileSystem(); }
    std::string root() const { return scratch.path(); }
    bool makeLink(const std::string& name, const std::string& target) {
        std::error_code ec;
        std::filesystem::create_symlink(pathFromUtf8(target), pathFromUtf8(scratch / name), ec);
        return !ec;
    }
    bool makeFifo(const std::string& name) {
#ifdef _WIN32
        (void)name;
        return false;
#else
        return ::mkfifo((scratch / name).c_str(), 0644) == 0;
#endif
    }
};

struct MemoryStore {
    MemoryFileSystem memory;
    MemoryStore() {
        memory.addFolder("/scratch");
        memory.addFolder("/scratch/folder");
        memory.accessListOfNewFiles = 7;
    }
    FileSystem& fs() { return memory; }
    std::string root() const { return "/scratch"; }
    bool makeLink(const std::string& name, const std::string& target) {
        memory.addLink("/scratch/" + name, target);
        return true;
    }
    bool makeFifo(const std::string& name) {
        memory.addFifo("/scratch/" + name);
        return true;
    }
};

struct PowerCutStore {
    PowerCutFileSystem disk{Disk{{"/", "/scratch", "/scratch/folder"}, {}}};
    FileSystem& fs() { return disk; }
    std::string root() const { return "/scratch"; }
    bool makeLink(const std::string&, const std::string&) { return false; }
    bool makeFifo(const std::string&) { return false; }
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
    // The store's root through its handle; closed by the caller.
    FileHandle rootFolder() {
        const IoResult r = fs.open(store.root(), OpenMode::Folder);
        EXPECT_TRUE(r.ok()) << describe(r.error);
        return r.value;
    }
    FileStatus statusOf(FileHandle file) {
        FileStatus status;
        EXPECT_TRUE(fs.status(file, status).ok());
        return status;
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
// Where files carry access lists (Windows), a file created for its owner alone has another
// list than one created to append to, and giving it the other's list gives both one list,
// the owner unchanged. Elsewhere 0 is every file's list, and giving it changes nothing.
TYPED_TEST(FileSystemContract, AccessListsGoFromFileToFile) {
    FileSystem& fs = this->fs;
    const FileHandle own = this->open("own", OpenMode::Create);
    const FileHandle shared = this->open("shared", OpenMode::Append);
    const FileStatus before = this->statusOf(own), other = this->statusOf(shared);
    if (before.accessList != 0 || other.accessList != 0) {
        EXPECT_NE(before.accessList, other.accessList);
    }
    ASSERT_TRUE(fs.setAccessList(own, other.accessList).ok());
    const FileStatus after = this->statusOf(own);
    EXPECT_EQ(after.accessList, other.accessList);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.hasOwner, before.hasOwner);
    fs.close(own);
    fs.close(shared);
}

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

// Through a folder's handle each mode opens only what it asks for; a name that is not one
// entry is refused; a new file takes no name in use and is its creator's alone.
TYPED_TEST(FileSystemContract, OpensThroughAFolder) {
    FileSystem& fs = this->fs;
    this->write("file", "old");
    const FileHandle root = this->rootFolder();
    struct Case {
        const char* label;
        const char* name;
        OpenMode mode;
        std::errc error;  // none: it opens
    };
    const Case cases[] = {
        {"read a file", "file", OpenMode::Read, {}},
        {"read and write a file", "file", OpenMode::ReadWrite, {}},
        {"read a missing file", "missing", OpenMode::Read, std::errc::no_such_file_or_directory},
        {"read a folder", "folder", OpenMode::Read, std::errc::is_a_directory},
        {"read and write a folder", "folder", OpenMode::ReadWrite, std::errc::is_a_directory},
        {"a folder", "folder", OpenMode::Folder, {}},
        {"a file as a folder", "file", OpenMode::Folder, std::errc::not_a_directory},
        {"a new file over a file", "file", OpenMode::CreateNew, std::errc::file_exists},
        {"a new file over a folder", "folder", OpenMode::CreateNew, std::errc::file_exists},
        {"an empty name", "", OpenMode::Read, std::errc::invalid_argument},
        {"a name with a separator", "folder/x", OpenMode::CreateNew, std::errc::invalid_argument},
        {"the folder above", "..", OpenMode::Folder, std::errc::invalid_argument},
        {"the folder itself", ".", OpenMode::Folder, std::errc::invalid_argument},
        {"a mode that truncates", "file", OpenMode::Create, std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const IoResult r = fs.openAt(root, c.name, c.mode, nullptr);
        EXPECT_EQ(r.error, c.error) << describe(r.error);
        if (r.ok()) fs.close(r.value);
    }
    EXPECT_EQ(this->contents("file"), "old") << "a refused open changed the file";
    EXPECT_EQ(this->contents("folder/x"), std::nullopt);

    FileStatus opened;
    const IoResult created = fs.openAt(root, "new", OpenMode::CreateNew, &opened);
    ASSERT_TRUE(created.ok()) << describe(created.error);
    EXPECT_EQ(fs.write(created.value, "n", 1, 0).value, 1);
    const FileStatus status = this->statusOf(created.value);
    EXPECT_TRUE(sameFile(opened, status)) << "the open told another file's status";
    EXPECT_EQ(opened.size, 0u);
    if (status.hasOwner) {
        EXPECT_EQ(status.permissions & 077, 0u) << std::oct << status.permissions;
        EXPECT_EQ(status.owner, fs.effectiveUser());
    }
    EXPECT_EQ(status.kind, EntryKind::File);
    fs.close(created.value);
    EXPECT_EQ(this->contents("new"), "n");
    EXPECT_EQ(fs.openAt(root, "new", OpenMode::CreateNew, nullptr).error, std::errc::file_exists);
    EXPECT_EQ(this->contents("new"), "n") << "a name in use was truncated";
    fs.close(root);
}

// Every file has an identity that each of its handles and names tells and no other file
// shares; a rename carries it along; the status of an entry is that of the entry itself.
TYPED_TEST(FileSystemContract, IdentitiesOfFilesAndFolders) {
    FileSystem& fs = this->fs;
    this->write("a", "a");
    this->write("b", "bb");
    const FileHandle root = this->rootFolder();
    const FileHandle a = this->open("a", OpenMode::Read);
    FileStatus ofA, ofB, ofFolder;
    ASSERT_TRUE(fs.statusAt(root, "a", ofA).ok());
    ASSERT_TRUE(fs.statusAt(root, "b", ofB).ok());
    ASSERT_TRUE(fs.statusAt(root, "folder", ofFolder).ok());
    EXPECT_TRUE(sameFile(ofA, this->statusOf(a)));
    EXPECT_FALSE(sameFile(ofA, ofB));
    EXPECT_FALSE(sameFile(ofA, ofFolder));
    EXPECT_EQ(ofA.kind, EntryKind::File);
    EXPECT_EQ(ofB.size, 2u);
    EXPECT_EQ(ofFolder.kind, EntryKind::Folder);
    EXPECT_EQ(this->statusOf(root).kind, EntryKind::Folder);
    EXPECT_FALSE(sameFile(this->statusOf(root), ofFolder));
    EXPECT_EQ(fs.statusAt(root, "missing", ofB).error, std::errc::no_such_file_or_directory);

    ASSERT_TRUE(fs.renameAt(root, "a", "c").ok());
    FileStatus ofC;
    ASSERT_TRUE(fs.statusAt(root, "c", ofC).ok());
    EXPECT_TRUE(sameFile(ofC, ofA));
    EXPECT_EQ(fs.statusAt(root, "a", ofA).error, std::errc::no_such_file_or_directory);
    fs.close(a);
    fs.close(root);
}

// Renames and removals name entries of the folder: a rename replaces a file that is there
// and leaves handles on their files; a removal takes a file, never a folder.
TYPED_TEST(FileSystemContract, RenamesAndRemovalsThroughAFolder) {
    FileSystem& fs = this->fs;
    this->write("new", "new");
    this->write("old", "old");
    const FileHandle root = this->rootFolder();
    ASSERT_TRUE(fs.renameAt(root, "new", "old").ok());
    EXPECT_EQ(this->contents("old"), "new");
    EXPECT_EQ(this->contents("new"), std::nullopt);
    EXPECT_EQ(fs.renameAt(root, "new", "old").error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.renameAt(root, "old", "../elsewhere").error, std::errc::invalid_argument);
    EXPECT_EQ(fs.renameAt(root, "old", "folder").error, std::errc::is_a_directory);
    EXPECT_EQ(fs.removeAt(root, "folder").error, std::errc::is_a_directory);
    ASSERT_TRUE(fs.removeAt(root, "old").ok());
    EXPECT_EQ(this->contents("old"), std::nullopt);
    EXPECT_EQ(fs.removeAt(root, "old").error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.removeAt(root, "../x").error, std::errc::invalid_argument);
    EXPECT_EQ(this->listing(this->store.root()),
              (std::set<std::pair<std::string, EntryKind>>{{"folder", EntryKind::Folder}}));
    fs.close(root);
}

// A listing through a folder's handle names every entry with its kind; a flush through the
// handle and one by path agree; a sub-folder opened through its parent lists its own.
TYPED_TEST(FileSystemContract, ListingsAndFlushesThroughAFolder) {
    FileSystem& fs = this->fs;
    this->write("a.sac", "x");
    this->write(".hidden", "x");
    this->write("folder/inside", "x");
    const FileHandle root = this->rootFolder();
    std::vector<FolderEntry> entries{{"stale", EntryKind::File}};
    ASSERT_TRUE(fs.listAt(root, entries).ok());
    std::set<std::pair<std::string, EntryKind>> names;
    for (const FolderEntry& e : entries) names.insert({e.name, e.kind});
    EXPECT_EQ(names, (std::set<std::pair<std::string, EntryKind>>{{"a.sac", EntryKind::File},
                                                                  {".hidden", EntryKind::File},
                                                                  {"folder", EntryKind::Folder}}));
    EXPECT_TRUE(fs.flush(root).ok());
    const IoResult sub = fs.openAt(root, "folder", OpenMode::Folder, nullptr);
    ASSERT_TRUE(sub.ok()) << describe(sub.error);
    ASSERT_TRUE(fs.listAt(sub.value, entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "inside");
    const IoResult inside = fs.openAt(sub.value, "inside", OpenMode::Read, nullptr);
    EXPECT_TRUE(inside.ok()) << describe(inside.error);
    if (inside.ok()) fs.close(inside.value);
    fs.close(sub.value);
    fs.close(root);
}

// The lock of a folder is held through one of its handles at a time, and ends with it.
TYPED_TEST(FileSystemContract, OneFolderLockHolderAtATime) {
    FileSystem& fs = this->fs;
    const FileHandle first = this->rootFolder();
    const FileHandle second = this->rootFolder();
    ASSERT_TRUE(fs.lock(first).ok());
    EXPECT_EQ(fs.lock(second).error, std::errc::resource_unavailable_try_again);
    EXPECT_TRUE(fs.close(first).ok());
    EXPECT_TRUE(fs.lock(second).ok());
    EXPECT_TRUE(fs.close(second).ok());
    EXPECT_EQ(this->listing(this->store.root()),
              (std::set<std::pair<std::string, EntryKind>>{{"folder", EntryKind::Folder}}))
        << "a folder's lock left a file";
}

// No call through a folder follows a symbolic link at the name: an open is refused, also as
// a folder, a new file does not go where a dangling link points, a status and a listing
// tell the link itself, a removal takes the link and leaves its target.
TYPED_TEST(FileSystemContract, LinksAreNeverFollowedThroughAFolder) {
    FileSystem& fs = this->fs;
    this->write("target", "target");
    if (!this->store.makeLink("to-file", this->at("target")) ||
        !this->store.makeLink("to-folder", this->at("folder")) ||
        !this->store.makeLink("dangling", this->at("nowhere")))
        GTEST_SKIP() << "this store makes no symbolic link";
    const FileHandle root = this->rootFolder();
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite})
        EXPECT_EQ(fs.openAt(root, "to-file", mode, nullptr).error,
                  std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(fs.openAt(root, "to-folder", OpenMode::Folder, nullptr).error,
              std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(fs.openAt(root, "dangling", OpenMode::CreateNew, nullptr).error,
              std::errc::file_exists);
    EXPECT_EQ(this->contents("nowhere"), std::nullopt) << "a new file went through a link";
    FileStatus status;
    ASSERT_TRUE(fs.statusAt(root, "to-file", status).ok());
    EXPECT_EQ(status.kind, EntryKind::Link);
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(fs.listAt(root, entries).ok());
    for (const FolderEntry& e : entries)
        if (e.name == "to-file" || e.name == "to-folder" || e.name == "dangling") {
            EXPECT_EQ(e.kind, EntryKind::Link) << e.name;
        }
    // A listing by path still shows what a link leads to.
    EXPECT_TRUE(this->listing(this->store.root()).count({"to-file", EntryKind::File}));
    ASSERT_TRUE(fs.removeAt(root, "to-file").ok());
    EXPECT_EQ(this->contents("target"), "target");
    EXPECT_EQ(fs.statusAt(root, "to-file", status).error, std::errc::no_such_file_or_directory);
    fs.close(root);
}

// A FIFO is no regular file: an open through a folder refuses it at once, for reading too,
// where the system's own open would wait for a writer.
TYPED_TEST(FileSystemContract, FifosAreRefusedWithoutWaiting) {
    FileSystem& fs = this->fs;
    if (!this->store.makeFifo("fifo")) GTEST_SKIP() << "this store makes no FIFO";
    const FileHandle root = this->rootFolder();
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite})
        EXPECT_EQ(fs.openAt(root, "fifo", mode, nullptr).error, kNotARegularFile);
    FileStatus status;
    ASSERT_TRUE(fs.statusAt(root, "fifo", status).ok());
    EXPECT_EQ(status.kind, EntryKind::Other);
    fs.close(root);
}

}  // namespace
