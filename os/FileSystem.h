#pragma once
// The seam between the program and the operating system's file calls. Every open, read,
// write, flush, delete, rename, lock and folder listing goes through one FileSystem, so a
// test can make any single call fail and a simulated disk can sit underneath without the
// engine knowing. The seam has no type or flag of a particular system: 64-bit offsets and
// counts, its own open modes, and failures as portable error conditions (std::errc), so
// that one POSIX and one Win32 implementation serve the same engine. Paths are UTF-8.

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

using FileHandle = std::int64_t;  // -1: no file

enum class OpenMode {
    Read,       // an existing file, for reading only
    ReadWrite,  // an existing file, for reading and writing, not truncated
    Create,     // a new or emptied file for writing and reading, readable only by its owner
    Append,     // created when missing; every write goes to the end
    Lock,       // created when missing, for reading and writing, never truncated
    Folder,     // a folder, for flushing its entries and for the calls that name files in it
    // A new file for writing and reading, readable only by its owner. Fails with
    // file_exists where the name is taken by anything, a symbolic link included: a name
    // in use is never reused, truncated or followed.
    CreateNew,
};

// What a call reports: its value (a handle, a byte count) or the error that stopped it.
struct IoResult {
    std::int64_t value = 0;
    std::errc error{};

    bool ok() const { return error == std::errc{}; }
    static IoResult done(std::int64_t value = 0) { return {value, std::errc{}}; }
    static IoResult failed(std::errc error) { return {-1, error}; }
};

// The system's description of an error, for the user.
std::string describe(std::errc error);

// A symbolic link is Link only where it is not followed (listAt, statusAt).
enum class EntryKind { File, Folder, Other, Link };

struct FolderEntry {
    std::string name;
    EntryKind kind;       // listFolder: after following symbolic links; listAt: the entry itself
    bool hidden = false;  // marked hidden or system, where the system marks files (Windows)
};

struct FileStatus {
    std::uint64_t size = 0;
    unsigned permissions = 0;  // mode bits; where the system has only a read-only flag,
                               // 0444 or 0666 from it
    bool hasOwner = false;     // the system gives files a numeric owner and group
    std::uint32_t owner = 0, group = 0;
    std::uint32_t names = 1;  // the file's names in folders (hard links); 0 once deleted
    EntryKind kind = EntryKind::File;
    // Which file this is: the same for every handle and name of one file, different for
    // any other file while both exist.
    std::uint64_t device = 0, id = 0;
};

// Whether two statuses are of one file.
inline bool sameFile(const FileStatus& a, const FileStatus& b) {
    return a.device == b.device && a.id == b.id;
}

// What openAt fails with for a name that is neither a regular file nor, for
// OpenMode::Folder, a folder: a FIFO, a device, a socket.
inline constexpr std::errc kNotARegularFile = std::errc::no_such_device_or_address;

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // value: the handle.
    virtual IoResult open(const std::string& path, OpenMode mode) = 0;
    // value: bytes moved, which may be fewer than asked; 0 from read at the end of the file.
    virtual IoResult read(FileHandle file, void* buffer, std::size_t count,
                          std::uint64_t offset) = 0;
    virtual IoResult write(FileHandle file, const void* buffer, std::size_t count,
                           std::uint64_t offset) = 0;  // Append: the offset is not used
    virtual IoResult status(FileHandle file, FileStatus& status) = 0;
    virtual IoResult setPermissions(FileHandle file, unsigned permissions) = 0;
    virtual IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) = 0;
    virtual IoResult flush(FileHandle file) = 0;  // to the disk, not just the cache
    virtual IoResult truncate(FileHandle file, std::uint64_t length) = 0;
    // An exclusive lock without waiting: std::errc::resource_unavailable_try_again when
    // another process holds it. It ends with the handle's close, or when the process ends.
    // On a folder's handle it is the lock of that folder.
    virtual IoResult lock(FileHandle file) = 0;
    virtual IoResult close(FileHandle file) = 0;
    virtual IoResult remove(const std::string& path) = 0;
    // Renames from over to, replacing a file that is there. Handles of either stay valid.
    virtual IoResult replace(const std::string& from, const std::string& to) = 0;
    // Makes the folder's creations, renames and removals so far durable.
    virtual IoResult flushFolder(const std::string& path) = 0;
    // Every entry of the folder except "." and "..", in no particular order.
    virtual IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) = 0;
    // The path of the file that path names once every symbolic link on the way is followed;
    // path itself when it names no link.
    virtual IoResult resolveLinks(const std::string& path, std::string& target) = 0;

    // Calls that name an entry of a folder through the folder's handle (opened with
    // OpenMode::Folder). A name is one entry: not empty, no separator, not "." or "..";
    // another is refused with invalid_argument. None follows a symbolic link (a reparse
    // point on Windows) at the name.
    //
    // Opens Read, ReadWrite, CreateNew or Folder. An open never waits (a FIFO opens without
    // a writer) and gives a handle only on what the mode asks for: a regular file, or a
    // folder for OpenMode::Folder. A symbolic link at the name fails with
    // too_many_symbolic_link_levels, a folder where a file is asked for with is_a_directory,
    // anything else that is not a regular file with kNotARegularFile. With status, the
    // status of what was opened comes with it, as status() would give it.
    virtual IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                            FileStatus* status) = 0;
    // The status of the entry itself: a symbolic link has kind Link.
    virtual IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) = 0;
    // Removes a file or a symbolic link, never a folder (is_a_directory).
    virtual IoResult removeAt(FileHandle folder, const std::string& name) = 0;
    // Renames within the folder, replacing a file that is there.
    virtual IoResult renameAt(FileHandle folder, const std::string& from,
                              const std::string& to) = 0;
    // Every entry but "." and "..", each as it is (links not followed), in no particular
    // order.
    virtual IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) = 0;

    // The user the calls act as, where files have numeric owners (see FileStatus::hasOwner).
    virtual std::uint32_t effectiveUser() const { return 0; }

    // True when calls may come from several threads at once. Test doubles that record or
    // count calls in order say no, and are then called from one thread only.
    virtual bool concurrentCalls() const { return false; }
};

// The real operating system.
FileSystem& systemFileSystem();
