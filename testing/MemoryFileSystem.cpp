/*
 * Answers the file system interface from three maps, of folders, files and symbolic links, keyed
 * by normalised path; a name stands in at most one of them, which adding, creating and renaming
 * all preserve. Calls given a folder's handle and a name build the path with entryPath, then share
 * openEntry, statusOfEntry, removeEntry and renameEntry, none of which follows a link at the last
 * part. A file's bytes and attributes live in a Node shared by its map entry and its open handles,
 * so a handle outlives a rename or removal. A handle with a null node stands for a folder, and its
 * path finds the folder's entry.
 */
#include "testing/MemoryFileSystem.h"

#include <cstring>
#include <stdexcept>

#include "os/Paths.h"

// Builds the key used in all three maps, so two spellings of a path must come out equal here:
// "/a//b/" gives "/a/b". An empty path stays empty.
std::string normalised(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (isPathSeparator(ch)) ch = '/';
        // A separator is dropped when the output already ends in one, so a run of them leaves a
        // single "/".
        if (!(ch == '/' && !out.empty() && out.back() == '/')) out += ch;
    }
    // The size test keeps the root: "/" alone must not become an empty string.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

namespace {

IoResult fail(std::errc error) {
    return IoResult::failed(error);
}

// One entry of a folder: no separator of the system (nor "/", the store's own), not "." or
// "..".
bool isEntryName(const std::string& name) {
    // The name is later joined to the folder's path as plain text, so a separator, "." or ".."
    // would make a key that is not a direct entry of that folder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kPathSeparators) == std::string::npos &&
           name.find('/') == std::string::npos;
}

// "." and ".." taken out of an absolute path by name.
std::string lexicallyNormal(const std::string& path) {
    // Collects the parts that remain: "/a/./b/../c" pushes a and b, drops b at "..", pushes c and
    // gives "/a/c". A ".." at the root has nothing to drop and is ignored, so "/../x" gives "/x".
    std::vector<std::string> parts;
    std::size_t start = 0;
    // After the last part start becomes size + 1, which ends the loop; a trailing "/" yields one
    // empty part, which is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// One device for the whole store: ids are drawn from the single counter nextId_ for folders, files
// and links alike, so no two entries share a device and id pair.
constexpr std::uint64_t kDevice = 1;

}  // namespace

// The root is its own parent, so code that lists a folder's entries by comparing parents has to
// leave "/" out. A path without any "/" gives ".".
std::string parentFolder(const std::string& path) {
    const std::string p = normalised(path);
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

MemoryFileSystem::MemoryFileSystem(std::uint64_t capacity) : capacity_(capacity) {
    // The root must be there from the start, because every later addition or creation requires its
    // parent to be in folders_.
    folders_["/"] = FolderNode{nextId_++};
}

// Takes the owner and group from the user and group members as they stand now, so a test that
// wants another owner sets them before the file is created. The access list stays 0; callers that
// need another set it themselves.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::newNode(std::vector<unsigned char> bytes,
                                                                  unsigned mode) {
    auto node = std::make_shared<Node>();
    node->bytes = std::move(bytes);
    node->mode = mode;
    node->owner = user;
    node->group = group;
    node->id = nextId_++;
    return node;
}

void MemoryFileSystem::addFolder(const std::string& path) {
    const std::string p = normalised(path);
    if (!folders_.count(parentFolder(p)) || files_.count(p) || links_.count(p))
        throw std::logic_error("cannot add folder " + p);
    // emplace leaves a folder that already exists as it is, with its id and its lock.
    folders_.emplace(p, FolderNode{nextId_++});
}

// Puts a fresh node under the name, even when a file is already there; handles open on the earlier
// file keep the earlier node. The capacity is not checked, so a store can be set up fuller than
// writes could make it.
void MemoryFileSystem::addFile(const std::string& path, std::vector<unsigned char> bytes,
                               unsigned mode) {
    const std::string p = normalised(path);
    if (!folders_.count(parentFolder(p)) || folders_.count(p) || links_.count(p))
        throw std::logic_error("cannot add file " + p);
    files_[p] = newNode(std::move(bytes), mode);
}

// The target is kept as written and need not exist; it is only interpreted when followed meets the
// link. An existing link of that name is replaced.
void MemoryFileSystem::addLink(const std::string& path, const std::string& target) {
    const std::string p = normalised(path);
    if (!folders_.count(parentFolder(p)) || folders_.count(p) || files_.count(p))
        throw std::logic_error("cannot add link " + p);
    links_[p] = Link{target, nextId_++};
}

void MemoryFileSystem::addFifo(const std::string& path) {
    addFile(path, {}, 0644);
    // addFile has just made a new node for this name, so no handle opened earlier can hold a
    // special one.
    files_[normalised(path)]->special = true;
}

void MemoryFileSystem::setAccessListOf(const std::string& path, std::uint32_t accessList) {
    auto it = files_.find(normalised(path));
    if (it == files_.end()) throw std::logic_error("no file " + path);
    // The value is set on the shared node, so handles already open on the file report it too.
    it->second->accessList = accessList;
}

void MemoryFileSystem::setOwnerOf(const std::string& path, std::uint32_t owner,
                                  std::uint32_t ownerGroup) {
    auto it = files_.find(normalised(path));
    if (it == files_.end()) throw std::logic_error("no file " + path);
    it->second->owner = owner;
    it->second->group = ownerGroup;
}

// Looks the name up among the files without following links, so a link gives nullopt, as do a
// folder, a FIFO and a missing file. The bytes returned are a copy.
std::optional<std::vector<unsigned char>> MemoryFileSystem::contents(
    const std::string& path) const {
    auto it = files_.find(normalised(path));
    if (it == files_.end() || it->second->special) return std::nullopt;
    return it->second->bytes;
}

std::map<std::string, std::vector<unsigned char>> MemoryFileSystem::files() const {
    std::map<std::string, std::vector<unsigned char>> all;
    for (const auto& [path, node] : files_)
        if (!node->special) all[path] = node->bytes;
    return all;
}

// The pointer goes into handles_, a std::map, so it survives the opening of other handles and ends
// only when this one is closed.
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

// Replaces one link at a time until a scan of the path finds none. With a link "/a/l" to "x",
// "/a/l/f" becomes "/a/x/f". The result need not exist: a link that leads nowhere gives the path
// it names, and callers check the maps. error is set only when nullopt is returned.
std::optional<std::string> MemoryFileSystem::followed(const std::string& path,
                                                      std::errc& error) const {
    std::string p = normalised(path);
    // Bounds loops of links such as one pointing to itself. Each pass replaces one link, and a
    // last pass has to find none, so a path that needs 39 replacements resolves and one that needs
    // 40 gives the error.
    for (int hops = 0; hops < 40; ++hops) {
        // The first part of the path, from the root down, that is a link.
        std::size_t end = 0;
        bool replaced = false;
        // The prefixes of "/a/b" are tried as "/a" and then "/a/b"; the search starts past the
        // leading "/", and at the last part end is npos, so the prefix is the whole path.
        while (end != std::string::npos && end < p.size()) {
            end = p.find('/', end + 1);
            const std::string prefix = p.substr(0, end);
            auto link = links_.find(prefix);
            if (link == links_.end()) continue;
            const std::string rest = end == std::string::npos ? "" : p.substr(end);
            const std::string& target = link->second.target;
            // A relative target counts from the folder that holds the link. For a link in the root
            // this gives "//x", which normalised turns into "/x".
            const std::string base =
                target.rfind('/', 0) == 0 ? target : parentFolder(prefix) + "/" + target;
            // The scan starts again from the root after this, since the target may itself pass
            // through links.
            p = lexicallyNormal(normalised(base) + rest);
            replaced = true;
            break;
        }
        if (!replaced) return p;
    }
    error = std::errc::too_many_symbolic_link_levels;
    return std::nullopt;
}

// Resolves all links, then opens what it reaches: a folder for Read or Folder, otherwise a regular
// file, which some modes create. CreateNew leaves early, because it must judge the name itself and
// not what a link there leads to.
IoResult MemoryFileSystem::open(const std::string& rawPath, OpenMode mode) {
    std::errc error{};
    std::string path = normalised(rawPath);
    if (mode == OpenMode::CreateNew) {
        // Not followed at its last part: whatever is there takes the name.
        const auto folder = followed(parentFolder(path), error);
        if (!folder) return fail(error);
        // The root is joined separately, since "/" + "/" + name would give a key with a double
        // separator that matches nothing in the maps.
        return openEntry(*folder == "/" ? "/" + nameOfPath(path) : *folder + "/" + nameOfPath(path),
                         mode);
    }
    const auto target = followed(path, error);
    if (!target) return fail(error);
    path = *target;
    const bool wantsWrite = mode != OpenMode::Read && mode != OpenMode::Folder;
    if (folders_.count(path)) {
        if (wantsWrite) return fail(std::errc::is_a_directory);
        // Marked readable although it has no node, so that read answers is_a_directory and not
        // bad_file_descriptor.
        handles_[nextFd_] = Handle{nullptr, path, true, false, false};
        // Numbers only go up and are not reused, so a call on a closed handle fails instead of
        // reaching a file opened later.
        return IoResult::done(nextFd_++);
    }
    if (mode == OpenMode::Folder)
        return fail(files_.count(path) ? std::errc::not_a_directory
                                       : std::errc::no_such_file_or_directory);
    // Read and ReadWrite are absent, so they need a file that is already there.
    const bool creates =
        mode == OpenMode::Create || mode == OpenMode::Append || mode == OpenMode::Lock;
    auto it = files_.find(path);
    if (it == files_.end()) {
        if (!creates || !folders_.count(parentFolder(path)))
            return fail(std::errc::no_such_file_or_directory);
        const unsigned permissions = mode == OpenMode::Create ? 0600 : 0644;
        it = files_.emplace(path, newNode({}, permissions)).first;
        if (mode == OpenMode::Create) it->second->accessList = accessListOfNewFiles;
    }
    if (it->second->special) return fail(kNotARegularFile);
    // Empties the existing node and does not make a new one: the file keeps its id, owner, mode
    // and access list, and other handles open on it see it empty at once.
    if (mode == OpenMode::Create) it->second->bytes.clear();
    handles_[nextFd_] =
        Handle{it->second, path, mode != OpenMode::Append, wantsWrite, mode == OpenMode::Append};
    return IoResult::done(nextFd_++);
}

// Serves both openAt and the CreateNew case of open. Append, Create and Lock are refused as
// invalid, so the only mode that makes a file here is CreateNew.
IoResult MemoryFileSystem::openEntry(const std::string& path, OpenMode mode) {
    if (mode != OpenMode::Read && mode != OpenMode::ReadWrite && mode != OpenMode::CreateNew &&
        mode != OpenMode::Folder)
        return fail(std::errc::invalid_argument);
    const bool exists = links_.count(path) || folders_.count(path) || files_.count(path);
    if (mode == OpenMode::CreateNew) {
        // A link counts as existing even when it leads nowhere, as with O_EXCL on POSIX.
        if (exists) return fail(std::errc::file_exists);
        if (!folders_.count(parentFolder(path))) return fail(std::errc::no_such_file_or_directory);
        auto node = newNode({}, 0600);
        node->accessList = accessListOfNewFiles;
        files_[path] = node;
        handles_[nextFd_] = Handle{node, path, true, true, false};
        return IoResult::done(nextFd_++);
    }
    // The error POSIX systems give as ELOOP when O_NOFOLLOW meets a link.
    if (links_.count(path)) return fail(std::errc::too_many_symbolic_link_levels);
    if (folders_.count(path)) {
        // Stricter than open, which also lets a folder be opened with Read.
        if (mode != OpenMode::Folder) return fail(std::errc::is_a_directory);
        handles_[nextFd_] = Handle{nullptr, path, true, false, false};
        return IoResult::done(nextFd_++);
    }
    auto it = files_.find(path);
    if (it == files_.end()) return fail(std::errc::no_such_file_or_directory);
    if (mode == OpenMode::Folder) return fail(std::errc::not_a_directory);
    if (it->second->special) return fail(kNotARegularFile);
    handles_[nextFd_] = Handle{it->second, path, true, mode == OpenMode::ReadWrite, false};
    return IoResult::done(nextFd_++);
}

IoResult MemoryFileSystem::read(FileHandle fd, void* buffer, std::size_t count,
                                std::uint64_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->readable) return fail(std::errc::bad_file_descriptor);
    if (!h->node) return fail(std::errc::is_a_directory);
    const auto& bytes = h->node->bytes;
    // An offset at or past the end reads 0 bytes, which is how the end of the file shows; it also
    // keeps the subtraction below from wrapping.
    if (offset >= bytes.size()) return IoResult::done(0);
    const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return IoResult::done(static_cast<std::int64_t>(n));
}

