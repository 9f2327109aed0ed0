/*
 * Implements POSIX-style file calls on in-memory maps, reporting failure as -1 with errno set.
 * Paths are normalised on entry and looked up among the folders and files; an open file handle
 * then shares ownership of the file's node, so later reads and writes go to that node and not
 * through the path. Renaming or unlinking therefore changes only which name leads to a node. Setup
 * calls throw std::logic_error on a bad path instead of setting errno, and a parent folder must be
 * added before anything inside it.
 */
#include "fuzz/MemoryFileSystem.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// One spelling per path: repeated and trailing separators removed.
std::string normalised(const std::string& path) {
    // "//a//b/" becomes "/a/b" and "/" stays as it is. "." and ".." are not resolved, so they
    // count as ordinary names.
    std::string out;
    for (char ch : path)
        if (!(ch == '/' && !out.empty() && out.back() == '/')) out += ch;
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Lets a caller set errno and return in one statement; the -1 also converts correctly where
// ssize_t is returned.
int fail(int errnum) {
    errno = errnum;
    return -1;
}

}  // namespace

std::string parentFolder(const std::string& path) {
    const std::string p = normalised(path);
    const auto slash = p.find_last_of('/');
    // A path without a separator gives ".", which never gets into the folder set, so creating a
    // file by a relative path fails.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

MemoryFileSystem::MemoryFileSystem(std::uint64_t capacity) : capacity_(capacity) {
    folders_.insert("/");
}

void MemoryFileSystem::addFolder(const std::string& path) {
    const std::string p = normalised(path);
    if (!folders_.count(parentFolder(p)) || files_.count(p))
        throw std::logic_error("cannot add folder " + p);
    folders_.insert(p);
}

void MemoryFileSystem::addFile(const std::string& path, std::vector<unsigned char> bytes,
                               unsigned mode) {
    const std::string p = normalised(path);
    if (!folders_.count(parentFolder(p)) || folders_.count(p))
        throw std::logic_error("cannot add file " + p);
    // A fresh node replaces an existing one, so handles already open keep the old bytes. The
    // capacity is not checked here.
    files_[p] = std::make_shared<Node>(Node{std::move(bytes), mode});
}

std::optional<std::vector<unsigned char>> MemoryFileSystem::contents(
    const std::string& path) const {
    auto it = files_.find(normalised(path));
    if (it == files_.end()) return std::nullopt;
    return it->second->bytes;
}

std::map<std::string, std::vector<unsigned char>> MemoryFileSystem::files() const {
    std::map<std::string, std::vector<unsigned char>> all;
    for (const auto& [path, node] : files_) all[path] = node->bytes;
    return all;
}

MemoryFileSystem::Handle* MemoryFileSystem::handle(int fd) {
    auto it = handles_.find(fd);
    return it == handles_.end() ? nullptr : &it->second;
}

std::uint64_t MemoryFileSystem::storedBytes() const {
    // Unlinked files that are still open hold their space too, as on a real disk; counting
    // only the named ones is close enough for a limit that exists to stop runaway writes.
    std::uint64_t total = 0;
    for (const auto& entry : files_) total += entry.second->bytes.size();
    return total;
}

int MemoryFileSystem::open(const std::string& rawPath, int flags, unsigned mode) {
    const std::string path = normalised(rawPath);
    const int access = flags & O_ACCMODE;
    const bool wantsWrite = access == O_WRONLY || access == O_RDWR;
    if (folders_.count(path)) {
        if (wantsWrite) return fail(EISDIR);
        // The null node marks a folder. The handle is readable so that pread gets past its EBADF
        // test and reports EISDIR.
        handles_[nextFd_] = Handle{nullptr, path, true, false, false};
        // Descriptor numbers are not reused after close, so a stale one gives EBADF instead of
        // reaching another file.
        return nextFd_++;
    }
    if (flags & O_DIRECTORY) return fail(files_.count(path) ? ENOTDIR : ENOENT);
    auto it = files_.find(path);
    if (it == files_.end()) {
        if (!(flags & O_CREAT)) return fail(ENOENT);
        if (!folders_.count(parentFolder(path))) return fail(ENOENT);
        it = files_.emplace(path, std::make_shared<Node>(Node{{}, mode & 07777})).first;
    } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
        return fail(EEXIST);
    }
    // The node is shared, so every handle open on this file sees it emptied.
    if ((flags & O_TRUNC) && wantsWrite) it->second->bytes.clear();
    handles_[nextFd_] =
        Handle{it->second, path, access != O_WRONLY, wantsWrite, (flags & O_APPEND) != 0};
    return nextFd_++;
}

ssize_t MemoryFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->readable) return fail(EBADF);
    if (!h->node) return fail(EISDIR);
    if (offset < 0) return fail(EINVAL);
    const auto& bytes = h->node->bytes;
    const auto start = static_cast<std::uint64_t>(offset);
    // Must come before the subtraction below, which is unsigned and would wrap for an offset past
    // the end. With 10 bytes, a read of 4 at offset 8 returns 2, and one at offset 10 returns 0.
    if (start >= bytes.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - start);
    std::memcpy(buffer, bytes.data() + start, n);
    return static_cast<ssize_t>(n);
}

