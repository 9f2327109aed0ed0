#pragma once
// An open folder: the handle through which a run does everything in a work folder. Its
// files are named by their names in it, so nothing is found again by a path that may since
// lead elsewhere, and a symbolic link at a name is never followed. Movable, not copyable;
// the destructor closes quietly. The folder's path is kept for messages only.

#include <string>
#include <utility>
#include <vector>

#include "os/File.h"
#include "os/FileSystem.h"

class Folder {
  public:
    Folder() = default;
    Folder(Folder&& other) noexcept { *this = std::move(other); }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { closeQuietly(); }

    // The folder at path, links on the way followed: the folder a user named.
    static IoResult open(FileSystem& fs, const std::string& path, Folder& folder);
    // Its sub-folder name, through this handle and only if it is a folder itself, not a
    // symbolic link (too_many_symbolic_link_levels). path names it in messages.
    IoResult openSubFolder(const std::string& name, const std::string& path, Folder& folder) const;

    bool isOpen() const { return handle_ >= 0; }
    FileSystem& fs() const { return *fs_; }
    FileHandle handle() const { return handle_; }
    const std::string& path() const { return path_; }
    // The path of an entry, for messages: the folder, the system's separator and the name.
    std::string pathOf(const std::string& name) const;

    // Opens an entry as openAt does, with the status of what it opened where asked. The File
    // is named by pathOf(name).
    IoResult openFile(const std::string& name, OpenMode mode, File& file,
                      FileStatus* status = nullptr) const;
    // The same, or a Failure "cannot open PATH for reading: ..." as File's opens say it,
    // with "it is a symbolic link" or "it is not a regular file" where that is why.
    File openForReading(const std::string& name, FileStatus* status = nullptr) const;
    File openForReadingAndWriting(const std::string& name, FileStatus* status = nullptr) const;

    IoResult status(const std::string& name, FileStatus& status) const;
    IoResult remove(const std::string& name) const;
    IoResult rename(const std::string& from, const std::string& to) const;
    IoResult list(std::vector<FolderEntry>& entries) const;
    IoResult lock() const;
    // Makes the folder's creations, renames and removals so far durable, or throws a
    // Failure "cannot flush folder PATH: ...".
    void flush() const;
    void closeQuietly() noexcept;

  private:
    Folder(FileSystem& fs, std::string path, FileHandle handle)
        : fs_(&fs), path_(std::move(path)), handle_(handle) {}

    FileSystem* fs_ = nullptr;
    std::string path_;
    FileHandle handle_ = -1;
};

// The description of a failed open through a folder: the system's, or what openAt's own
// refusals mean.
std::string describeOpenFailure(std::errc error);