// Only the bytes that lengthen the file count against the capacity, so overwriting works on a full
// store. A writable handle has a node, since folder handles are opened without the right to write.
IoResult MemoryFileSystem::write(FileHandle fd, const void* buffer, std::size_t count,
                                 std::uint64_t offset) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(std::errc::bad_file_descriptor);
    auto& bytes = h->node->bytes;
    // An appending handle ignores the offset and takes the end as it is now, so several such
    // handles on one file do not overwrite each other.
    const std::uint64_t start = h->append ? bytes.size() : offset;
    const std::uint64_t end = start + count;
    const std::uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
    const std::uint64_t stored = storedBytes();
    // Files added during setup may exceed the capacity already; the test keeps the unsigned
    // difference from wrapping into a huge room.
    const std::uint64_t room = stored < capacity_ ? capacity_ - stored : 0;
    std::size_t n = count;
    if (growth > room) {
        // A full disk takes what still fits, then refuses.
        const std::uint64_t fits = bytes.size() + room > start ? bytes.size() + room - start : 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fits));
        if (n == 0) return fail(std::errc::no_space_on_device);
    }
    // A write that starts past the end fills the gap with zeros, as POSIX does.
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
    status.accessList = h->node ? h->node->accessList : 0;
    status.names = h->node ? 0 : 1;
    // Counts the entries that still hold this node, so an open file reports 0 names once it is
    // removed or renamed over.
    for (const auto& entry : files_) status.names += entry.second == h->node;
    status.kind = h->node ? EntryKind::File : EntryKind::Folder;
    status.device = kDevice;
    // Folders are neither removed nor renamed here, so the path of an open folder handle is sure
    // to be found.
    status.id = h->node ? h->node->id : folders_.at(h->path).id;
    return IoResult::done();
}