ssize_t MemoryFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(EBADF);
    if (offset < 0) return fail(EINVAL);
    auto& bytes = h->node->bytes;
    // An append handle ignores the offset, though a negative one has already been refused.
    const std::uint64_t start = h->append ? bytes.size() : static_cast<std::uint64_t>(offset);
    const std::uint64_t end = start + count;
    // Only bytes past the present end use up capacity; overwriting costs nothing, even on a full
    // store.
    const std::uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
    const std::uint64_t stored = storedBytes();
    // Files added during setup can exceed the capacity, so the plain difference could wrap around.
    const std::uint64_t room = stored < capacity_ ? capacity_ - stored : 0;
    std::size_t n = count;
    // Example: capacity 100, 90 stored, a 20-byte file and a write of 30 at offset 10. Growth is
    // 20 and room 10, so 20 + 10 - 10 = 20 bytes are written and the file ends at 30. The next
    // write at offset 30 finds no room and gets ENOSPC.
    if (growth > room) {
        // A full disk takes what still fits, then refuses.
        const std::uint64_t fits = bytes.size() + room > start ? bytes.size() + room - start : 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fits));
        if (n == 0) return fail(ENOSPC);
    }
    // A write starting past the end leaves a gap, which is filled with zeros.
    if (start + n > bytes.size()) bytes.resize(static_cast<std::size_t>(start + n), 0);
    std::memcpy(bytes.data() + start, buffer, n);
    return static_cast<ssize_t>(n);
}

int MemoryFileSystem::fstat(int fd, FileStatus& status) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(EBADF);
    // Folders have no node, so they report a fixed size and mode.
    status.size = h->node ? h->node->bytes.size() : 4096;
    status.mode = h->node ? h->node->mode : 0755;
    return 0;
}

int MemoryFileSystem::fchmod(int fd, unsigned mode) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(EBADF);
    if (h->node) h->node->mode = mode & 07777;
    return 0;
}

int MemoryFileSystem::fsync(int fd) {
    return handle(fd) == nullptr ? fail(EBADF) : 0;
}

int MemoryFileSystem::ftruncate(int fd, off_t length) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(EBADF);
    if (length < 0) return fail(EINVAL);
    // Growth is all or nothing here, unlike the partial write in pwrite. Shrinking needs no
    // capacity check.
    if (static_cast<std::uint64_t>(length) > h->node->bytes.size()) {
        const std::uint64_t growth = static_cast<std::uint64_t>(length) - h->node->bytes.size();
        const std::uint64_t stored = storedBytes();
        if (stored + growth > capacity_) return fail(ENOSPC);
    }
    h->node->bytes.resize(static_cast<std::size_t>(length), 0);
    return 0;
}

int MemoryFileSystem::close(int fd) {
    return handles_.erase(fd) == 1 ? 0 : fail(EBADF);
}

int MemoryFileSystem::unlink(const std::string& rawPath) {
    const std::string path = normalised(rawPath);
    if (folders_.count(path)) return fail(EISDIR);
    if (!files_.count(path)) return fail(ENOENT);
    // Runs after the checks and before the erase, so the hook can still read the file. Open
    // handles keep the node alive afterwards.
    if (beforeUnlink) beforeUnlink(path);
    files_.erase(path);
    return 0;
}

int MemoryFileSystem::rename(const std::string& rawFrom, const std::string& rawTo) {
    const std::string from = normalised(rawFrom), to = normalised(rawTo);
    if (folders_.count(from)) return fail(EXDEV);  // folders are never moved here
    auto it = files_.find(from);
    if (it == files_.end()) return fail(ENOENT);
    if (folders_.count(to)) return fail(EISDIR);
    if (!folders_.count(parentFolder(to))) return fail(ENOENT);
    // Renaming a file to itself succeeds without calling the hook, as nothing changes.
    if (from == to) return 0;
    // The hook must not remove the source entry, because the iterator to it is used again below.
    if (beforeRename) beforeRename(from, to);
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    // Any file already at the target loses its name here, but handles open on it keep its old
    // node.
    files_[to] = std::move(node);
    return 0;
}

int MemoryFileSystem::listFolder(const std::string& rawPath, std::vector<FolderEntry>& entries) {
    const std::string path = normalised(rawPath);
    if (!folders_.count(path)) return fail(files_.count(path) ? ENOTDIR : ENOENT);
    entries.clear();
    // The root is its own parent by parentFolder, so without the exclusion it would list itself
    // under an empty name. Only direct children match; deeper entries have another parent.
    for (const auto& folder : folders_)
        if (folder != "/" && parentFolder(folder) == path)
            entries.push_back({folder.substr(folder.find_last_of('/') + 1), EntryKind::Folder});
    for (const auto& entry : files_)
        if (parentFolder(entry.first) == path)
            entries.push_back(
                {entry.first.substr(entry.first.find_last_of('/') + 1), EntryKind::File});
    return 0;
}
