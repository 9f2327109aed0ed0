// The seam over Win32 calls. Paths arrive as UTF-8 and go to the wide ("W") calls as
// UTF-16. Every file is opened sharing reading, writing and deletion with other handles, as
// a POSIX file is; reads and writes name their offset, so handles have no position that
// matters.

#include <windows.h>

#include <climits>
#include <mutex>
#include <unordered_map>

#include "os/FileSystem.h"
#include "os/Win32Text.h"

namespace {

IoResult fromLastError() {
    return IoResult::failed(errcFromWin32(GetLastError()));
}

IoResult check(BOOL succeeded) {
    return succeeded ? IoResult::done() : fromLastError();
}

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// ReadFile and WriteFile move at most a DWORD's worth of bytes in a call.
DWORD clampedCount(std::size_t count) {
    constexpr std::size_t kMostPerCall = 1u << 30;
    return static_cast<DWORD>(count < kMostPerCall ? count : kMostPerCall);
}

// Past any content: locking this byte keeps the file's own bytes readable and writable
// through other handles, as an advisory POSIX lock does, since Windows locks are mandatory.
constexpr std::uint64_t kLockByte = std::uint64_t(1) << 62;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Access {
    DWORD rights;
    DWORD disposition;
    DWORD flags;
};

Access accessOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return {GENERIC_READ, OPEN_EXISTING, 0};
        case OpenMode::ReadWrite:
            return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0};
        case OpenMode::Create:
            return {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0};
        case OpenMode::Append:
            return {GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, 0};
        case OpenMode::Lock:
            return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0};
        case OpenMode::Folder:
            return {FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    }
    return {GENERIC_READ, OPEN_EXISTING, 0};
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What a listed entry is once a link is followed.
EntryKind kindOf(const std::wstring& folder, const WIN32_FIND_DATAW& found) {
    DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const std::wstring path = folder + L"\\" + found.cFileName;
        HANDLE target = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) return EntryKind::Other;
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL known = GetFileInformationByHandle(target, &info);
        CloseHandle(target);
        if (!known) return EntryKind::Other;
        attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

std::string withoutVerbatimPrefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\"))
        path = L"\\" + path.substr(7);
    else if (path.starts_with(L"\\\\?\\"))
        path = path.substr(4);
    return utf8FromWide(path);
}

