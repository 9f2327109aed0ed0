/*
 * Keeps two states side by side, the live one and the disk's, and links them by inode numbers,
 * which stay with a file's contents when its name changes. Opens, removals, renames and flushes go
 * to the live file system first and are booked only if they succeed there. Name changes queue up
 * per folder in unflushed_ until a folder flush moves them into durableEntries_, while a file
 * flush copies live contents into flushed_. A power cut is worked out from those maps without
 * touching the live state.
 */
#include "testing/PowerCutFileSystem.h"

#include <stdexcept>

#include "os/Paths.h"

namespace {

std::string pathIn(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void apply(std::map<std::string, std::uint64_t>& entries, const EntryChange& change) {
    switch (change.kind) {
        case EntryChange::Create:
            entries[change.name] = change.file;
            break;
        case EntryChange::Rename: {
            // The change carries its inode, so the new name can be set even when the old one is
            // missing: with "create t" lost and "rename t over x" kept, x still leads to the new
            // file.
            entries[change.name] = change.file;
            // Unless an earlier creation of the old name was lost.
            auto old = entries.find(change.from);
            if (old != entries.end() && old->second == change.file) entries.erase(old);
            break;
        }
        case EntryChange::Remove:
            entries.erase(change.name);
            break;
    }
}

}  // namespace

std::string describe(const EntryChange& change) {
    switch (change.kind) {
        case EntryChange::Create:
            return "create " + change.name;
        case EntryChange::Rename:
            return "rename " + change.from + " over " + change.name;
        case EntryChange::Remove:
            return "remove " + change.name;
    }
    return "?";
}

PowerCutFileSystem::PowerCutFileSystem(const Disk& disk) : ForwardingFileSystem(live) {
    folders_.insert("/");
    for (const std::string& raw : disk.folders) {
        const std::string folder = normalised(raw);
        if (folder == "/") continue;
        live.addFolder(folder);
        folders_.insert(folder);
    }
    for (const auto& [raw, file] : disk.files) {
        const std::string path = normalised(raw);
        live.addFile(path, file.bytes, file.permissions);
        const std::uint64_t inode = nextInode_++;
        // Opened on the live store directly, so the shadow handle is never booked as one of the
        // program's. openHandles subtracts the shadows for the same reason.
        IoResult shadow = live.open(path, OpenMode::Read);
        if (!shadow.ok()) throw std::logic_error("cannot open " + path);
        live.setOwner(shadow.value, file.owner, file.group);
        live.setAccessList(shadow.value, file.accessList);
        shadows_[inode] = shadow.value;
        inodeOfPath_[path] = inode;
        // Contents and name go straight into the disk's maps and nothing is recorded, so a freshly
        // booted disk has no unflushed changes.
        flushed_[inode] = file;
        durableEntries_[parentFolder(path)][nameOfPath(path)] = inode;
    }
}

PowerCutFileSystem::~PowerCutFileSystem() {
    for (const auto& [inode, shadow] : shadows_) live.close(shadow);
}

// Books a file that an open has just created: gives it an inode and a shadow handle, and queues
// its name as an unflushed creation of its folder.
std::uint64_t PowerCutFileSystem::newInode(const std::string& path) {
    const std::uint64_t inode = nextInode_++;
    IoResult shadow = live.open(path, OpenMode::Read);
    if (!shadow.ok()) throw std::logic_error("cannot open the file just created: " + path);
    shadows_[inode] = shadow.value;
    inodeOfPath_[path] = inode;
    // On the disk a new file is empty, with the permissions and owner it was created with.
    FileStatus st;
    live.status(shadow.value, st);
    flushed_[inode] = StoredFile{{}, st.permissions, st.owner, st.group, st.accessList};
    record(parentFolder(path), {EntryChange::Create, nameOfPath(path), "", inode});
    return inode;
}

// Reads through the shadow handle rather than a path, so it also works for a file that was removed
// or renamed over.
StoredFile PowerCutFileSystem::liveContents(std::uint64_t inode) {
    const FileHandle shadow = shadows_.at(inode);
    FileStatus st;
    live.status(shadow, st);
    StoredFile file{std::vector<unsigned char>(static_cast<std::size_t>(st.size)), st.permissions,
                    st.owner, st.group, st.accessList};
    if (!file.bytes.empty()) live.read(shadow, file.bytes.data(), file.bytes.size(), 0);
    return file;
}

void PowerCutFileSystem::record(const std::string& folder, EntryChange change) {
    unflushed_[folder].push_back(std::move(change));
}

void PowerCutFileSystem::flushEntries(const std::string& folder) {
    auto pending = unflushed_.find(folder);
    if (pending == unflushed_.end()) return;
    Entries& entries = durableEntries_[folder];
    for (const EntryChange& change : pending->second) apply(entries, change);
    // Dropping the whole list keeps folders with nothing pending out of unflushedChanges.
    unflushed_.erase(pending);
}

IoResult PowerCutFileSystem::intercept(Call& call) {
    switch (call.op) {
        case Op::Open: {
            const std::string path = normalised(call.path);
            const bool existed = inodeOfPath_.count(path) > 0;
            IoResult r = forward(call);
            if (!r.ok()) return r;
            // A known name keeps its inode, so the disk's copy stays as it was until the next
            // flush. An unknown name that opened is taken as newly created.
            if (folders_.count(path))
                folderOfHandle_[r.value] = path;
            else
                inodeOfHandle_[r.value] = existed ? inodeOfPath_.at(path) : newInode(path);
            return r;
        }
        case Op::Flush: {
            IoResult r = forward(call);
            if (!r.ok()) return r;
            if (auto folder = folderOfHandle_.find(call.file); folder != folderOfHandle_.end()) {
                if (!ignoresFolderFlushes) flushEntries(folder->second);
                return r;
            }
            // The caller is told the flush succeeded, yet flushed_ keeps the older contents.
            if (ignoresFileFlushes) return r;
            const std::uint64_t inode = inodeOfHandle_.at(call.file);
            flushed_[inode] = liveContents(inode);
            return r;
        }
        case Op::Close: {
            IoResult r = forward(call);
            // Both maps forget the handle even when the close fails. Flush looks in
            // folderOfHandle_ first, so a leftover entry there would make a file that got the same
            // handle value pass for a folder.
            inodeOfHandle_.erase(call.file);
            folderOfHandle_.erase(call.file);
            return r;
        }
        case Op::Remove: {
            const std::string path = normalised(call.path);
            IoResult r = forward(call);
            if (!r.ok()) return r;
            // Only the name goes. The inode keeps its shadow and its flushed copy, since the disk
            // may still name it and an open handle may still flush it.
            const std::uint64_t inode = inodeOfPath_.at(path);
            inodeOfPath_.erase(path);
            record(parentFolder(path), {EntryChange::Remove, nameOfPath(path), "", inode});
            return r;
        }
        case Op::Replace: {
            const std::string from = normalised(call.from), to = normalised(call.path);
            IoResult r = forward(call);
            // A rename onto itself must not be recorded: apply would set the name and then erase
            // it as the old one.
            if (!r.ok() || from == to) return r;
            const std::uint64_t inode = inodeOfPath_.at(from);
            inodeOfPath_.erase(from);
            inodeOfPath_[to] = inode;
            const std::string fromFolder = parentFolder(from), toFolder = parentFolder(to);
            if (fromFolder == toFolder) {
                record(toFolder, {EntryChange::Rename, nameOfPath(to), nameOfPath(from), inode});
            } else {
                // A move between folders becomes two changes in two lists that are flushed
                // separately, so after a power cut the file can be under both names or under
                // neither.
                record(fromFolder, {EntryChange::Remove, nameOfPath(from), "", inode});
                record(toFolder, {EntryChange::Create, nameOfPath(to), "", inode});
            }
            return r;
        }
        case Op::FlushFolder: {
            IoResult r = forward(call);
            if (r.ok() && !ignoresFolderFlushes) flushEntries(normalised(call.path));
            return r;
        }
        default:
            // Everything else takes effect on the live view alone.
            return forward(call);
    }
}

Disk PowerCutFileSystem::liveDisk() {
    Disk disk;
    // The set of folders is fixed by the constructor, so folders are not subject to flushing.
    disk.folders = folders_;
    for (const auto& [path, inode] : inodeOfPath_) disk.files[path] = liveContents(inode);
    return disk;
}

Disk PowerCutFileSystem::diskAfterPowerCut(const Survivors& survives) const {
    Disk disk;
    disk.folders = folders_;
    for (const std::string& folder : folders_) {
        // Works on a copy of the durable entries, so one state can be cut many times with
        // different survivors.
        Entries entries;
        if (auto durable = durableEntries_.find(folder); durable != durableEntries_.end())
            entries = durable->second;
        if (auto pending = unflushed_.find(folder); pending != unflushed_.end() && survives)
            for (std::size_t k = 0; k < pending->second.size(); ++k)
                if (survives(folder, k)) apply(entries, pending->second[k]);
        // Each inode got a flushed_ entry when it was booked, so the lookup finds one even for a
        // file that was never flushed.
        for (const auto& [name, inode] : entries)
            disk.files[pathIn(folder, name)] = flushed_.at(inode);
    }
    return disk;
}
