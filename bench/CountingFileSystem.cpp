#include "bench/CountingFileSystem.h"

#include <fcntl.h>

const char* callKindName(CallKind kind) {
    switch (kind) {
        case CallKind::OpenRead:
            return "open(read)";
        case CallKind::OpenReadWrite:
            return "open(read+write)";
        case CallKind::OpenCreate:
            return "open(create)";
        case CallKind::OpenFolder:
            return "open(folder)";
        case CallKind::OpenOther:
            return "open(other)";
        case CallKind::Read:
            return "pread";
        case CallKind::Write:
            return "pwrite";
        case CallKind::Stat:
            return "fstat";
        case CallKind::Chmod:
            return "fchmod";
        case CallKind::Sync:
            return "fsync";
        case CallKind::Truncate:
            return "ftruncate";
        case CallKind::Close:
            return "close";
        case CallKind::Unlink:
            return "unlink";
        case CallKind::Rename:
            return "rename";
        case CallKind::List:
            return "listFolder";
        case CallKind::Count_:
            break;
    }
    return "?";
}

std::uint64_t FileSystemCounts::totalCalls() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : calls) total += n;
    return total;
}

int CountingFileSystem::open(const std::string& path, int flags, unsigned mode) {
    if (flags & O_DIRECTORY)
        count(CallKind::OpenFolder);
    else if (flags & (O_CREAT | O_TRUNC))
        count(CallKind::OpenCreate);
    else if ((flags & O_ACCMODE) == O_RDONLY)
        count(CallKind::OpenRead);
    else if ((flags & O_ACCMODE) == O_RDWR && !(flags & O_APPEND))
        count(CallKind::OpenReadWrite);
    else
        count(CallKind::OpenOther);
    return real_.open(path, flags, mode);
}

ssize_t CountingFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    this->count(CallKind::Read);
    const ssize_t n = real_.pread(fd, buffer, count, offset);
    if (n > 0) counts_.bytesRead += static_cast<std::uint64_t>(n);
    return n;
}

ssize_t CountingFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    this->count(CallKind::Write);
    const ssize_t n = real_.pwrite(fd, buffer, count, offset);
    if (n > 0) counts_.bytesWritten += static_cast<std::uint64_t>(n);
    return n;
}

int CountingFileSystem::fstat(int fd, FileStatus& status) {
    count(CallKind::Stat);
    return real_.fstat(fd, status);
}

int CountingFileSystem::fchmod(int fd, unsigned mode) {
    count(CallKind::Chmod);
    return real_.fchmod(fd, mode);
}

int CountingFileSystem::fsync(int fd) {
    count(CallKind::Sync);
    return real_.fsync(fd);
}

int CountingFileSystem::ftruncate(int fd, off_t length) {
    count(CallKind::Truncate);
    return real_.ftruncate(fd, length);
}

int CountingFileSystem::close(int fd) {
    count(CallKind::Close);
    return real_.close(fd);
}

int CountingFileSystem::unlink(const std::string& path) {
    count(CallKind::Unlink);
    return real_.unlink(path);
}

int CountingFileSystem::rename(const std::string& from, const std::string& to) {
    count(CallKind::Rename);
    return real_.rename(from, to);
}

int CountingFileSystem::listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    count(CallKind::List);
    const int result = real_.listFolder(path, entries);
    if (result == 0) counts_.entriesListed += entries.size();
    return result;
}
