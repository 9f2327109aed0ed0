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

// Must directly follow the system call, since another call could overwrite errno. A value of 0 or
// more is passed on as the result: a descriptor, a byte count or plain success.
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
        // No O_TRUNC here: opening the file to try the lock leaves its contents as they are.
        case OpenMode::Lock:
            return O_RDWR | O_CREAT;
        case OpenMode::Folder:
            return O_RDONLY | O_DIRECTORY;
        // O_EXCL makes the open fail when the name exists, so success means that this call made
        // the file.
        case OpenMode::CreateNew:
            return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    }
    return O_RDONLY;
}

// Counts only when the open creates a file, and the umask may take bits away. Create and CreateNew
// start with access for the owner alone, so nobody else can read the data before wider permissions
// are set.
unsigned creationModeOf(OpenMode mode) {
    return mode == OpenMode::Create || mode == OpenMode::CreateNew ? 0600 : 0644;
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// Every entry of an open listing but "." and "..", and the listing closed. The kind comes
// from the listing where it is certain, saving a status call per file, else from a status
// taken with statFlags: 0 follows a link to what it names, AT_SYMLINK_NOFOLLOW keeps it a
// link.
IoResult readListing(DIR* dir, int statFlags, std::vector<FolderEntry>& entries) {
    const int fd = ::dirfd(dir);
    entries.clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be 0 before each call.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Other;
        if (e->d_type == DT_REG) {
            kind = EntryKind::File;
        } else if (e->d_type == DT_DIR) {
            kind = EntryKind::Folder;
        } else if (e->d_type == DT_LNK && statFlags == AT_SYMLINK_NOFOLLOW) {
            kind = EntryKind::Link;
        } else {
            // Reached when the listing does not know the type, for a link that is to be followed,
            // and for special files. If the status fails, as for a link to nothing, the entry is
            // still listed, as Other.
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, statFlags) == 0) kind = kindOf(st.st_mode);
        }
        entries.push_back({std::move(name), kind});
        // The status call or the allocation above may have set errno, which would turn the end of
        // the listing into an error.
        errno = 0;
    }
    // Kept before closedir, which may change errno. closedir also closes fd, so fd must not be
    // closed separately. After a read error, entries holds what was found up to then.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) return IoResult::failed(static_cast<std::errc>(readError));
    return IoResult::done();
}

void fill(FileStatus& status, const struct stat& st) {
    status.size = static_cast<std::uint64_t>(st.st_size);
    // Keeps the permission, set-user, set-group and sticky bits and drops the file type: 0100644
    // becomes 0644.
    status.permissions = st.st_mode & 07777;
    status.hasOwner = true;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.names = static_cast<std::uint32_t>(st.st_nlink);
    status.kind = kindOf(st.st_mode);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.id = static_cast<std::uint64_t>(st.st_ino);
}

// The at-calls accept whole paths, so a slash could lead out of the folder, and a leading one
// would make them ignore the handle. A null byte would end the name early at c_str(): "a", null,
// "b" would reach the entry "a".
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Callers pass errno by value, so the error is read before close can change it.
IoResult closeAndFail(int fd, std::errc error) {
    ::close(fd);
    return IoResult::failed(error);
}

