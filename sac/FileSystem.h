#pragma once
// The seam between the program and the operating system's file calls. Every open, read,
// write, flush, delete, rename and folder listing goes through one FileSystem, so a test can
// make any single call fail and a caching layer can sit underneath without the engine
// knowing. The calls keep POSIX's shape: -1 and errno on failure.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;  // after following symbolic links
};

struct FileStatus {
    std::uint64_t size = 0;
    unsigned mode = 0;  // permission bits
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual int open(const std::string& path, int flags, unsigned mode) = 0;
    virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
    virtual ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
    virtual int fstat(int fd, FileStatus& status) = 0;
    virtual int fchmod(int fd, unsigned mode) = 0;
    virtual int fsync(int fd) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    virtual int close(int fd) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Every entry of the folder except "." and "..", in no particular order.
    virtual int listFolder(const std::string& path, std::vector<FolderEntry>& entries) = 0;
};

// The real operating system.
FileSystem& systemFileSystem();
