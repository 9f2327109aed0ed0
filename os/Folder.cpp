/*
 * Apart from open, which takes a path, operations reach the file system through the stored handle,
 * most of them with an entry's bare name beside it. A Folder gets its handle from open or
 * openSubFolder, which replace the caller's object only on success. Most calls hand back the
 * IoResult as it came, while openForReading, openForReadingAndWriting and flush turn a failure
 * into an exception. Calls that go through fs_ need a folder that has been opened, since fs_
 * starts null.
 */
#include "os/Folder.h"

#include "os/Failure.h"
#include "os/Paths.h"

std::string describeOpenFailure(std::errc error) {
    // The system's text for this code speaks of too many levels of links, yet openAt returns it
    // for a single link at the name.
    if (error == std::errc::too_many_symbolic_link_levels) return "it is a symbolic link";
    if (error == kNotARegularFile) return "it is not a regular file";
    return describe(error);
}

// The old handle is closed before it is overwritten, or it would leak. Setting other's handle to
// -1 leaves one owner, so other's destructor closes nothing.
Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        closeQuietly();
        fs_ = other.fs_;
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

IoResult Folder::open(FileSystem& fs, const std::string& path, Folder& folder) {
    const IoResult r = fs.open(path, OpenMode::Folder);
    // The move closes whatever folder held before; on failure folder stays as it was.
    if (r.ok()) folder = Folder(fs, path, r.value);
    return r;
}

IoResult Folder::openSubFolder(const std::string& name, const std::string& path,
                               Folder& folder) const {
    const IoResult r = fs_->openAt(handle_, name, OpenMode::Folder, nullptr);
    if (r.ok()) folder = Folder(*fs_, path, r.value);
    return r;
}

std::string Folder::pathOf(const std::string& name) const {
    return path_ + kPathSeparator + name;
}

IoResult Folder::openFile(const std::string& name, OpenMode mode, File& file,
                          FileStatus* status) const {
    const IoResult r = fs_->openAt(handle_, name, mode, status);
    if (r.ok()) file = File(*fs_, pathOf(name), r.value);
    return r;
}

File Folder::openForReading(const std::string& name, FileStatus* status) const {
    File file;
    if (IoResult r = openFile(name, OpenMode::Read, file, status); !r.ok())
        throw Failure("cannot open " + pathOf(name) +
                      " for reading: " + describeOpenFailure(r.error));
    return file;
}

File Folder::openForReadingAndWriting(const std::string& name, FileStatus* status) const {
    File file;
    if (IoResult r = openFile(name, OpenMode::ReadWrite, file, status); !r.ok())
        throw Failure("cannot open " + pathOf(name) +
                      " for reading and writing: " + describeOpenFailure(r.error));
    return file;
}

IoResult Folder::status(const std::string& name, FileStatus& status) const {
    return fs_->statusAt(handle_, name, status);
}

IoResult Folder::remove(const std::string& name) const {
    return fs_->removeAt(handle_, name);
}

IoResult Folder::rename(const std::string& from, const std::string& to) const {
    return fs_->renameAt(handle_, from, to);
}

IoResult Folder::list(std::vector<FolderEntry>& entries) const {
    return fs_->listAt(handle_, entries);
}

IoResult Folder::lock() const {
    return fs_->lock(handle_);
}

void Folder::flush() const {
    if (IoResult r = fs_->flush(handle_); !r.ok()) failWith("flush folder", path_, r.error);
}

void Folder::closeQuietly() noexcept {
    if (handle_ < 0) return;
    fs_->close(handle_);
    // With -1 stored, a later call or the destructor returns at once instead of closing a number
    // that may by then belong to another file.
    handle_ = -1;
}