// Keeps the slash, so that a name can be appended directly: "/a/b" gives "/a/", and "b" gives "".
std::string folderPart(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

class SystemFileSystem final : public FileSystem {
  public:
    // The object has no data of its own, and read and write carry their offset with them, so
    // threads do not disturb each other through a shared file position.
    bool concurrentCalls() const override { return true; }
    IoResult open(const std::string& path, OpenMode mode) override {
        int fd;
        // A signal can interrupt the open before it has done anything, so it is tried again.
        // O_CLOEXEC keeps the descriptor from passing to a program started by exec.
        do fd = ::open(path.c_str(), flagsOf(mode) | O_CLOEXEC, creationModeOf(mode));
        while (fd < 0 && errno == EINTR);
        return check(fd);
    }
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override {
        // off_t is signed, and a larger offset would turn negative in the cast. The result may be
        // less than count, and is 0 at the end of the file, so a caller that needs all the bytes
        // must go on from there.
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
        // A write may take fewer bytes than count; the result says how many, and the rest is left
        // to the caller.
        return check(n);
    }
    IoResult status(FileHandle file, FileStatus& status) override {
        struct stat st {};
        if (::fstat(int(file), &st) != 0) return fromErrno();
        fill(status, st);
        return IoResult::done();
    }
    IoResult setPermissions(FileHandle file, unsigned permissions) override {
        return check(::fchmod(int(file), permissions));
    }
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override {
        return check(::fchown(int(file), owner, group));
    }
    // Access lists beyond the mode bits (POSIX ACLs) are not read: every status says 0.
    IoResult setAccessList(FileHandle, std::uint32_t accessList) override {
        return accessList == 0 ? IoResult::done() : IoResult::failed(std::errc::invalid_argument);
    }
    IoResult flush(FileHandle file) override { return check(::fsync(int(file))); }
    IoResult truncate(FileHandle file, std::uint64_t length) override {
        return check(::ftruncate(int(file), static_cast<off_t>(length)));
    }
    IoResult lock(FileHandle file) override {
        int r;
        // LOCK_NB makes the call return at once when another holds the lock. The lock belongs to
        // the open file, not to its name, and goes when the last descriptor for that open is
        // closed.
        do r = ::flock(int(file), LOCK_EX | LOCK_NB);
        while (r < 0 && errno == EINTR);
        // One fixed code for a lock held elsewhere, so callers can tell it from a real failure.
        if (r < 0 && errno == EWOULDBLOCK)
            return IoResult::failed(std::errc::resource_unavailable_try_again);
        return check(r);
    }
    IoResult close(FileHandle file) override { return check(::close(int(file))); }
    IoResult remove(const std::string& path) override { return check(::unlink(path.c_str())); }
    IoResult replace(const std::string& from, const std::string& to) override {
        // An existing file at to is replaced in one step: whoever opens that name gets the old
        // file or the new one, never a gap. Both names must be on the same file system.
        return check(::rename(from.c_str(), to.c_str()));
    }
    IoResult flushFolder(const std::string& path) override {
        IoResult folder = open(path, OpenMode::Folder);
        if (!folder.ok()) return folder;
        // The folder is closed whether or not the flush worked. A flush error is reported before a
        // close error, because it is the one that says the entries may not be durable.
        IoResult flushed = flush(folder.value);
        IoResult closed = close(folder.value);
        return flushed.ok() ? closed : flushed;
    }
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return fromErrno();
        // The 0 follows links, so a link to a file is listed as a File. listAt, by contrast, lists
        // it as a Link.
        return readListing(dir, 0, entries);
    }
    IoResult resolveLinks(const std::string& path, std::string& target) override {
        target = path;
        // Each turn follows one link at the end of the path; the system itself resolves links in
        // the folders before it. The limit ends a circle of links. If a target does not exist,
        // lstat fails and target holds the path that was missing.
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0) return fromErrno();
            if (!S_ISLNK(st.st_mode)) return IoResult::done();
            std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
            ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
            if (n < 0) return fromErrno();
            // readlink writes no closing null; its count alone says where the text ends.
            link.resize(static_cast<std::size_t>(n));
            // A relative link counts from the folder that holds it: "/a/b" pointing to "c" leads
            // to "/a/c". An absolute one replaces the whole path.
            target = (!link.empty() && link[0] == '/') ? link : folderPart(target) + link;
        }
        return IoResult::failed(std::errc::too_many_symbolic_link_levels);
    }
    IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                    FileStatus* status) override {
        if (!isEntryName(name)) return IoResult::failed(std::errc::invalid_argument);
        int flags;
        switch (mode) {
            case OpenMode::Read:
            case OpenMode::ReadWrite:
            case OpenMode::CreateNew:
            case OpenMode::Folder:
                flags = flagsOf(mode);
                break;
            // Create, Append and Lock could empty, extend or make a file without O_EXCL, and are
            // refused for opens by name.
            default:
                return IoResult::failed(std::errc::invalid_argument);
        }
        // Without waiting: a FIFO opened for reading alone would wait for a writer.
        flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd;
        do fd = ::openat(int(folder), name.c_str(), flags, creationModeOf(mode));
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // The status call below may overwrite errno. It is needed because ENOTDIR is also the
            // answer when a regular file is opened as a folder, and only the entry's own type
            // tells the two apart.
            const int error = errno;
            // O_NOFOLLOW says ELOOP for a link, but O_DIRECTORY says ENOTDIR first.
            struct stat st {};
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(int(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return IoResult::failed(std::errc::too_many_symbolic_link_levels);
            return IoResult::failed(static_cast<std::errc>(error));
        }
        struct stat st {};
        // The type is taken from the open descriptor, not from the name, so what is checked is
        // what the caller gets even if the name has since been given to another file. Each refusal
        // closes the descriptor.
        if (::fstat(fd, &st) != 0) return closeAndFail(fd, static_cast<std::errc>(errno));
        if (mode == OpenMode::Folder) {
            if (!S_ISDIR(st.st_mode)) return closeAndFail(fd, std::errc::not_a_directory);
        } else if (S_ISDIR(st.st_mode)) {
            return closeAndFail(fd, std::errc::is_a_directory);
        } else if (!S_ISREG(st.st_mode)) {
            return closeAndFail(fd, kNotARegularFile);
        }
        // O_NONBLOCK may stay: reads and writes of a regular file never wait anyway.
        if (status) fill(*status, st);
        return IoResult::done(fd);
    }
    IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) override {
        if (!isEntryName(name)) return IoResult::failed(std::errc::invalid_argument);
        struct stat st {};
        // A link is described itself, as kind Link, not what it points to.
        if (::fstatat(int(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fromErrno();
        fill(status, st);
        return IoResult::done();
    }
    IoResult removeAt(FileHandle folder, const std::string& name) override {
        if (!isEntryName(name)) return IoResult::failed(std::errc::invalid_argument);
        // With flags 0 a folder is not removed, and for a link the link goes, not its target.
        return check(::unlinkat(int(folder), name.c_str(), 0));
    }
    IoResult renameAt(FileHandle folder, const std::string& from, const std::string& to) override {
        if (!isEntryName(from) || !isEntryName(to))
            return IoResult::failed(std::errc::invalid_argument);
        // The same handle on both sides keeps the rename inside this folder.
        return check(::renameat(int(folder), from.c_str(), int(folder), to.c_str()));
    }
    IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) override {
        // A listing of its own: the folder's handle keeps no position for it.
        int fd;
        do fd = ::openat(int(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return fromErrno();
        DIR* dir = ::fdopendir(fd);
        // Once fdopendir succeeds, the listing owns fd and readListing closes it; when it fails,
        // fd must be closed here.
        if (dir == nullptr) return closeAndFail(fd, static_cast<std::errc>(errno));
        return readListing(dir, AT_SYMLINK_NOFOLLOW, entries);
    }
    std::uint32_t effectiveUser() const override { return ::geteuid(); }
};

}  // namespace

std::string describe(std::errc error) {
    return std::make_error_code(error).message();
}

FileSystem& systemFileSystem() {
    // Made at the first call, which the language keeps to one thread, and then shared for the rest
    // of the run.
    static SystemFileSystem instance;
    return instance;
}
