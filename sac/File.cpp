/*
 * Owns one descriptor from a FileSystem and turns its -1 and errno results into Failure exceptions
 * that name the operation and the path. The open and create functions hand back an owning File,
 * whose reads and writes take explicit offsets, so no file position carries over between calls.
 * Destruction and move assignment drop close errors, so a caller who must hear of them calls close
 * first.
 */
#include "sac/File.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "sac/Failure.h"

void failWithErrno(const std::string& operation, const std::string& path, int errnum) {
    throw Failure("cannot " + operation + " " + path + ": " + std::strerror(errnum));
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        closeQuietly();
        fs_ = other.fs_;
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        // The source must forget the number, or both objects would close it.
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    closeQuietly();
}

File File::openForReading(FileSystem& fs, const std::string& path) {
    int fd = fs.open(path, O_RDONLY, 0);
    if (fd < 0) failWithErrno("open", path + " for reading", errno);
    return File(fs, path, fd);
}

File File::openForReadingAndWriting(FileSystem& fs, const std::string& path) {
    int fd = fs.open(path, O_RDWR, 0);
    if (fd < 0) failWithErrno("open", path + " for reading and writing", errno);
    return File(fs, path, fd);
}

File File::createForWriting(FileSystem& fs, const std::string& path) {
    // An existing file is emptied at once but keeps its permissions; 0600 applies just to a newly
    // created one.
    int fd = fs.open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) failWithErrno("create", path, errno);
    return File(fs, path, fd);
}

// Repeats short reads, so a result below count means the end of the file. With a 10-byte file,
// offset 4 and count 8, pread gives 6, then 0, and 6 is returned.
std::size_t File::readSome(std::uint64_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = fs_->pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) failWithErrno("read", path_, errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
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
        ssize_t n = fs_->pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) failWithErrno("write " + std::string(what) + " to", path_, errno);
        // A pwrite that makes no progress would otherwise loop forever.
        if (n == 0)
            throw Failure("cannot write " + std::string(what) + " to " + path_ + ": wrote " +
                          std::to_string(done) + " of " + std::to_string(count) + " bytes");
        done += static_cast<std::size_t>(n);
    }
}

FileStatus File::status() {
    FileStatus st;
    if (fs_->fstat(fd_, st) != 0) failWithErrno("query", path_, errno);
    return st;
}

void File::chmod(unsigned mode) {
    if (fs_->fchmod(fd_, mode) != 0) failWithErrno("set the permissions of", path_, errno);
}

void File::flush() {
    if (fs_->fsync(fd_) != 0) failWithErrno("flush", path_, errno);
}

void File::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before the call, so that after a throw the destructor doesn't close a number that
    // may by then belong to another file.
    fd_ = -1;
    if (fs_->close(fd) != 0) failWithErrno("close", path_, errno);
}

void File::closeQuietly() noexcept {
    if (fd_ < 0) return;
    fs_->close(fd_);
    fd_ = -1;
}
