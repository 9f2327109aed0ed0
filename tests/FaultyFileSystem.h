#pragma once
// A file system that passes every call to the real one, records it, and fails the calls a
// test picks: a refused open, a short read, a failed or short write, a full disk, a failed
// delete, a folder that cannot be listed.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/FileSystem.h"

enum class Op {
    Open,
    Read,
    Write,
    Stat,
    SetPermissions,
    SetOwner,
    Flush,
    Truncate,
    Lock,
    Close,
    Remove,
    Replace,
    FlushFolder,
    List,
    ResolveLinks,
};
const char* opName(Op op);

struct Call {
    Op op;
    std::string path;                // for calls on a handle, the path it was opened with
    OpenMode mode = OpenMode::Read;  // for an open
    int index = 0;                   // 0-based position among all calls
};

struct Fault {
    std::errc error{};           // the call fails with this error (a fitting one when unset)
    bool shortTransfer = false;  // instead: a read finds the end, a write stops half-way
};

class FaultyFileSystem final : public FileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

    // Decides for every call whether it fails; no rule means none fails.
    std::function<std::optional<Fault>(const Call&)> rule;
    std::vector<Call> calls;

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

  private:
    std::optional<Fault> check(Op op, const std::string& path, OpenMode mode = OpenMode::Read);
    std::string pathOf(FileHandle file) const;
    FileSystem& real_;
    std::map<FileHandle, std::string> paths_;
};
