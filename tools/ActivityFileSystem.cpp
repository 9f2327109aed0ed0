/*
 * Passes opens, reads, closes and listings on to the wrapped file system and counts from their
 * results, which go back to the caller unchanged. An open that can read puts its handle into a set
 * under the mutex, reads look the handle up there to decide whether their bytes count, and close
 * takes it out. The totals are atomics, so activity() needs no lock.
 */
#include "tools/ActivityFileSystem.h"

#include "os/Paths.h"

namespace {

bool hiddenName(const std::string& path) {
    const std::size_t name = nameStart(path);
    return name < path.size() && path[name] == '.';
}

}  // namespace

Activity ActivityFileSystem::activity() const {
    // Three separate loads: a file count may be paired with a byte count from a moment earlier.
    return {files_.load(), bytes_.load(), listedFiles_.load()};
}

void ActivityFileSystem::countOpened(const IoResult& opened, OpenMode mode,
                                     const std::string& name) {
    // Handles opened only for writing stay out of the set, so later calls on them count nothing.
    if (opened.ok() && (mode == OpenMode::Read || mode == OpenMode::ReadWrite) &&
        !hiddenName(name)) {
        ++files_;
        const std::lock_guard<std::mutex> hold(mutex_);
        counted_.insert(opened.value);
    }
}

IoResult ActivityFileSystem::open(const std::string& path, OpenMode mode) {
    const IoResult opened = system_.open(path, mode);
    countOpened(opened, mode, path);
    return opened;
}

IoResult ActivityFileSystem::openAt(FileHandle folder, const std::string& name, OpenMode mode,
                                    FileStatus* status) {
    const IoResult opened = system_.openAt(folder, name, mode, status);
    countOpened(opened, mode, name);
    return opened;
}

IoResult ActivityFileSystem::read(FileHandle file, void* buffer, std::size_t count,
                                  std::uint64_t offset) {
    const IoResult got = system_.read(file, buffer, count, offset);
    if (got.ok() && got.value > 0) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (counted_.count(file)) bytes_ += static_cast<std::uint64_t>(got.value);
    }
    return got;
}

IoResult ActivityFileSystem::close(FileHandle file) {
    {
        // The handle leaves the set before the system closes it: once closed, its number may be
        // given to another thread's open, whose new entry a late erase would drop.
        const std::lock_guard<std::mutex> hold(mutex_);
        counted_.erase(file);
    }
    return system_.close(file);
}

void ActivityFileSystem::countListed(const std::vector<FolderEntry>& entries) {
    std::int64_t files = 0;
    for (const FolderEntry& entry : entries)
        files += entry.kind == EntryKind::File && !entry.hidden && !entry.name.empty() &&
                 entry.name[0] != '.';
    // Assigned, not added: the count is that of the latest listing.
    listedFiles_ = files;
}

IoResult ActivityFileSystem::listFolder(const std::string& path,
                                        std::vector<FolderEntry>& entries) {
    const IoResult listed = system_.listFolder(path, entries);
    if (listed.ok()) countListed(entries);
    return listed;
}

IoResult ActivityFileSystem::listAt(FileHandle folder, std::vector<FolderEntry>& entries) {
    const IoResult listed = system_.listAt(folder, entries);
    if (listed.ok()) countListed(entries);
    return listed;
}