// Describes the entry itself, as lstat does: for a link the kind is Link and the size is the
// length of its target. Unlike status it needs no handle, so it can also report a FIFO, as Other.
IoResult MemoryFileSystem::statusOfEntry(const std::string& path, FileStatus& status) const {
    status = FileStatus{};
    status.hasOwner = true;
    status.device = kDevice;
    if (auto link = links_.find(path); link != links_.end()) {
        status.kind = EntryKind::Link;
        status.size = link->second.target.size();
        status.permissions = 0777;
        status.owner = user;
        status.group = group;
        status.id = link->second.id;
        return IoResult::done();
    }
    if (auto folder = folders_.find(path); folder != folders_.end()) {
        status.kind = EntryKind::Folder;
        status.size = 4096;
        status.permissions = 0755;
        status.id = folder->second.id;
        return IoResult::done();
    }
    auto it = files_.find(path);
    if (it == files_.end()) return fail(std::errc::no_such_file_or_directory);
    const Node& node = *it->second;
    status.kind = node.special ? EntryKind::Other : EntryKind::File;
    status.size = node.bytes.size();
    status.permissions = node.mode;
    status.owner = node.owner;
    status.group = node.group;
    status.accessList = node.accessList;
    status.id = node.id;
    status.names = 0;
    for (const auto& entry : files_) status.names += entry.second == it->second;
    return IoResult::done();
}