class WindowsFileSystem final : public FileSystem {
  public:
    bool concurrentCalls() const override { return true; }
    IoResult open(const std::string& path, OpenMode mode) override {
        const auto name = win32Path(path);
        if (!name) return IoResult::failed(std::errc::illegal_byte_sequence);
        const Access access = accessOf(mode);
        HANDLE file =
            CreateFileW(name->c_str(), access.rights, kShareAll, nullptr, access.disposition,
                        FILE_ATTRIBUTE_NORMAL | access.flags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED && mode != OpenMode::Folder && isFolder(*name))
                return IoResult::failed(std::errc::is_a_directory);
            return IoResult::failed(errcFromWin32(error));
        }
        if (mode == OpenMode::Folder) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(file, &info) ||
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                CloseHandle(file);
                return IoResult::failed(std::errc::not_a_directory);
            }
        }
        const FileHandle handle = static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(file));
        std::lock_guard<std::mutex> guard(modesLock_);
        modes_[handle] = mode;
        return IoResult::done(handle);
    }
    IoResult read(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX))
            return IoResult::failed(std::errc::invalid_argument);
        OVERLAPPED position = at(offset);
        DWORD moved = 0;
        if (!ReadFile(handleOf(file), buffer, clampedCount(count), &moved, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return IoResult::done(0);
            return fromLastError();
        }
        return IoResult::done(moved);
    }
    IoResult write(FileHandle file, const void* buffer, std::size_t count,
                   std::uint64_t offset) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX))
            return IoResult::failed(std::errc::invalid_argument);
        // Both halves of the offset all ones: at the end of the file, whatever it holds then.
        OVERLAPPED position = modeOf(file) == OpenMode::Append ? at(~std::uint64_t(0)) : at(offset);
        DWORD moved = 0;
        if (!WriteFile(handleOf(file), buffer, clampedCount(count), &moved, &position))
            return fromLastError();
        return IoResult::done(moved);
    }
    IoResult status(FileHandle file, FileStatus& status) override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handleOf(file), &info)) return fromLastError();
        status.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // A read-only flag is all Windows keeps in place of mode bits.
        status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        status.hasOwner = false;
        status.owner = status.group = 0;
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(handleOf(file), FileStandardInfo, &standard,
                                          sizeof standard))
            return fromLastError();
        // A deleted file that is still open keeps its name until the last handle goes.
        status.names = standard.DeletePending ? 0 : standard.NumberOfLinks;
        return IoResult::done();
    }
    IoResult setPermissions(FileHandle file, unsigned permissions) override {
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &info, sizeof info))
            return fromLastError();
        // Times of 0 are left as they are.
        info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
        info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
        if (permissions & 0222)
            info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        else
            info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return check(SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof info));
    }
    IoResult setOwner(FileHandle, std::uint32_t, std::uint32_t) override {
        // Windows files have no numeric owner and group; status says so with hasOwner.
        return IoResult::failed(std::errc::operation_not_supported);
    }
    IoResult flush(FileHandle file) override {
        // A folder's entries are written through where they change (see replace).
        if (modeOf(file) == OpenMode::Folder) return IoResult::done();
        return check(FlushFileBuffers(handleOf(file)));
    }
    IoResult truncate(FileHandle file, std::uint64_t length) override {
        if (length > static_cast<std::uint64_t>(LLONG_MAX))
            return IoResult::failed(std::errc::invalid_argument);
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        return check(
            SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end));
    }
    IoResult lock(FileHandle file) override {
        OVERLAPPED position = at(kLockByte);
        if (LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &position))
            return IoResult::done();
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            return IoResult::failed(std::errc::resource_unavailable_try_again);
        return IoResult::failed(errcFromWin32(error));
    }
    IoResult close(FileHandle file) override {
        {
            std::lock_guard<std::mutex> guard(modesLock_);
            modes_.erase(file);
        }
        return check(CloseHandle(handleOf(file)));
    }
    IoResult remove(const std::string& path) override {
        const auto name = win32Path(path);
        if (!name) return IoResult::failed(std::errc::illegal_byte_sequence);
        return check(DeleteFileW(name->c_str()));
    }
    IoResult replace(const std::string& from, const std::string& to) override {
        const auto source = win32Path(from), target = win32Path(to);
        if (!source || !target) return IoResult::failed(std::errc::illegal_byte_sequence);
        // Written through: the call returns once the new name is on the disk, which is what
        // a folder flush gives elsewhere.
        return check(MoveFileExW(source->c_str(), target->c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    }
    IoResult flushFolder(const std::string& path) override {
        // Windows has no flush of a folder's entries; what it offers, the written-through
        // replace, is done there. What is left is to report a folder that is not there.
        IoResult folder = open(path, OpenMode::Folder);
        if (!folder.ok()) return folder;
        return close(folder.value);
    }
    IoResult listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
        auto folder = win32Path(path);
        if (!folder) return IoResult::failed(std::errc::illegal_byte_sequence);
        while (folder->size() > 1 && folder->back() == L'\\' && !folder->ends_with(L":\\"))
            folder->pop_back();
        const std::wstring pattern = *folder + (folder->back() == L'\\' ? L"*" : L"\\*");
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        entries.clear();
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A drive's root has no "." and "..": when empty, nothing matches at all.
            if (error == ERROR_FILE_NOT_FOUND && isFolder(*folder)) return IoResult::done();
            if (exists(*folder) && !isFolder(*folder))
                return IoResult::failed(std::errc::not_a_directory);
            return IoResult::failed(errcFromWin32(error));
        }
        DWORD error = ERROR_NO_MORE_FILES;
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const bool hidden =
                found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            entries.push_back({utf8FromWide(name), kindOf(*folder, found), hidden});
        } while (FindNextFileW(search, &found) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
        FindClose(search);
        if (error != ERROR_NO_MORE_FILES) return IoResult::failed(errcFromWin32(error));
        return IoResult::done();
    }
    IoResult resolveLinks(const std::string& path, std::string& target) override {
        target = path;
        const auto name = win32Path(path);
        if (!name) return IoResult::failed(std::errc::illegal_byte_sequence);
        const DWORD attributes = GetFileAttributesW(name->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return fromLastError();
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return IoResult::done();
        HANDLE file = CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return fromLastError();
        std::wstring final(MAX_PATH, L'\0');
        DWORD length = GetFinalPathNameByHandleW(file, final.data(), DWORD(final.size()), 0);
        if (length >= final.size()) {
            final.resize(length);
            length = GetFinalPathNameByHandleW(file, final.data(), DWORD(final.size()), 0);
        }
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (length == 0 || length >= final.size()) return IoResult::failed(errcFromWin32(error));
        final.resize(length);
        target = withoutVerbatimPrefix(final);
        return IoResult::done();
    }

  private:
    static bool exists(const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    OpenMode modeOf(FileHandle file) {
        std::lock_guard<std::mutex> guard(modesLock_);
        auto known = modes_.find(file);
        return known == modes_.end() ? OpenMode::Read : known->second;
    }

    std::mutex modesLock_;
    std::unordered_map<FileHandle, OpenMode> modes_;  // what each open handle was opened for
};

}  // namespace

std::string describe(std::errc error) {
    // The C libraries of Windows word these differently from one another, and have no text
    // for some; the user reads the same description on every system.
    using E = std::errc;
    struct Description {
        std::errc error;
        const char* text;
    };
    static constexpr Description kDescriptions[] = {
        {E::no_such_file_or_directory, "No such file or directory"},
        {E::permission_denied, "Permission denied"},
        {E::operation_not_permitted, "Operation not permitted"},
        {E::device_or_resource_busy, "Device or resource busy"},
        {E::resource_unavailable_try_again, "Resource temporarily unavailable"},
        {E::no_space_on_device, "No space left on device"},
        {E::file_exists, "File exists"},
        {E::not_a_directory, "Not a directory"},
        {E::is_a_directory, "Is a directory"},
        {E::directory_not_empty, "Directory not empty"},
        {E::invalid_argument, "Invalid argument"},
        {E::filename_too_long, "File name too long"},
        {E::not_enough_memory, "Cannot allocate memory"},
        {E::bad_file_descriptor, "Bad file descriptor"},
        {E::too_many_files_open, "Too many open files"},
        {E::read_only_file_system, "Read-only file system"},
        {E::no_such_device, "No such device"},
        {E::cross_device_link, "Invalid cross-device link"},
        {E::not_supported, "Operation not supported"},
        {E::operation_not_supported, "Operation not supported"},
        {E::too_many_symbolic_link_levels, "Too many levels of symbolic links"},
        {E::illegal_byte_sequence, "Invalid or incomplete multibyte or wide character"},
        {E::io_error, "Input/output error"},
        {E::file_too_large, "File too large"},
        {E::value_too_large, "Value too large for defined data type"},
        {E::text_file_busy, "Text file busy"},
        {E::no_lock_available, "No locks available"},
        {E::interrupted, "Interrupted system call"},
    };
    for (const Description& d : kDescriptions)
        if (d.error == error) return d.text;
    return std::make_error_code(error).message();
}

FileSystem& systemFileSystem() {
    static WindowsFileSystem instance;
    return instance;
}
