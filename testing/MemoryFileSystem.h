#pragma once
// A file system held in memory: folders and files in maps, so a fuzz target can run a whole
// merge run thousands of times a second without touching the disk, and a test can set up a
// store of any shape. It keeps the POSIX behaviour the engine relies on: a handle stays on
// the file it opened even after a rename over that file or a removal, appending writes go
// to the end, a lock is held by one handle of a file (or of a folder) at a time until that
// handle closes, and a full store ends writes short and then refuses them with
// no_space_on_device. Every file and folder has an identity of its own; symbolic links and
// special files (a FIFO) can be set up, so that the calls through a folder's handle meet
// them as the real system's do.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/FileSystem.h"

class MemoryFileSystem final : public FileSystem {
  public:
    // capacity: how many bytes all files together may hold before writes fail with ENOSPC.
    explicit MemoryFileSystem(std::uint64_t capacity = 64u << 20);

    IoResult open(const std::string& path, OpenMode mode) override;
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override;
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) override;
    IoResult status(FileHandle file, FileStatus& status) override;
    IoResult setPermissions(FileHandle file, unsigned permissions) override;
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    IoResult setAccessList(FileHandle file, std::uint32_t accessList) override;
    IoResult flush(FileHandle file) override;
    IoResult truncate(FileHandle file, std::uint64_t length) override;
    IoResult lock(FileHandle file) override;
    IoResult close(FileHandle file) override;
    IoResult remove(const std::string& path) override;
    IoResult replace(const std::string& from, const std::string& to) override;
    IoResult flushFolder(const std::string& path) override;
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override;
    IoResult resolveLinks(const std::string& path, std::string& target) override;
    IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                    FileStatus* status) override;
    IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) override;
    IoResult removeAt(FileHandle folder, const std::string& name) override;
    IoResult renameAt(FileHandle folder, const std::string& from, const std::string& to) override;
    IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) override;
    std::uint32_t effectiveUser() const override { return user; }

    // The user and group the calls act as: files created get them as owner and group.
    std::uint32_t user = 0, group = 0;

    // Setting up and inspecting the store. Paths are absolute; parents must exist.
    void addFolder(const std::string& path);
    void addFile(const std::string& path, std::vector<unsigned char> bytes, unsigned mode = 0644);
    // A symbolic link holding target (absolute, or relative to its folder), and a FIFO.
    void addLink(const std::string& path, const std::string& target);
    void addFifo(const std::string& path);
    void setOwnerOf(const std::string& path, std::uint32_t owner, std::uint32_t group);
    // Access lists are numbers here, as FileStatus gives them. A file created readable by
    // its owner alone (OpenMode::Create, CreateNew) gets accessListOfNewFiles, as Windows
    // gives such a file a list of its own; one created to append to or lock gets 0.
    void setAccessListOf(const std::string& path, std::uint32_t accessList);
    std::uint32_t accessListOfNewFiles = 0;
    std::optional<std::vector<unsigned char>> contents(const std::string& path) const;
    std::map<std::string, std::vector<unsigned char>> files() const;  // every file, by path
    std::size_t openHandles() const { return handles_.size(); }

    // Called before the operation takes effect, only for one that will succeed, so an
    // observer sees the store as it was.
    std::function<void(const std::string& from, const std::string& to)> beforeRename;
    std::function<void(const std::string& path)> beforeUnlink;

  private:
    struct Node {
        std::vector<unsigned char> bytes;
        unsigned mode = 0644;
        std::uint32_t owner = 0, group = 0;
        std::uint32_t accessList = 0;
        std::uint64_t id = 0;
        bool special = false;  // a FIFO: no bytes, never opened as a file
        FileHandle lockedBy = -1;
    };
    struct FolderNode {
        std::uint64_t id = 0;
        FileHandle lockedBy = -1;
    };
    struct Link {
        std::string target;
        std::uint64_t id = 0;
    };
    struct Handle {
        std::shared_ptr<Node> node;  // null for a folder
        std::string path;
        bool readable = false, writable = false, append = false;
    };
    Handle* handle(FileHandle fd);
    std::uint64_t storedBytes() const;
    // The path once every symbolic link in it is followed, or an error.
    std::optional<std::string> followed(const std::string& path, std::errc& error) const;
    // Opens what path names without following a link at its last part.
    IoResult openEntry(const std::string& path, OpenMode mode);
    IoResult statusOfEntry(const std::string& path, FileStatus& status) const;
    IoResult removeEntry(const std::string& path);
    IoResult renameEntry(const std::string& from, const std::string& to);
    IoResult entryPath(FileHandle folder, const std::string& name, std::string& path);
    std::shared_ptr<Node> newNode(std::vector<unsigned char> bytes, unsigned mode);

    std::uint64_t capacity_;
    std::uint64_t nextId_ = 1;
    std::map<std::string, FolderNode> folders_;
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, Link> links_;
    std::map<FileHandle, Handle> handles_;
    FileHandle nextFd_ = 3;
};

// The one spelling a path is kept under: "/" between its parts, also where the system's
// separator is another, and repeated and trailing separators removed.
std::string normalised(const std::string& path);

// The folder part of an absolute path: "/a/b" gives "/a", "/a" gives "/".
std::string parentFolder(const std::string& path);