IoResult MemoryFileSystem::setPermissions(FileHandle fd, unsigned permissions) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    // Keeps the permission bits with set-user-id, set-group-id and sticky. On a folder's handle
    // this and the two calls below succeed without changing anything.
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

IoResult MemoryFileSystem::setAccessList(FileHandle fd, std::uint32_t accessList) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node) h->node->accessList = accessList;
    return IoResult::done();
}

// Writes land in the node at once, so there is nothing to flush and only the handle is checked.
IoResult MemoryFileSystem::flush(FileHandle fd) {
    return handle(fd) == nullptr ? fail(std::errc::bad_file_descriptor) : IoResult::done();
}

IoResult MemoryFileSystem::truncate(FileHandle fd, std::uint64_t length) {
    Handle* h = handle(fd);
    if (h == nullptr || !h->writable) return fail(std::errc::bad_file_descriptor);
    if (length > h->node->bytes.size()) {
        const std::uint64_t growth = length - h->node->bytes.size();
        // All or nothing, where write would take a part: with capacity 100 and 90 bytes stored in
        // this file, a length of 100 is granted and 101 is refused with the file unchanged.
        if (storedBytes() + growth > capacity_) return fail(std::errc::no_space_on_device);
    }
    h->node->bytes.resize(static_cast<std::size_t>(length), 0);
    return IoResult::done();
}

