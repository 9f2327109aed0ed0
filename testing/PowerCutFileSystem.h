#pragma once
// A disk with a volatile cache under the file seam, for power-cut tests. Every call takes
// effect at once on the live view the program sees (an in-memory file system, with its POSIX
// handle behaviour). Beside it the double keeps what the disk itself holds, as ext4 does in
// its default mode: a file's bytes, permissions and owner reach the disk only when that file
// is flushed (also after its name is gone), and a folder's entry changes (creations, renames,
// removals) only when that folder is flushed, all of them in order. After a power cut the
// disk holds the flushed state and whichever of the unflushed entry changes a test lets
// survive; a file whose name survived but whose bytes were never flushed is empty.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/ForwardingFileSystem.h"
#include "testing/MemoryFileSystem.h"

struct StoredFile {
    std::vector<unsigned char> bytes;
    unsigned permissions = 0644;
    std::uint32_t owner = 0, group = 0;
    std::uint32_t accessList = 0;
    auto operator<=>(const StoredFile&) const = default;
};

// A whole disk: folders and files by absolute path.
struct Disk {
    std::set<std::string> folders;
    std::map<std::string, StoredFile> files;
    auto operator<=>(const Disk&) const = default;
};

// One change of a folder's entries: names are within the folder, file is the inode named.
struct EntryChange {
    enum Kind { Create, Rename, Remove } kind;
    std::string name;
    std::string from;  // renames only
    std::uint64_t file = 0;
};
std::string describe(const EntryChange& change);

// The live view, built before the layer that forwards to it.
struct LiveStore {
    MemoryFileSystem live;
};

class PowerCutFileSystem final : private LiveStore, public ForwardingFileSystem {
  public:
    // Boots from a disk: everything on it is flushed. The root folder is always there.
    explicit PowerCutFileSystem(const Disk& disk = {});
    ~PowerCutFileSystem() override;
    PowerCutFileSystem(const PowerCutFileSystem&) = delete;
    PowerCutFileSystem& operator=(const PowerCutFileSystem&) = delete;

    // What the program sees now.
    Disk liveDisk();
    // Each folder's entry changes since its last flush, oldest first; folders without any
    // are left out.
    const std::map<std::string, std::vector<EntryChange>>& unflushedChanges() const {
        return unflushed_;
    }
    // The disk after a power cut now. survives(folder, k): whether the k-th unflushed change
    // of that folder reached the disk; none does when it is not given.
    using Survivors = std::function<bool(const std::string& folder, std::size_t change)>;
    Disk diskAfterPowerCut(const Survivors& survives = nullptr) const;
    // A disk whose cache acknowledges flushes it does not carry out, to show that a test
    // notices when the flushes a program relies on are missing.
    bool ignoresFileFlushes = false;
    bool ignoresFolderFlushes = false;

    // Handles the program holds open.
    std::size_t openHandles() const { return live.openHandles() - shadows_.size(); }

  protected:
    IoResult intercept(Call& call) override;

  private:
    using Entries = std::map<std::string, std::uint64_t>;  // name -> inode
    std::uint64_t newInode(const std::string& path);
    StoredFile liveContents(std::uint64_t inode);
    void record(const std::string& folder, EntryChange change);
    void flushEntries(const std::string& folder);

    std::set<std::string> folders_;
    std::map<std::string, std::uint64_t> inodeOfPath_;  // the live names
    std::map<FileHandle, std::uint64_t> inodeOfHandle_;
    std::map<FileHandle, std::string> folderOfHandle_;
    // A read handle on every inode, kept open so that its bytes can be flushed and read back
    // after a rename over it or its removal.
    std::map<std::uint64_t, FileHandle> shadows_;
    std::map<std::uint64_t, StoredFile> flushed_;  // the disk's copy of each inode
    std::map<std::string, Entries> durableEntries_;
    std::map<std::string, std::vector<EntryChange>> unflushed_;
    std::uint64_t nextInode_ = 1;
};
