#pragma once
// A file system that passes every call of the seam on to a parent file system through one
// hook. The layers the tests, the fuzzers and the benchmark stack on the seam (faults,
// counts, a disk with a volatile cache) each override that hook alone and see every call as
// one Call: which call it is, the path it concerns, and its arguments, which they may
// change before they pass it on. A call that names an entry through a folder's handle is
// the same kind of call as the one that names it by path (an open, a status, a removal, a
// rename, a listing), with the folder's handle and the names besides the path.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/FileSystem.h"

// The calls of the seam, in the order of its interface.
enum class Op {
    Open,
    Read,
    Write,
    Stat,
    SetPermissions,
    SetOwner,
    SetAccessList,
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
inline constexpr std::size_t kOps = static_cast<std::size_t>(Op::ResolveLinks) + 1;
const char* opName(Op op);
inline constexpr std::size_t kOpenModes = static_cast<std::size_t>(OpenMode::CreateNew) + 1;
const char* modeName(OpenMode mode);

struct Call {
    explicit Call(Op op, std::string path = {}) : op(op), path(std::move(path)) {}

    Op op;
    // The path the call names; for a call on a handle, the path the handle was opened with;
    // for a replace, the path replaced; for a call through a folder's handle, the folder's
    // path joined with the name.
    std::string path;
    OpenMode mode = OpenMode::Read;  // for an open
    int index = 0;                   // set by a layer that numbers the calls it sees

    // The arguments, passed on as they stand when the call is forwarded.
    std::string from;  // replace: the file that takes the path's place
    FileHandle file = -1;
    void* into = nullptr;                         // read
    const void* data = nullptr;                   // write
    std::size_t count = 0;                        // read, write: bytes asked
    std::uint64_t offset = 0;                     // read, write; truncate: the length
    unsigned permissions = 0;                     // set permissions
    std::uint32_t owner = 0, group = 0;           // set owner
    std::uint32_t accessList = 0;                 // set access list
    FileStatus* status = nullptr;                 // stat; an open through a folder
    std::vector<FolderEntry>* entries = nullptr;  // list
    std::string* target = nullptr;                // resolve links
    // Through a folder's handle: the handle, the name and, for a rename, the name renamed.
    FileHandle folder = -1;
    std::string name, fromName;

    bool throughFolder() const { return folder >= 0; }
};

class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(FileSystem& parent) : parent_(parent) {}

    IoResult open(const std::string& path, OpenMode mode) final;
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) final;
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) final;
    IoResult status(FileHandle file, FileStatus& status) final;
    IoResult setPermissions(FileHandle file, unsigned permissions) final;
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) final;
    IoResult setAccessList(FileHandle file, std::uint32_t accessList) final;
    IoResult flush(FileHandle file) final;
    IoResult truncate(FileHandle file, std::uint64_t length) final;
    IoResult lock(FileHandle file) final;
    IoResult close(FileHandle file) final;
    IoResult remove(const std::string& path) final;
    IoResult replace(const std::string& from, const std::string& to) final;
    IoResult flushFolder(const std::string& path) final;
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) final;
    IoResult resolveLinks(const std::string& path, std::string& target) final;
    IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                    FileStatus* status) final;
    IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) final;
    IoResult removeAt(FileHandle folder, const std::string& name) final;
    IoResult renameAt(FileHandle folder, const std::string& from, const std::string& to) final;
    IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) final;
    std::uint32_t effectiveUser() const override { return parent_.effectiveUser(); }
    std::string ownerName(std::uint32_t owner) const override { return parent_.ownerName(owner); }
    std::string ownerAndGroupName(std::uint32_t owner, std::uint32_t group) const override {
        return parent_.ownerAndGroupName(owner, group);
    }
    // A layer that keeps no state of its own is as concurrent as its parent.
    bool concurrentCalls() const override { return parent_.concurrentCalls(); }

  protected:
    // Every call comes here; the layer passes it on with forward, or answers it itself.
    virtual IoResult intercept(Call& call) { return forward(call); }
    // The call, with its arguments as they stand, made on the parent.
    IoResult forward(const Call& call);
    FileSystem& parent() { return parent_; }

  private:
    IoResult pass(Call call);
    Call throughFolder(Op op, FileHandle folder, const std::string& name);
    std::string pathOf(FileHandle file);

    FileSystem& parent_;
    std::mutex mutex_;                         // guards paths_
    std::map<FileHandle, std::string> paths_;  // of the handles open through this layer
};