IoResult MemoryFileSystem::lock(FileHandle fd) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    // The lock sits on the node or the folder and not on the name, so it follows a renamed file,
    // and a second handle on the same file meets it. Locking again through the holding handle
    // succeeds.
    FileHandle& holder = h->node ? h->node->lockedBy : folders_.at(h->path).lockedBy;
    if (holder != -1 && holder != fd) return fail(std::errc::resource_unavailable_try_again);
    holder = fd;
    return IoResult::done();
}

IoResult MemoryFileSystem::close(FileHandle fd) {
    Handle* h = handle(fd);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    // Only the holder's close releases the lock; closing another handle on the same file leaves it
    // held. This comes before the erase below, which ends the life of what h points to.
    if (h->node && h->node->lockedBy == fd) h->node->lockedBy = -1;
    if (!h->node)
        if (auto folder = folders_.find(h->path);
            folder != folders_.end() && folder->second.lockedBy == fd)
            folder->second.lockedBy = -1;
    handles_.erase(fd);
    return IoResult::done();
}

// Removes a link itself and leaves its target alone. beforeUnlink is called for files only, after
// the checks, so it is not told of a removal that fails.
IoResult MemoryFileSystem::removeEntry(const std::string& path) {
    if (folders_.count(path)) return fail(std::errc::is_a_directory);
    if (links_.erase(path)) return IoResult::done();
    if (!files_.count(path)) return fail(std::errc::no_such_file_or_directory);
    if (beforeUnlink) beforeUnlink(path);
    files_.erase(path);
    return IoResult::done();
}

IoResult MemoryFileSystem::remove(const std::string& rawPath) {
    std::errc error{};
    // Links are followed in the folder part only, so that removing a link does not reach the file
    // it leads to.
    const auto folder = followed(parentFolder(rawPath), error);
    if (!folder) return fail(error);
    const std::string name = nameOfPath(normalised(rawPath));
    return removeEntry(*folder == "/" ? "/" + name : *folder + "/" + name);
}

// Moves a file or a link to another name, displacing a file or link already there; handles open on
// a displaced file keep its node. Every check comes before the first change, so a refused rename
// leaves the store as it was.
IoResult MemoryFileSystem::renameEntry(const std::string& from, const std::string& to) {
    if (folders_.count(from)) return fail(std::errc::cross_device_link);  // folders stay put
    const bool isLink = links_.count(from) > 0;
    auto it = files_.find(from);
    if (!isLink && it == files_.end()) return fail(std::errc::no_such_file_or_directory);
    if (folders_.count(to)) return fail(std::errc::is_a_directory);
    if (!folders_.count(parentFolder(to))) return fail(std::errc::no_such_file_or_directory);
    // Has to come before the moves: a link renamed to itself would be assigned and then erased,
    // and so be lost.
    if (from == to) return IoResult::done();
    if (isLink) {
        // The name may belong to a file, and leaving it there would put the name in two maps at
        // once.
        files_.erase(to);
        links_[to] = links_.at(from);
        links_.erase(from);
        return IoResult::done();
    }
    // The iterator found above is used again after this call, so the hook must leave the entry of
    // from in place.
    if (beforeRename) beforeRename(from, to);
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    links_.erase(to);
    files_[to] = std::move(node);
    return IoResult::done();
}

IoResult MemoryFileSystem::replace(const std::string& rawFrom, const std::string& rawTo) {
    return renameEntry(normalised(rawFrom), normalised(rawTo));
}

// There is nothing to flush; the call only tells whether the path leads to a folder.
IoResult MemoryFileSystem::flushFolder(const std::string& rawPath) {
    std::errc error{};
    const auto path = followed(rawPath, error);
    if (!path) return fail(error);
    if (folders_.count(*path)) return IoResult::done();
    return fail(files_.count(*path) ? std::errc::not_a_directory
                                    : std::errc::no_such_file_or_directory);
}

