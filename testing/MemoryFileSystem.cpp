#include "testing/MemoryFileSystem.h"

#include <cstring>
#include <stdexcept>

#include "os/Paths.h"

std::string normalised(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (isPathSeparator(ch)) ch = '/';
        if (!(ch == '/' && !out.empty() && out.back() == '/')) out += ch;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

namespace {

IoResult fail(std::errc error) {
    return IoResult::failed(error);
}

}  // namespace

std::string parentFolder(const std::string& path) {
    const std::string p = normalised(path);
    const auto slash = p.find_last_of('/');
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

MemoryFileSystem::Handle* MemoryFileSystem::handle(FileHandle fd) {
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

IoResult MemoryFileSystem::open(const std::string& rawPath, OpenMode mode) {
    const std::string path = normalised(rawPath);
    const bool wantsWrite = mode != OpenMode::Read && mode != OpenMode::Folder;
    if (folders_.count(path)) {
        if (wantsWrite) return fail(std::errc::is_a_directory);
        handles_[nextFd_] = Handle{nullptr, path, true, false, false};
        return IoResult::done(nextFd_++);
    }
    if (mode == OpenMode::Folder)
        return fail(files_.count(path) ? std::errc::not_a_directory
                                       : std::errc::no_such_file_or_directory);
    const bool creates =
        mode == OpenMode::Create || mode == OpenMode::Append || mode == OpenMode::Lock;
    auto it = files_.find(path);
    if (it == files_.end()) {
        if (!creates || !folders_.count(parentFolder(path)))
            return fail(std::errc::no_such_file_or_directory);
        const unsigned permissions = mode == OpenMode::Create ? 0600 : 0644;
        it = files_.emplace(path, std::make_shared<Node>(Node{{}, permissions})).first;
    }
    if (mode == OpenMode::Create) it->second->bytes.clear();
    handles_[nextFd_] =
        Handle{it->second, path, mode != OpenMode::Append, wantsWrite, mode == OpenMode::Append};
    return IoResult::done(nextFd_++);
}

IoResult MemoryFileSystem::read(FileHandle fd, void* buffer, std::size_t count,
                                std::uint64_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->readable) return fail(std::errc::bad_file_descriptor);
    if (!h->node) return fail(std::errc::is_a_directory);
    const auto& bytes = h->node->bytes;
    if (offset >= bytes.size()) return IoResult::done(0);
    const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return IoResult::done(static_cast<std::int64_t>(n));
}

IoResult MemoryFileSystem::write(FileHandle fd, const void* buffer, std::size_t count,
                                 std::uint64_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(std::errc::bad_file_descriptor);
    auto& bytes = h->node->bytes;
    const std::uint64_t start = h->append ? bytes.size() : offset;
    const std::uint64_t end = start + count;
    const std::uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
    const std::uint64_t stored = storedBytes();
    const std::uint64_t room = stored < capacity_ ? capacity_ - stored : 0;
    std::size_t n = count;
    if (growth > room) {
        // A full disk takes what still fits, then refuses.
        const std::uint64_t fits = bytes.size() + room > start ? bytes.size() + room - start : 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fits));
        if (n == 0) return fail(std::errc::no_space_on_device);
    }
    if (start + n > bytes.size()) bytes.resize(static_cast<std::size_t>(start + n), 0);
    std::memcpy(bytes.data() + start, buffer, n);
    return IoResult::done(static_cast<std::int64_t>(n));
}

IoResult MemoryFileSystem::status(FileHandle fd, FileStatus& status) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    status.size = h->node ? h->node->bytes.size() : 4096;
    status.permissions = h->node ? h->node->mode : 0755;
    status.hasOwner = true;
    status.owner = h->node ? h->node->owner : 0;
    status.group = h->node ? h->node->group : 0;
    status.names = h->node ? 0 : 1;
    for (const auto& entry : files_) status.names += entry.second == h->node;
    return IoResult::done();
}

