/*
 * Carries out the FileSystem operations by direct POSIX calls and reports failure as they do, by
 * -1 with the reason in errno. open, pread and pwrite are repeated when a signal interrupts them.
 * The object holds no state, so one shared instance serves all callers.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sac/FileSystem.h"

namespace {

class SystemFileSystem final : public FileSystem {
  public:
    int open(const std::string& path, int flags, unsigned mode) override {
        int fd;
        // O_CLOEXEC is set in the opening call itself, so a program started by another thread at
        // that moment cannot inherit the descriptor.
        do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
        ssize_t n;
        // The count returned may be less than was asked for; only an interrupted call is repeated,
        // not a short one.
        do n = ::pread(fd, buffer, count, offset);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
        ssize_t n;
        do n = ::pwrite(fd, buffer, count, offset);
        while (n < 0 && errno == EINTR);
        return n;
    }
    int fstat(int fd, FileStatus& status) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return -1;
        status.size = static_cast<std::uint64_t>(st.st_size);
        // Keeps the permission, set-id and sticky bits and drops the file type.
        status.mode = st.st_mode & 07777;
        return 0;
    }
    int fchmod(int fd, unsigned mode) override { return ::fchmod(fd, mode); }
    int fsync(int fd) override { return ::fsync(fd); }
    int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
    // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread has just opened.
    int close(int fd) override { return ::close(fd); }
    int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str());
    }
    int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return -1;
        int fd = ::dirfd(dir);
        entries.clear();
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            EntryKind kind = EntryKind::Other;
            // Flag 0 follows symbolic links, so a link to a regular file counts as File, while one
            // whose target is gone stays Other.
            if (::fstatat(fd, e->d_name, &st, 0) == 0) {
                if (S_ISREG(st.st_mode))
                    kind = EntryKind::File;
                else if (S_ISDIR(st.st_mode))
                    kind = EntryKind::Folder;
            }
            entries.push_back({std::move(name), kind});
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so anything fstatat left there has to be cleared.
            errno = 0;
        }
        // Saved first, as closedir may change errno.
        int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            errno = readError;
            return -1;
        }
        return 0;
    }
};

}  // namespace

FileSystem& systemFileSystem() {
    static SystemFileSystem instance;
    return instance;
}