// Picks the entries whose parent is exactly this folder, so deeper ones are left out. They come as
// folders, then files, then links, each group in path order. On failure entries is left untouched.
IoResult MemoryFileSystem::listFolder(const std::string& rawPath,
                                      std::vector<FolderEntry>& entries) {
    std::errc error{};
    const auto followedPath = followed(rawPath, error);
    if (!followedPath) return fail(error);
    const std::string& path = *followedPath;
    if (!folders_.count(path))
        return fail(files_.count(path) ? std::errc::not_a_directory
                                       : std::errc::no_such_file_or_directory);
    entries.clear();
    for (const auto& folder : folders_)
        if (folder.first != "/" && parentFolder(folder.first) == path)
            entries.push_back({nameOfPath(folder.first), EntryKind::Folder});
    for (const auto& [file, node] : files_)
        if (parentFolder(file) == path)
            entries.push_back(
                {nameOfPath(file), node->special ? EntryKind::Other : EntryKind::File});
    for (const auto& link : links_) {
        if (parentFolder(link.first) != path) continue;
        // A link is listed as the kind of what it leads to, where listAt reports it as a link.
        EntryKind kind = EntryKind::Other;  // a link that leads nowhere
        std::errc ignored{};
        if (const auto target = followed(link.first, ignored)) {
            if (folders_.count(*target))
                kind = EntryKind::Folder;
            else if (auto file = files_.find(*target); file != files_.end())
                kind = file->second->special ? EntryKind::Other : EntryKind::File;
        }
        entries.push_back({nameOfPath(link.first), kind});
    }
    return IoResult::done();
}

IoResult MemoryFileSystem::resolveLinks(const std::string& path, std::string& target) {
    std::errc error{};
    const auto p = followed(path, error);
    if (!p) return fail(error);
    if (!files_.count(*p) && !folders_.count(*p)) return fail(std::errc::no_such_file_or_directory);
    // A path without links is handed back in the caller's own spelling: "/a//b" stays "/a//b" and
    // is not shortened to "/a/b".
    target = *p == normalised(path) ? path : *p;
    return IoResult::done();
}

// Turns a folder's handle and a name into a key for the maps, and is where the calls through a
// handle get their errors for a bad handle, a handle on a file and an unusable name. It does not
// look whether the entry exists.
IoResult MemoryFileSystem::entryPath(FileHandle folder, const std::string& name,
                                     std::string& path) {
    Handle* h = handle(folder);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node) return fail(std::errc::not_a_directory);
    if (!isEntryName(name)) return fail(std::errc::invalid_argument);
    path = h->path == "/" ? "/" + name : h->path + "/" + name;
    return IoResult::done();
}

IoResult MemoryFileSystem::openAt(FileHandle folder, const std::string& name, OpenMode mode,
                                  FileStatus* status) {
    std::string path;
    if (IoResult r = entryPath(folder, name, path); !r.ok()) return r;
    const IoResult opened = openEntry(path, mode);
    // The status comes from the handle just opened, so it describes the very file the caller
    // holds. It is left alone when the open fails.
    if (opened.ok() && status) this->status(opened.value, *status);
    return opened;
}

IoResult MemoryFileSystem::statusAt(FileHandle folder, const std::string& name,
                                    FileStatus& status) {
    std::string path;
    if (IoResult r = entryPath(folder, name, path); !r.ok()) return r;
    return statusOfEntry(path, status);
}

IoResult MemoryFileSystem::removeAt(FileHandle folder, const std::string& name) {
    std::string path;
    if (IoResult r = entryPath(folder, name, path); !r.ok()) return r;
    return removeEntry(path);
}

// Both names belong to the one folder, so a file cannot change folders through this call.
IoResult MemoryFileSystem::renameAt(FileHandle folder, const std::string& from,
                                    const std::string& to) {
    std::string fromPath, toPath;
    if (IoResult r = entryPath(folder, from, fromPath); !r.ok()) return r;
    if (IoResult r = entryPath(folder, to, toPath); !r.ok()) return r;
    return renameEntry(fromPath, toPath);
}

// Needs no link resolution, since the handle's path was resolved when it was opened.
IoResult MemoryFileSystem::listAt(FileHandle folder, std::vector<FolderEntry>& entries) {
    Handle* h = handle(folder);
    if (h == nullptr) return fail(std::errc::bad_file_descriptor);
    if (h->node) return fail(std::errc::not_a_directory);
    entries.clear();
    for (const auto& sub : folders_)
        if (sub.first != "/" && parentFolder(sub.first) == h->path)
            entries.push_back({nameOfPath(sub.first), EntryKind::Folder});
    for (const auto& [file, node] : files_)
        if (parentFolder(file) == h->path)
            entries.push_back(
                {nameOfPath(file), node->special ? EntryKind::Other : EntryKind::File});
    // Links are given as such and not followed, so a caller can tell them from the files and
    // folders they lead to.
    for (const auto& link : links_)
        if (parentFolder(link.first) == h->path)
            entries.push_back({nameOfPath(link.first), EntryKind::Link});
    return IoResult::done();
}