IoResult MemoryFileSystem::setPermissions(FileHandle fd, unsigned permissions) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node) h->node->mode = permissions & 07777;
    return IoResult::done();
}

IoResult MemoryFileSystem::setOwner(FileHandle fd, std::uint32_t owner, std::uint32_t group) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node) {
        h->node->owner = owner;
        h->node->group = group;
    }
    return IoResult::done();
}

IoResult MemoryFileSystem::flush(FileHandle fd) {
    return handle(fd) == nullptr ? fail(std::errc::bad_file_descriptor) : IoResult::done();
}

IoResult MemoryFileSystem::truncate(FileHandle fd, std::uint64_t length) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(std::errc::bad_file_descriptor);
    if (length > h->node->bytes.size()) {
        const std::uint64_t growth = length - h->node->bytes.size();
        if (storedBytes() + growth > capacity_) return fail(std::errc::no_space_on_device);
    }
    h->node->bytes.resize(static_cast<std::size_t>(length), 0);
    return IoResult::done();
}

IoResult MemoryFileSystem::lock(FileHandle fd) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (!h->node) return IoResult::done();
    if (h->node->lockedBy != -1 && h->node->lockedBy != fd)
        return fail(std::errc::resource_unavailable_try_again);
    h->node->lockedBy = fd;
    return IoResult::done();
}

IoResult MemoryFileSystem::close(FileHandle fd) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node && h->node->lockedBy == fd) h->node->lockedBy = -1;
    handles_.erase(fd);
    return IoResult::done();
}

IoResult MemoryFileSystem::remove(const std::string& rawPath) {
    const std::string path = normalised(rawPath);
    if (folders_.count(path)) return fail(std::errc::is_a_directory);
    if (!files_.count(path)) return fail(std::errc::no_such_file_or_directory);
    if (beforeUnlink) beforeUnlink(path);
    files_.erase(path);
    return IoResult::done();
}

IoResult MemoryFileSystem::replace(const std::string& rawFrom, const std::string& rawTo) {
    const std::string from = normalised(rawFrom), to = normalised(rawTo);
    if (folders_.count(from)) return fail(std::errc::cross_device_link);  // folders stay put
    auto it = files_.find(from);
    if (it == files_.end()) return fail(std::errc::no_such_file_or_directory);
    if (folders_.count(to)) return fail(std::errc::is_a_directory);
    if (!folders_.count(parentFolder(to))) return fail(std::errc::no_such_file_or_directory);
    if (from == to) return IoResult::done();
    if (beforeRename) beforeRename(from, to);
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    files_[to] = std::move(node);
    return IoResult::done();
}

IoResult MemoryFileSystem::flushFolder(const std::string& rawPath) {
    const std::string path = normalised(rawPath);
    if (folders_.count(path)) return IoResult::done();
    return fail(files_.count(path) ? std::errc::not_a_directory
                                   : std::errc::no_such_file_or_directory);
}

IoResult MemoryFileSystem::listFolder(const std::string& rawPath,
                                      std::vector<FolderEntry>& entries) {
    const std::string path = normalised(rawPath);
    if (!folders_.count(path))
        return fail(files_.count(path) ? std::errc::not_a_directory
                                       : std::errc::no_such_file_or_directory);
    entries.clear();
    for (const auto& folder : folders_)
        if (folder != "/" && parentFolder(folder) == path)
            entries.push_back({folder.substr(folder.find_last_of('/') + 1), EntryKind::Folder});
    for (const auto& entry : files_)
        if (parentFolder(entry.first) == path)
            entries.push_back(
                {entry.first.substr(entry.first.find_last_of('/') + 1), EntryKind::File});
    return IoResult::done();
}

IoResult MemoryFileSystem::resolveLinks(const std::string& path, std::string& target) {
    // No links are held here.
    const std::string p = normalised(path);
    if (!files_.count(p) && !folders_.count(p)) return fail(std::errc::no_such_file_or_directory);
    target = path;
    return IoResult::done();
}
