#pragma once
// A file system held in memory: folders and files in maps, so a fuzz target can run a whole
// merge run thousands of times a second without touching the disk. It keeps the POSIX
// behaviour the engine relies on: a handle stays on the file it opened even after a rename
// over that file or an unlink, O_APPEND writes at the end, a full store ends writes short
// with ENOSPC, and every failure is -1 with errno set.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sac/FileSystem.h"

class MemoryFileSystem final : public FileSystem {
  public:
    // capacity: how many bytes all files together may hold before writes fail with ENOSPC.
    explicit MemoryFileSystem(std::uint64_t capacity = 64u << 20);

    int open(const std::string& path, int flags, unsigned mode) override;
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
    ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
    int fstat(int fd, FileStatus& status) override;
    int fchmod(int fd, unsigned mode) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int close(int fd) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override;

    // Setting up and inspecting the store. Paths are absolute; parents must exist.
    void addFolder(const std::string& path);
    void addFile(const std::string& path, std::vector<unsigned char> bytes, unsigned mode = 0644);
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
    };
    struct Handle {
        std::shared_ptr<Node> node;  // null for a folder
        std::string path;
        bool readable = false, writable = false, append = false;
    };
    Handle* handle(int fd);
    std::uint64_t storedBytes() const;

    std::uint64_t capacity_;
    std::set<std::string> folders_;
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<int, Handle> handles_;
    int nextFd_ = 3;
};

// The folder part of an absolute path: "/a/b" gives "/a", "/a" gives "/".
std::string parentFolder(const std::string& path);
