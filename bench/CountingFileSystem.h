#pragma once
// A file system that passes every call to another one and counts what the merge run asks
// of it: calls by kind (opens split by what they open for), bytes read and written, and
// folder entries listed. The benchmark reads these to tell I/O volume from call overhead.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "os/FileSystem.h"

enum class CallKind {
    OpenRead,       // read only
    OpenReadWrite,  // read and write, no truncation
    OpenCreate,     // create or truncate for writing
    OpenFolder,     // a folder, to flush it
    OpenOther,      // append, lock and anything else
    Read,
    Write,
    Stat,
    SetPermissions,
    SetOwner,
    Sync,
    Truncate,
    Lock,
    Close,
    Unlink,
    Rename,
    FlushFolder,
    List,
    ResolveLinks,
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

    IoResult open(const std::string& path, OpenMode mode) override;
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override;
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) override;
    IoResult status(FileHandle file, FileStatus& status) override;
    IoResult setPermissions(FileHandle file, unsigned permissions) override;
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    IoResult flush(FileHandle file) override;
    IoResult truncate(FileHandle file, std::uint64_t length) override;
    IoResult lock(FileHandle file) override;
    IoResult close(FileHandle file) override;
    IoResult remove(const std::string& path) override;
    IoResult replace(const std::string& from, const std::string& to) override;
    IoResult flushFolder(const std::string& path) override;
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override;
    IoResult resolveLinks(const std::string& path, std::string& target) override;
    // Counts under a lock, so the run may call it from several threads as it would the
    // real one.
    bool concurrentCalls() const override { return real_.concurrentCalls(); }

  private:
    void count(CallKind kind) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_.calls[static_cast<std::size_t>(kind)];
    }
    void addBytes(std::uint64_t FileSystemCounts::*field, std::uint64_t n) {
        std::lock_guard<std::mutex> hold(mutex_);
        counts_.*field += n;
    }
    std::mutex mutex_;
    FileSystem& real_;
    FileSystemCounts counts_;
};
