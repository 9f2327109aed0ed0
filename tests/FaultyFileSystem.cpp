#include "FaultyFileSystem.h"

#include <cerrno>

const char* opName(Op op) {
    switch (op) {
        case Op::Open:
            return "open";
        case Op::Read:
            return "read";
        case Op::Write:
            return "write";
        case Op::Stat:
            return "stat";
        case Op::Chmod:
            return "chmod";
        case Op::Sync:
            return "sync";
        case Op::Truncate:
            return "truncate";
        case Op::Close:
            return "close";
        case Op::Unlink:
            return "unlink";
        case Op::Rename:
            return "rename";
        case Op::List:
            return "list";
    }
    return "?";
}

std::optional<Fault> FaultyFileSystem::check(Op op, const std::string& path, int flags) {
    Call call{op, path, flags, static_cast<int>(calls.size())};
    calls.push_back(call);
    if (!rule) return std::nullopt;
    return rule(call);
}

std::string FaultyFileSystem::pathOf(int fd) const {
    auto it = paths_.find(fd);
    return it == paths_.end() ? "" : it->second;
}

int FaultyFileSystem::open(const std::string& path, int flags, unsigned mode) {
    if (auto fault = check(Op::Open, path, flags)) {
        errno = fault->errnum ? fault->errnum : EACCES;
        return -1;
    }
    int fd = real_.open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
}

ssize_t FaultyFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (auto fault = check(Op::Read, pathOf(fd))) {
        if (fault->shortTransfer) return 0;  // the file seems to end here
        errno = fault->errnum ? fault->errnum : EIO;
        return -1;
    }
    return real_.pread(fd, buffer, count, offset);
}

ssize_t FaultyFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (auto fault = check(Op::Write, pathOf(fd))) {
        if (fault->shortTransfer && count > 1) {
            real_.pwrite(fd, buffer, count / 2, offset);
            errno = ENOSPC;
            return -1;
        }
        errno = fault->errnum ? fault->errnum : ENOSPC;
        return -1;
    }
    return real_.pwrite(fd, buffer, count, offset);
}

int FaultyFileSystem::fstat(int fd, FileStatus& status) {
    if (auto fault = check(Op::Stat, pathOf(fd))) {
        errno = fault->errnum ? fault->errnum : EIO;
        return -1;
    }
    return real_.fstat(fd, status);
}

int FaultyFileSystem::fchmod(int fd, unsigned mode) {
    if (auto fault = check(Op::Chmod, pathOf(fd))) {
        errno = fault->errnum ? fault->errnum : EPERM;
        return -1;
    }
    return real_.fchmod(fd, mode);
}

int FaultyFileSystem::fsync(int fd) {
    if (auto fault = check(Op::Sync, pathOf(fd))) {
        errno = fault->errnum ? fault->errnum : EIO;
        return -1;
    }
    return real_.fsync(fd);
}

int FaultyFileSystem::ftruncate(int fd, off_t length) {
    if (auto fault = check(Op::Truncate, pathOf(fd))) {
        errno = fault->errnum ? fault->errnum : EIO;
        return -1;
    }
    return real_.ftruncate(fd, length);
}

int FaultyFileSystem::close(int fd) {
    std::string path = pathOf(fd);
    paths_.erase(fd);
    int result = real_.close(fd);
    if (auto fault = check(Op::Close, path)) {
        errno = fault->errnum ? fault->errnum : EIO;
        return -1;
    }
    return result;
}

int FaultyFileSystem::unlink(const std::string& path) {
    if (auto fault = check(Op::Unlink, path)) {
        errno = fault->errnum ? fault->errnum : EACCES;
        return -1;
    }
    return real_.unlink(path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    if (auto fault = check(Op::Rename, to)) {
        errno = fault->errnum ? fault->errnum : EACCES;
        return -1;
    }
    return real_.rename(from, to);
}

int FaultyFileSystem::listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    if (auto fault = check(Op::List, path)) {
        errno = fault->errnum ? fault->errnum : ENOENT;
        return -1;
    }
    return real_.listFolder(path, entries);
}
