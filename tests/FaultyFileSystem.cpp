/*
 * Stands between the code under test and a real file system, so that a test can make chosen
 * operations fail. Each operation passes through check, which records it and asks the test's rule
 * for a fault; without one, the real file system does the work and its result is returned
 * unchanged. A fault usually replaces the real call, but a short write still stores half its bytes
 * and a close still happens. Calls on a handle are recorded under a path, which open stores and
 * close drops.
 */
#include "FaultyFileSystem.h"

namespace {

// An error left at its zero value counts as unset, so Fault{{}, true} on a one-byte write reports
// the fitting no_space_on_device.
IoResult failure(const Fault& fault, std::errc fitting) {
    return IoResult::failed(fault.error != std::errc{} ? fault.error : fitting);
}

}  // namespace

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
    return "?";
}

// The index is taken before the push, so it equals the call's position in calls, and clearing
// calls restarts it at 0. Recording comes before the rule, so failed calls are listed too.
std::optional<Fault> FaultyFileSystem::check(Op op, const std::string& path, OpenMode mode) {
    Call call{op, path, mode, static_cast<int>(calls.size())};
    calls.push_back(call);
    if (!rule) return std::nullopt;
    return rule(call);
}

// A handle that is not in the map gives an empty path, and the lookup adds no entry.
std::string FaultyFileSystem::pathOf(FileHandle file) const {
    auto it = paths_.find(file);
    return it == paths_.end() ? "" : it->second;
}

IoResult FaultyFileSystem::open(const std::string& path, OpenMode mode) {
    // A refused open creates no file and yields no handle, yet it is recorded, so opens can
    // outnumber closes.
    if (auto fault = check(Op::Open, path, mode))
        return failure(*fault, std::errc::permission_denied);
    IoResult r = real_.open(path, mode);
    if (r.ok()) paths_[r.value] = path;
    return r;
}

IoResult FaultyFileSystem::read(FileHandle file, void* buffer, std::size_t count,
                                std::uint64_t offset) {
    if (auto fault = check(Op::Read, pathOf(file))) {
        // Success with 0 bytes; the buffer stays untouched and any error in the fault is ignored.
        if (fault->shortTransfer) return IoResult::done(0);  // the file seems to end here
        return failure(*fault, std::errc::io_error);
    }
    return real_.read(file, buffer, count, offset);
}

IoResult FaultyFileSystem::write(FileHandle file, const void* buffer, std::size_t count,
                                 std::uint64_t offset) {
    if (auto fault = check(Op::Write, pathOf(file))) {
        // Of 5 bytes, 2 reach the file before the call fails. A single byte has no half, so it
        // takes the plain failure below and writes nothing.
        if (fault->shortTransfer && count > 1) {
            real_.write(file, buffer, count / 2, offset);
            return IoResult::failed(std::errc::no_space_on_device);
        }
        return failure(*fault, std::errc::no_space_on_device);
    }
    return real_.write(file, buffer, count, offset);
}

IoResult FaultyFileSystem::status(FileHandle file, FileStatus& status) {
    // On a fault the caller's status is left as it was.
    if (auto fault = check(Op::Stat, pathOf(file))) return failure(*fault, std::errc::io_error);
    return real_.status(file, status);
}

IoResult FaultyFileSystem::setPermissions(FileHandle file, unsigned permissions) {
    if (auto fault = check(Op::SetPermissions, pathOf(file)))
        return failure(*fault, std::errc::operation_not_permitted);
    return real_.setPermissions(file, permissions);
}

IoResult FaultyFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    if (auto fault = check(Op::SetOwner, pathOf(file)))
        return failure(*fault, std::errc::operation_not_permitted);
    return real_.setOwner(file, owner, group);
}

IoResult FaultyFileSystem::flush(FileHandle file) {
    if (auto fault = check(Op::Flush, pathOf(file))) return failure(*fault, std::errc::io_error);
    return real_.flush(file);
}

IoResult FaultyFileSystem::truncate(FileHandle file, std::uint64_t length) {
    // A fault here leaves the file at its present length.
    if (auto fault = check(Op::Truncate, pathOf(file))) return failure(*fault, std::errc::io_error);
    return real_.truncate(file, length);
}

IoResult FaultyFileSystem::lock(FileHandle file) {
    if (auto fault = check(Op::Lock, pathOf(file)))
        return failure(*fault, std::errc::resource_unavailable_try_again);
    return real_.lock(file);
}

IoResult FaultyFileSystem::close(FileHandle file) {
    // The path must be read before the erase, or the close would be recorded without one.
    std::string path = pathOf(file);
    paths_.erase(file);
    // Closing for real before asking the rule keeps an injected failure from leaking the handle.
    IoResult result = real_.close(file);
    if (auto fault = check(Op::Close, path)) return failure(*fault, std::errc::io_error);
    return result;
}

IoResult FaultyFileSystem::remove(const std::string& path) {
    if (auto fault = check(Op::Remove, path)) return failure(*fault, std::errc::permission_denied);
    return real_.remove(path);
}

IoResult FaultyFileSystem::replace(const std::string& from, const std::string& to) {
    // Recorded under the destination; a rule never sees the source path.
    if (auto fault = check(Op::Replace, to)) return failure(*fault, std::errc::permission_denied);
    return real_.replace(from, to);
}

IoResult FaultyFileSystem::flushFolder(const std::string& path) {
    if (auto fault = check(Op::FlushFolder, path)) return failure(*fault, std::errc::io_error);
    return real_.flushFolder(path);
}

IoResult FaultyFileSystem::listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    if (auto fault = check(Op::List, path))
        return failure(*fault, std::errc::no_such_file_or_directory);
    return real_.listFolder(path, entries);
}

IoResult FaultyFileSystem::resolveLinks(const std::string& path, std::string& target) {
    if (auto fault = check(Op::ResolveLinks, path))
        return failure(*fault, std::errc::permission_denied);
    return real_.resolveLinks(path, target);
}
