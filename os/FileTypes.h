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
    Folder,     // a folder, for flushing its entries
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

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;       // after following symbolic links
    bool hidden = false;  // marked hidden or system, where the system marks files (Windows)
};

struct FileStatus {
    std::uint64_t size = 0;
    unsigned permissions = 0;  // mode bits; where the system has only a read-only flag,
                               // 0444 or 0666 from it
    bool hasOwner = false;     // the system gives files a numeric owner and group
    std::uint32_t owner = 0, group = 0;
    std::uint32_t names = 1;  // the file's names in folders (hard links); 0 once deleted
};
