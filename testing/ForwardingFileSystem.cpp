/*
 * Turns the file system operations into Call records, so that a derived class can watch or change
 * them at one point. A public method fills in a Call and gives it to pass(), which completes its
 * path and hands it to intercept(); an override there reaches the parent file system through
 * forward(). Calls on a handle carry no path of their own, so paths_ remembers the path of each
 * handle from its successful open until its close. That map is shared between threads and guarded
 * by mutex_.
 */
#include "testing/ForwardingFileSystem.h"

#include "os/Paths.h"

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
        case Op::SetPermissions:
            return "set permissions";
        case Op::SetOwner:
            return "set owner";
        case Op::SetAccessList:
            return "set access list";
        case Op::Flush:
            return "flush";
        case Op::Truncate:
            return "truncate";
        case Op::Lock:
            return "lock";
        case Op::Close:
            return "close";
        case Op::Remove:
            return "remove";
        case Op::Replace:
            return "replace";
        case Op::FlushFolder:
            return "flush folder";
        case Op::List:
            return "list";
        case Op::ResolveLinks:
            return "resolve links";
    }
    // Reached for a value that matches no case above. The switch has no default label, so
    // compilers that check enum switches can point out a missing operation.
    return "?";
}

const char* modeName(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return "read";
        case OpenMode::ReadWrite:
            return "read and write";
        case OpenMode::Create:
            return "create";
        case OpenMode::Append:
            return "append";
        case OpenMode::Lock:
            return "lock";
        case OpenMode::Folder:
            return "folder";
        case OpenMode::CreateNew:
            return "create new";
    }
    return "?";
}

// Returns a copy made under the lock, because another thread may erase the entry as soon as the
// lock is released. A handle that is not in the map gives an empty path.
std::string ForwardingFileSystem::pathOf(FileHandle file) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = paths_.find(file);
    return it == paths_.end() ? "" : it->second;
}

// Takes the Call by value: the path is filled in here, and an override of intercept() may change
// the call before forwarding it, for example halve its count.
IoResult ForwardingFileSystem::pass(Call call) {
    // The path of such a call was already put together from the folder's path and the name, so no
    // lookup is needed.
    if (call.throughFolder()) {
        const IoResult result = intercept(call);
        if (call.op == Op::Open && result.ok()) {
            std::lock_guard<std::mutex> hold(mutex_);
            // Assignment through the index replaces whatever path an earlier use of the same
            // handle number left behind.
            paths_[result.value] = call.path;
        }
        return result;
    }
    // Operations that name their target by path have it already; the others name a handle, whose
    // path is looked up.
    switch (call.op) {
        case Op::Open:
        case Op::Remove:
        case Op::Replace:
        case Op::FlushFolder:
        case Op::List:
        case Op::ResolveLinks:
            break;
        case Op::Close: {
            // Forgotten before the parent closes it, since its number may be handed out
            // again at once on another thread.
            std::lock_guard<std::mutex> hold(mutex_);
            // The path moves into the call, so intercept() can still tell which file is being
            // closed. An unknown handle leaves the path empty. The entry is gone even if the close
            // then reports an error.
            if (auto it = paths_.find(call.file); it != paths_.end()) {
                call.path = std::move(it->second);
                paths_.erase(it);
            }
            break;
        }
        default:
            call.path = pathOf(call.file);
            break;
    }
    // mutex_ is not held here, so calls from several threads can be under way together and a slow
    // one does not block path lookups.
    const IoResult result = intercept(call);
    if (call.op == Op::Open && result.ok()) {
        std::lock_guard<std::mutex> hold(mutex_);
        paths_[result.value] = call.path;
    }
    return result;
}

// Unpacks a Call into the matching method of the parent. The same operation has two forms: Remove
// with a folder handle becomes removeAt, and without one it becomes remove on the full path. Each
// case relies on the fields that the public method for it has set, such as the pointers
// dereferenced for Stat and List.
IoResult ForwardingFileSystem::forward(const Call& c) {
    FileSystem& p = parent_;
    if (c.throughFolder()) {
        switch (c.op) {
            case Op::Open:
                // Here status stays a pointer, handed on as the caller gave it, while statusAt
                // takes a reference and so needs it set.
                return p.openAt(c.folder, c.name, c.mode, c.status);
            case Op::Stat:
                return p.statusAt(c.folder, c.name, *c.status);
            case Op::Remove:
                return p.removeAt(c.folder, c.name);
            case Op::Replace:
                return p.renameAt(c.folder, c.fromName, c.name);
            case Op::List:
                return p.listAt(c.folder, *c.entries);
            // The remaining operations work on an open file or a plain path and have no form
            // relative to a folder.
            default:
                return IoResult::failed(std::errc::function_not_supported);
        }
    }
    switch (c.op) {
        case Op::Open:
            return p.open(c.path, c.mode);
        case Op::Read:
            return p.read(c.file, c.into, c.count, c.offset);
        case Op::Write:
            return p.write(c.file, c.data, c.count, c.offset);
        case Op::Stat:
            return p.status(c.file, *c.status);
        case Op::SetPermissions:
            return p.setPermissions(c.file, c.permissions);
        case Op::SetOwner:
            return p.setOwner(c.file, c.owner, c.group);
        case Op::SetAccessList:
            return p.setAccessList(c.file, c.accessList);
        case Op::Flush:
            return p.flush(c.file);
        case Op::Truncate:
            // For Truncate, offset carries the new length.
            return p.truncate(c.file, c.offset);
        case Op::Lock:
            return p.lock(c.file);
        case Op::Close:
            return p.close(c.file);
        case Op::Remove:
            return p.remove(c.path);
        case Op::Replace:
            // path is the destination and from the source, so the call is reported under the name
            // being replaced.
            return p.replace(c.from, c.path);
        case Op::FlushFolder:
            return p.flushFolder(c.path);
        case Op::List:
            return p.listFolder(c.path, *c.entries);
        case Op::ResolveLinks:
            return p.resolveLinks(c.path, *c.target);
    }
    return IoResult::failed(std::errc::function_not_supported);
}

