#pragma once
// A file system that passes every call to the real one, records it, and fails the calls a
// test picks: a refused open, a short read, a failed or short write, a full disk, a failed
// delete, a folder that cannot be listed.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sac/FileSystem.h"

enum class Op { Open, Read, Write, Stat, Chmod, Sync, Truncate, Close, Unlink, Rename, List };
const char* opName(Op op);

struct Call {
    Op op;
    std::string path;  // for calls on a handle, the path it was opened with
    int flags = 0;     // open flags
    int index = 0;     // 0-based position among all calls
};

struct Fault {
    int errnum = 0;              // the call fails with -1 and this errno
    bool shortTransfer = false;  // instead: a read finds the end, a write stops half-way
};

class FaultyFileSystem final : public FileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

    // Decides for every call whether it fails; no rule means none fails.
    std::function<std::optional<Fault>(const Call&)> rule;
    std::vector<Call> calls;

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

  private:
    std::optional<Fault> check(Op op, const std::string& path, int flags = 0);
    std::string pathOf(int fd) const;
    FileSystem& real_;
    std::map<int, std::string> paths_;
};
