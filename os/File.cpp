/*
 * Carries an open file's operations to the FileSystem it was opened with and turns each reported
 * error into a Failure naming the operation and path. Reads and writes repeat until the count is
 * met, since one call may move fewer bytes. The object owns its handle, and -1 marks that there is
 * nothing to close; moving, close and the destructor all rely on that mark.
 */
#include "os/File.h"

#include "os/Failure.h"
#include "os/FileSystem.h"

void failWith(const std::string& operation, const std::string& path, std::errc error) {
    throw Failure("cannot " + operation + " " + path + ": " + describe(error));
}

File& File::operator=(File&& other) noexcept {
    // Moving onto itself would otherwise close the handle it is meant to keep. The move
    // constructor comes through here too, with handle_ still -1, so nothing is closed then.
    if (this != &other) {
        closeQuietly();
        fs_ = other.fs_;
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        // Leaves the source without a handle, so its destructor does not close the one handed
        // over.
        other.handle_ = -1;
    }
    return *this;
}

File::~File() {
    closeQuietly();
}

File File::openForReading(FileSystem& fs, const std::string& path) {
    IoResult r = fs.open(path, OpenMode::Read);
    if (!r.ok()) failWith("open", path + " for reading", r.error);
    return File(fs, path, r.value);
}

File File::openForReadingAndWriting(FileSystem& fs, const std::string& path) {
    IoResult r = fs.open(path, OpenMode::ReadWrite);
    if (!r.ok()) failWith("open", path + " for reading and writing", r.error);
    return File(fs, path, r.value);
}

std::size_t File::readSome(std::uint64_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        IoResult r = fs_->read(handle_, bytes + done, count - done, offset + done);
        if (!r.ok()) failWith("read", path_, r.error);
        // Zero bytes means the end of the file, which is no error here: the caller gets a short
        // count, and readExactly makes a Failure of it.
        if (r.value == 0) break;
        done += static_cast<std::size_t>(r.value);
    }
    return done;
}

void File::readExactly(std::uint64_t offset, void* buffer, std::size_t count, const char* what) {
    std::size_t got = readSome(offset, buffer, count);
    if (got != count)
        throw Failure("cannot read " + std::string(what) + " of " + path_ + ": expected " +
                      std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                      ", the file holds " + std::to_string(got));
}

void File::writeAll(std::uint64_t offset, const void* buffer, std::size_t count, const char* what) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        IoResult r = fs_->write(handle_, bytes + done, count - done, offset + done);
        if (!r.ok()) failWith("write " + std::string(what) + " to", path_, r.error);
        // A write that moves nothing without an error would keep this loop running forever.
        if (r.value == 0)
            throw Failure("cannot write " + std::string(what) + " to " + path_ + ": wrote " +
                          std::to_string(done) + " of " + std::to_string(count) + " bytes");
        done += static_cast<std::size_t>(r.value);
    }
}

FileStatus File::status() {
    FileStatus st;
    IoResult r = fs_->status(handle_, st);
    if (!r.ok()) failWith("query", path_, r.error);
    return st;
}

void File::setPermissions(unsigned permissions) {
    IoResult r = fs_->setPermissions(handle_, permissions);
    if (!r.ok()) failWith("set the permissions of", path_, r.error);
}

void File::flush() {
    IoResult r = fs_->flush(handle_);
    if (!r.ok()) failWith("flush", path_, r.error);
}

void File::close() {
    if (handle_ < 0) return;
    FileHandle handle = handle_;
    // Cleared before the call, so that when a failed close throws, the destructor does not close
    // the same handle again.
    handle_ = -1;
    IoResult r = fs_->close(handle);
    if (!r.ok()) failWith("close", path_, r.error);
}

void File::closeQuietly() noexcept {
    if (handle_ < 0) return;
    // The result is dropped because this runs in the destructor and in moves, which must not
    // throw; call close() first where a failure matters.
    fs_->close(handle_);
    handle_ = -1;
}