IoResult ForwardingFileSystem::open(const std::string& path, OpenMode mode) {
    Call call(Op::Open, path);
    call.mode = mode;
    return pass(std::move(call));
}

// into points at the caller's own buffer, which the parent fills directly. A Call kept after this
// returns must not be followed through its pointers, since the buffer may be gone by then.
IoResult ForwardingFileSystem::read(FileHandle file, void* buffer, std::size_t count,
                                    std::uint64_t offset) {
    Call call(Op::Read);
    call.file = file;
    call.into = buffer;
    call.count = count;
    call.offset = offset;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::write(FileHandle file, const void* buffer, std::size_t count,
                                     std::uint64_t offset) {
    Call call(Op::Write);
    call.file = file;
    call.data = buffer;
    call.count = count;
    call.offset = offset;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::status(FileHandle file, FileStatus& status) {
    Call call(Op::Stat);
    call.file = file;
    call.status = &status;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::setPermissions(FileHandle file, unsigned permissions) {
    Call call(Op::SetPermissions);
    call.file = file;
    call.permissions = permissions;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    Call call(Op::SetOwner);
    call.file = file;
    call.owner = owner;
    call.group = group;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::setAccessList(FileHandle file, std::uint32_t accessList) {
    Call call(Op::SetAccessList);
    call.file = file;
    call.accessList = accessList;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::flush(FileHandle file) {
    Call call(Op::Flush);
    call.file = file;
    return pass(std::move(call));
}

// The length travels in offset, from which forward() takes it again.
IoResult ForwardingFileSystem::truncate(FileHandle file, std::uint64_t length) {
    Call call(Op::Truncate);
    call.file = file;
    call.offset = length;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::lock(FileHandle file) {
    Call call(Op::Lock);
    call.file = file;
    return pass(std::move(call));
}

// No path is given here: pass() takes it out of the map and drops the entry.
IoResult ForwardingFileSystem::close(FileHandle file) {
    Call call(Op::Close);
    call.file = file;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::remove(const std::string& path) {
    return pass(Call(Op::Remove, path));
}

IoResult ForwardingFileSystem::replace(const std::string& from, const std::string& to) {
    Call call(Op::Replace, to);
    call.from = from;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::flushFolder(const std::string& path) {
    return pass(Call(Op::FlushFolder, path));
}

// The parent fills the caller's vector through this pointer, so an override can look at the
// entries once forward() has returned.
IoResult ForwardingFileSystem::listFolder(const std::string& path,
                                          std::vector<FolderEntry>& entries) {
    Call call(Op::List, path);
    call.entries = &entries;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::resolveLinks(const std::string& path, std::string& target) {
    Call call(Op::ResolveLinks, path);
    call.target = &target;
    return pass(std::move(call));
}

// Prepares a call relative to an open folder. The parent acts on the handle and the name; the
// joined path serves those who inspect the call and the map of open handles. With "/" as
// separator, a folder opened as "/data" and the name "a.sac" give "/data/a.sac". An empty name
// stands for the folder itself and adds no separator.
Call ForwardingFileSystem::throughFolder(Op op, FileHandle folder, const std::string& name) {
    const std::string folderPath = pathOf(folder);
    Call call(op, name.empty() ? folderPath : folderPath + kPathSeparator + name);
    call.folder = folder;
    call.name = name;
    return call;
}

// On success pass() records the joined path for the new handle, so later reads and writes through
// it are reported under that path.
IoResult ForwardingFileSystem::openAt(FileHandle folder, const std::string& name, OpenMode mode,
                                      FileStatus* status) {
    Call call = throughFolder(Op::Open, folder, name);
    call.mode = mode;
    call.status = status;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::statusAt(FileHandle folder, const std::string& name,
                                        FileStatus& status) {
    Call call = throughFolder(Op::Stat, folder, name);
    call.status = &status;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::removeAt(FileHandle folder, const std::string& name) {
    return pass(throughFolder(Op::Remove, folder, name));
}

// The call is built around the new name, as replace() does with its destination. Both names are
// relative to the same folder handle.
IoResult ForwardingFileSystem::renameAt(FileHandle folder, const std::string& from,
                                        const std::string& to) {
    Call call = throughFolder(Op::Replace, folder, to);
    call.fromName = from;
    // The full source path is there for an override to look at; forward() passes fromName to the
    // parent instead.
    call.from = pathOf(folder) + kPathSeparator + from;
    return pass(std::move(call));
}

IoResult ForwardingFileSystem::listAt(FileHandle folder, std::vector<FolderEntry>& entries) {
    // The empty name makes the call's path that of the folder, without a trailing separator added.
    Call call = throughFolder(Op::List, folder, "");
    call.entries = &entries;
    return pass(std::move(call));
}
