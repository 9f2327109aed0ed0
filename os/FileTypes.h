#pragma once
// The values that pass through the file seam (os/FileSystem.h): handles, open modes, results
// and errors, folder entries and a file's status. Apart from the interface, so that code
// that only holds or passes them on (an open File, a status to keep) does not depend on the
// seam's calls.

#include <cstdint>
#include <string>
#include <system_error>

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
enum class EntryKind : std::uint8_t { File, Folder, Other, Link };

struct FolderEntry {
    std::string name;
    EntryKind kind;       // listFolder: after following symbolic links; listAt: the entry itself
    bool hidden = false;  // marked hidden or system, where the system marks files (Windows)
};

struct FileStatus {
    std::uint64_t size = 0;
    // Mode bits. On Windows, where an access list says who may use the file, 0400 with 0200
    // unless the file is read-only, and 0044 and 0022 where the list lets anyone but the
    // owner, the system and the administrators read or write it; where the volume keeps no
    // access lists, 0444 or 0666 from the read-only flag.
    unsigned permissions = 0;
    // The system gives files owners: a numeric owner and group, or on Windows an owner (a
    // number the file system gives each account it meets, group 0) and an access list. A
    // volume without them (FAT on Windows) says false.
    bool hasOwner = false;
    EntryKind kind = EntryKind::File;
    std::uint32_t owner = 0, group = 0;
    std::uint32_t names = 1;  // the file's names in folders (hard links); 0 once deleted
    // Who may use the file beyond its owner and mode bits where the system keeps an access
    // list for each file (Windows): one number for each list the file system meets, so that
    // equal numbers are equal lists; 0 where there is none.
    std::uint32_t accessList = 0;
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
