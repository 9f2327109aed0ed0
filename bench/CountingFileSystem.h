#pragma once
// A file system that passes every call to another one and counts what the merge run asks
// of it: calls by kind (opens split by what they open for), bytes read and written, and
// folder entries listed. The benchmark reads these to tell I/O volume from call overhead.

#include <array>
#include <cstdint>
#include <string>

#include "sac/FileSystem.h"

enum class CallKind {
    OpenRead,       // read only
    OpenReadWrite,  // read and write, no truncation
    OpenCreate,     // create or truncate for writing
    OpenFolder,     // a folder, to flush it
    OpenOther,      // append and anything else
    Read,
    Write,
    Stat,
    Chmod,
    Sync,
    Truncate,
    Close,
    Unlink,
    Rename,
    List,
    Count_
};
constexpr std::size_t kCallKinds = static_cast<std::size_t>(CallKind::Count_);
const char* callKindName(CallKind kind);

struct FileSystemCounts {
    std::array<std::uint64_t, kCallKinds> calls{};
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t entriesListed = 0;

    std::uint64_t operator[](CallKind kind) const { return calls[static_cast<std::size_t>(kind)]; }
    std::uint64_t totalCalls() const;
    bool operator==(const FileSystemCounts&) const = default;
};

class CountingFileSystem final : public FileSystem {
  public:
    explicit CountingFileSystem(FileSystem& real) : real_(real) {}
    const FileSystemCounts& counts() const { return counts_; }
    void reset() { counts_ = {}; }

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
    void count(CallKind kind) { ++counts_.calls[static_cast<std::size_t>(kind)]; }
    FileSystem& real_;
    FileSystemCounts counts_;
};
