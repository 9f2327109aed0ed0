#pragma once
// The seam between the program and the operating system's file calls. Every open, read,
// write, flush, delete, rename, lock and folder listing goes through one FileSystem, so a
// test can make any single call fail and a simulated disk can sit underneath without the
// engine knowing. The seam has no type or flag of a particular system: 64-bit offsets and
// counts, its own open modes, and failures as portable error conditions (std::errc), so
// that one POSIX and one Win32 implementation serve the same engine. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/FileTypes.h"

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
    // Gives the file the access list of another, as FileStatus::accessList names it; 0 is
    // the only list where files have none.
    virtual IoResult setAccessList(FileHandle file, std::uint32_t accessList) = 0;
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

    // The user the calls act as, where files have owners (see FileStatus::hasOwner): the
    // owner of the files they create.
    virtual std::uint32_t effectiveUser() const { return 0; }
    // An owner, and an owner and group, as FileStatus gives them, in words for messages:
    // "user 1000", "user 1000, group 100".
    virtual std::string ownerName(std::uint32_t owner) const {
        return "user " + std::to_string(owner);
    }
    virtual std::string ownerAndGroupName(std::uint32_t owner, std::uint32_t group) const {
        return ownerName(owner) + ", group " + std::to_string(group);
    }

    // True when calls may come from several threads at once. Test doubles that record or
    // count calls in order say no, and are then called from one thread only.
    virtual bool concurrentCalls() const { return false; }
};

// The real operating system.
FileSystem& systemFileSystem();
