// The seam over POSIX calls.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/FileSystem.h"

namespace {

IoResult fromErrno() {
    return IoResult::failed(static_cast<std::errc>(errno));
}

IoResult check(long long value) {
    return value < 0 ? fromErrno() : IoResult::done(value);
}

int flagsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return O_RDONLY;
        case OpenMode::ReadWrite:
            return O_RDWR;
        case OpenMode::Create:
            return O_RDWR | O_CREAT | O_TRUNC;
        case OpenMode::Append:
            return O_WRONLY | O_APPEND | O_CREAT;
        case OpenMode::Lock:
            return O_RDWR | O_CREAT;
        case OpenMode::Folder:
            return O_RDONLY | O_DIRECTORY;
    }
    return O_RDONLY;
}

unsigned creationModeOf(OpenMode mode) {
    return mode == OpenMode::Create ? 0600 : 0644;
}

std::string folderPart(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

class SystemFileSystem final : public FileSystem {
  public:
    bool concurrentCalls() const override { return true; }
    IoResult open(const std::string& path, OpenMode mode) override {
        int fd;
        do fd = ::open(path.c_str(), flagsOf(mode) | O_CLOEXEC, creationModeOf(mode));
        while (fd < 0 && errno == EINTR);
        return check(fd);
    }
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX))
            return IoResult::failed(std::errc::invalid_argument);
        ssize_t n;
        do n = ::pread(int(file), buffer, count, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return check(n);
    }
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX))
            return IoResult::failed(std::errc::invalid_argument);
        // A file opened with O_APPEND takes every pwrite at its end.
        ssize_t n;
        do n = ::pwrite(int(file), buffer, count, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return check(n);
    }
    IoResult status(FileHandle file, FileStatus& status) override {
        struct stat st {};
        if (::fstat(int(file), &st) != 0) return fromErrno();
        status.size = static_cast<std::uint64_t>(st.st_size);
        status.permissions = st.st_mode & 07777;
        status.hasOwner = true;
        status.owner = st.st_uid;
        status.group = st.st_gid;
        status.names = static_cast<std::uint32_t>(st.st_nlink);
        return IoResult::done();
    }
    IoResult setPermissions(FileHandle file, unsigned permissions) override {
        return check(::fchmod(int(file), permissions));
    }
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override {
        return check(::fchown(int(file), owner, group));
    }
    IoResult flush(FileHandle file) override { return check(::fsync(int(file))); }
    IoResult truncate(FileHandle file, std::uint64_t length) override {
        return check(::ftruncate(int(file), static_cast<off_t>(length)));
    }
    IoResult lock(FileHandle file) override {
        int r;
        do r = ::flock(int(file), LOCK_EX | LOCK_NB);
        while (r < 0 && errno == EINTR);
        if (r < 0 && errno == EWOULDBLOCK)
            return IoResult::failed(std::errc::resource_unavailable_try_again);
        return check(r);
    }
    IoResult close(FileHandle file) override { return check(::close(int(file))); }
    IoResult remove(const std::string& path) override { return check(::unlink(path.c_str())); }
    IoResult replace(const std::string& from, const std::string& to) override {
        return check(::rename(from.c_str(), to.c_str()));
    }
    IoResult flushFolder(const std::string& path) override {
        IoResult folder = open(path, OpenMode::Folder);
        if (!folder.ok()) return folder;
        IoResult flushed = flush(folder.value);
        IoResult closed = close(folder.value);
        return flushed.ok() ? closed : flushed;
    }
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return fromErrno();
        int fd = ::dirfd(dir);
        entries.clear();
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            EntryKind kind = EntryKind::Other;
            // The type from the listing where it is certain, saving a stat per file.
            if (e->d_type == DT_REG) {
                kind = EntryKind::File;
            } else if (e->d_type == DT_DIR) {
                kind = EntryKind::Folder;
            } else {
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, 0) == 0) {
                    if (S_ISREG(st.st_mode))
                        kind = EntryKind::File;
                    else if (S_ISDIR(st.st_mode))
                        kind = EntryKind::Folder;
                }
            }
            entries.push_back({std::move(name), kind});
            errno = 0;
        }
        int readError = errno;
        ::closedir(dir);
        if (readError != 0) return IoResult::failed(static_cast<std::errc>(readError));
        return IoResult::done();
    }
    IoResult resolveLinks(const std::string& path, std::string& target) override {
        target = path;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0) return fromErrno();
            if (!S_ISLNK(st.st_mode)) return IoResult::done();
            std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
            ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
            if (n < 0) return fromErrno();
            link.resize(static_cast<std::size_t>(n));
            target = (!link.empty() && link[0] == '/') ? link : folderPart(target) + link;
        }
        return IoResult::failed(std::errc::too_many_symbolic_link_levels);
    }
};

}  // namespace

std::string describe(std::errc error) {
    return std::make_error_code(error).message();
}

FileSystem& systemFileSystem() {
    static SystemFileSystem instance;
    return instance;
}
