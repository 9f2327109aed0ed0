/*
 * Counts each file operation under its kind, then hands the same arguments to the wrapped file
 * system and returns its result unchanged. The call is counted before it is made, so failed calls
 * count too, while bytes and folder entries are added only after a success. The lock is held just
 * for the addition, never during the wrapped call, so calls from several threads can still overlap
 * there.
 */
#include "bench/CountingFileSystem.h"

// The names are mostly those of the system calls. The switch has no default, so that a compiler
// can warn when a new kind is added without a name.
const char* callKindName(CallKind kind) {
    switch (kind) {
        case CallKind::OpenRead:
            return "open(read)";
        case CallKind::OpenReadWrite:
            return "open(read+write)";
        case CallKind::OpenCreate:
            return "open(create)";
        case CallKind::OpenFolder:
            return "open(folder)";
        case CallKind::OpenOther:
            return "open(other)";
        case CallKind::Read:
            return "pread";
        case CallKind::Write:
            return "pwrite";
        case CallKind::Stat:
            return "fstat";
        case CallKind::SetPermissions:
            return "fchmod";
        case CallKind::SetOwner:
            return "fchown";
        case CallKind::Sync:
            return "fsync";
        case CallKind::Truncate:
            return "ftruncate";
        case CallKind::Lock:
            return "flock";
        case CallKind::Close:
            return "close";
        case CallKind::Unlink:
            return "unlink";
        case CallKind::Rename:
            return "rename";
        case CallKind::FlushFolder:
            return "fsync(folder)";
        case CallKind::List:
            return "listFolder";
        case CallKind::ResolveLinks:
            return "readlink";
        // The end marker is a number of kinds, not a kind, and shares the "?" of values outside
        // the enumeration.
        case CallKind::Count_:
            break;
    }
    return "?";
}

// Adds up the calls of every kind; the byte and entry figures have other units and stay out of it.
std::uint64_t FileSystemCounts::totalCalls() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : calls) total += n;
    return total;
}

// Splits opens by their mode, since opening to read, to create and to flush a folder are different
// work. An open that fails is still counted under its mode.
IoResult CountingFileSystem::open(const std::string& path, OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            count(CallKind::OpenRead);
            break;
        case OpenMode::ReadWrite:
            count(CallKind::OpenReadWrite);
            break;
        case OpenMode::Create:
            count(CallKind::OpenCreate);
            break;
        case OpenMode::Folder:
            count(CallKind::OpenFolder);
            break;
        // Takes the modes without a kind of their own, so a mode added later is counted here and
        // not lost.
        default:
            count(CallKind::OpenOther);
            break;
    }
    return real_.open(path, mode);
}

IoResult CountingFileSystem::read(FileHandle file, void* buffer, std::size_t count,
                                  std::uint64_t offset) {
    // The parameter named count hides the member function, hence this->.
    this->count(CallKind::Read);
    const IoResult r = real_.read(file, buffer, count, offset);
    // Adds what was really transferred, not what was asked for: a request for 4096 bytes that
    // returns 632 at the end of a file adds 632. A failed result carries no length, so it adds
    // nothing.
    if (r.ok()) addBytes(&FileSystemCounts::bytesRead, static_cast<std::uint64_t>(r.value));
    return r;
}

IoResult CountingFileSystem::write(FileHandle file, const void* buffer, std::size_t count,
                                   std::uint64_t offset) {
    this->count(CallKind::Write);
    const IoResult r = real_.write(file, buffer, count, offset);
    // As for reads, a short write adds only the bytes it wrote; the caller's next write for the
    // remainder counts as another call.
    if (r.ok()) addBytes(&FileSystemCounts::bytesWritten, static_cast<std::uint64_t>(r.value));
    return r;
}

IoResult CountingFileSystem::status(FileHandle file, FileStatus& status) {
    count(CallKind::Stat);
    return real_.status(file, status);
}

IoResult CountingFileSystem::setPermissions(FileHandle file, unsigned permissions) {
    count(CallKind::SetPermissions);
    return real_.setPermissions(file, permissions);
}

IoResult CountingFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    count(CallKind::SetOwner);
    return real_.setOwner(file, owner, group);
}

IoResult CountingFileSystem::flush(FileHandle file) {
    count(CallKind::Sync);
    return real_.flush(file);
}

IoResult CountingFileSystem::truncate(FileHandle file, std::uint64_t length) {
    count(CallKind::Truncate);
    return real_.truncate(file, length);
}

IoResult CountingFileSystem::lock(FileHandle file) {
    count(CallKind::Lock);
    return real_.lock(file);
}

IoResult CountingFileSystem::close(FileHandle file) {
    count(CallKind::Close);
    return real_.close(file);
}

IoResult CountingFileSystem::remove(const std::string& path) {
    count(CallKind::Unlink);
    return real_.remove(path);
}

IoResult CountingFileSystem::replace(const std::string& from, const std::string& to) {
    count(CallKind::Rename);
    return real_.replace(from, to);
}

// Counted apart from the flush of a file, though both make data durable, so the two can be told
// apart in the figures.
IoResult CountingFileSystem::flushFolder(const std::string& path) {
    count(CallKind::FlushFolder);
    return real_.flushFolder(path);
}

IoResult CountingFileSystem::listFolder(const std::string& path,
                                        std::vector<FolderEntry>& entries) {
    count(CallKind::List);
    const IoResult r = real_.listFolder(path, entries);
    // Taken after the call, when the vector has been filled.
    if (r.ok()) addBytes(&FileSystemCounts::entriesListed, entries.size());
    return r;
}

IoResult CountingFileSystem::resolveLinks(const std::string& path, std::string& target) {
    count(CallKind::ResolveLinks);
    return real_.resolveLinks(path, target);
}
