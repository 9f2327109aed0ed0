// The seam over Win32 calls. Paths arrive as UTF-8 and go to the wide ("W") calls as
// UTF-16. Every file is opened sharing reading, writing and deletion with other handles, as
// a POSIX file is; reads and writes name their offset, so handles have no position that
// matters. The calls through a folder's handle open relative to that handle (NtCreateFile
// with a root directory), never follow a reparse point at the name, and rename and delete
// through a handle on the entry itself.
//
// Owners and access lists: a file's status carries its owner's security identifier and its
// access list (DACL) as numbers, one for each identifier and each list the process meets
// (Numbered below), and mode bits that say whether anyone but the owner may read or write
// it (os/AccessList.h). A file this process creates belongs to the user it runs as, also
// where an administrator's run would give it to the Administrators group, and nobody else
// may use it until the seam gives it the owner and access list of another file. Where a
// volume keeps no access lists (FAT), a status has no owner.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/AccessList.h"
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
// A folder is opened to list it and to open, rename and delete its entries through it.
constexpr DWORD kFolderRights = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// The lock of a folder: a hidden file in it, held open without delete sharing by the run
// that holds the lock and removed when that handle closes, also when the process ends.
constexpr const wchar_t* kLockName = L".sacmerge-lock";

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
            return {kFolderRights, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
        case OpenMode::CreateNew:
            return {GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT};
    }
    return {GENERIC_READ, OPEN_EXISTING, 0};
}

// NTSTATUS values the relative calls meet, as winternl.h leaves them out.
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);

std::errc errcFromStatus(NTSTATUS status) {
    switch (status) {
        case kStatusObjectNameCollision:
            return std::errc::file_exists;
        case kStatusFileIsADirectory:
            return std::errc::is_a_directory;
        case kStatusNotADirectory:
            return std::errc::not_a_directory;
        default:
            return errcFromWin32(RtlNtStatusToDosError(status));
    }
}

// One entry of a folder: not empty, no separator, no stream (":"), not "." or "..".
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// Opens name relative to the folder's handle, the entry itself where it is a reparse point.
// A file it creates gets security, where given.
NTSTATUS openRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE& opened,
                      PSECURITY_DESCRIPTOR security = nullptr) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, security);
    IO_STATUS_BLOCK io{};
    opened = INVALID_HANDLE_VALUE;
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status)) opened = handle;
    return status;
}

EntryKind kindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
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

// Owners and access lists as a status carries them. Each security identifier and each
// access list (in the form os/AccessList.h gives it) the process meets gets a number from
// 1 on, kept for the life of the process: the files of a folder share a few, so a status
// holds two numbers and not the lists. Equal numbers are equal bytes, which for two
// security identifiers is what EqualSid compares.
class Numbered {
  public:
    // From here on, numbers stand for a file whose security this process may not read: each
    // such status gets one of its own, equal to no other number.
    static constexpr std::uint32_t kUnknown = 0x80000000u;

    std::uint32_t numberOf(std::string_view bytes) {
        thread_local std::string key;
        key.assign(bytes);
        {
            std::shared_lock<std::shared_mutex> reading(lock_);
            if (auto known = numbers_.find(key); known != numbers_.end()) return known->second;
        }
        std::unique_lock<std::shared_mutex> writing(lock_);
        if (bytes_.size() + 1 >= kUnknown) return unknown();
        auto [at, added] = numbers_.try_emplace(key, static_cast<std::uint32_t>(bytes_.size() + 1));
        if (added) bytes_.push_back(&at->first);
        return at->second;
    }
    // The bytes a number stands for; nullopt for a number not given out.
    std::optional<std::string> bytesOf(std::uint32_t number) const {
        std::shared_lock<std::shared_mutex> reading(lock_);
        if (number == 0 || number > bytes_.size()) return std::nullopt;
        return *bytes_[number - 1];
    }
    static std::uint32_t unknown() {
        static std::atomic<std::uint32_t> next{0};
        return kUnknown | (next.fetch_add(1, std::memory_order_relaxed) & ~kUnknown);
    }

  private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
    std::vector<const std::string*> bytes_;  // the keys of numbers_, by number - 1
};

// Bytes copied where a security identifier or an ACL may lie: on a 4-byte boundary.
std::vector<DWORD> aligned(std::string_view bytes) {
    std::vector<DWORD> words(bytes.size() / sizeof(DWORD) + 1, 0);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(words.data()));
    return words;
}

std::string_view sidBytes(PSID sid) {
    return {static_cast<const char*>(sid), GetLengthSid(sid)};
}

// Lets this process give files owners other than its own user and groups, as an
// administrator (or the system) may; false where its token has no such right. Once on, for
// the rest of the process: it widens no open of the seam, since none asks for backup intent
// with rights to write.
bool mayGiveAnyOwner() {
    static const bool enabled = [] {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return false;
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        const bool on =
            LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        return on;
    }();
    return enabled;
}

// What this process's files are given: the user it runs as for their owner, and an access
// list that lets that user alone use them.
class OwnSecurity {
  public:
    OwnSecurity() {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD needed = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        std::vector<DWORD> buffer(needed / sizeof(DWORD) + 1);
        const bool known =
            needed > 0 && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
        CloseHandle(token);
        if (!known) return;
        user_ = std::string(sidBytes(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid));
        sid_ = aligned(user_);
        const DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid_.data());
        acl_.assign(aclBytes / sizeof(DWORD) + 1, 0);
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        ready_ = InitializeAcl(acl, aclBytes, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid_.data()) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorOwner(&descriptor_, sid_.data(), FALSE) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    // The user's security identifier; empty where the process cannot tell it.
    const std::string& user() const { return user_; }
    // For a file being created; null where there is none to give.
    PSECURITY_DESCRIPTOR forNewFiles() { return ready_ ? &descriptor_ : nullptr; }

  private:
    std::string user_;
    std::vector<DWORD> sid_, acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    bool ready_ = false;
};

// Rights a new file's handle takes besides reading and writing, so that it can be given the
// owner and access list of another.
constexpr ACCESS_MASK kSecurityRights = WRITE_DAC | WRITE_OWNER;

class WindowsFileSystem final : public FileSystem {
  public:
    WindowsFileSystem() : user_(own_.user().empty() ? 0 : sids_.numberOf(own_.user())) {}
    bool concurrentCalls() const override { return true; }
    IoResult open(const std::string& path, OpenMode mode) override {
        const auto name = win32Path(path);
        if (!name) return IoResult::failed(std::errc::illegal_byte_sequence);
        const Access access = accessOf(mode);
        SECURITY_ATTRIBUTES ownOnly{sizeof ownOnly, own_.forNewFiles(), FALSE};
        const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateNew;
        auto create = [&](ACCESS_MASK rights) {
            return CreateFileW(name->c_str(), rights, kShareAll, creates ? &ownOnly : nullptr,
                               access.disposition, FILE_ATTRIBUTE_NORMAL | access.flags, nullptr);
        };
        HANDLE file = create(access.rights | (creates ? kSecurityRights : 0));
        // An emptied file that this user may not give another access list still opens.
        if (file == INVALID_HANDLE_VALUE && creates && GetLastError() == ERROR_ACCESS_DENIED)
            file = create(access.rights);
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
        status.kind = kindOfAttributes(info.dwFileAttributes);
        status.device = info.dwVolumeSerialNumber;
        status.id = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const bool readOnly = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
        status.permissions = readOnly ? 0444 : 0666;
        status.hasOwner = false;
        status.owner = status.group = status.accessList = 0;
        if (keepsAccessLists(handleOf(file), info.dwVolumeSerialNumber))
            describeSecurity(handleOf(file), readOnly, status);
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
    // The group is not kept: a file's primary group takes no part in who may use it.
    IoResult setOwner(FileHandle file, std::uint32_t owner, std::uint32_t) override {
        const std::optional<std::string> sid = sids_.bytesOf(owner);
        if (!sid) return IoResult::failed(std::errc::invalid_argument);
        std::vector<DWORD> copy = aligned(*sid);
        SECURITY_DESCRIPTOR security;
        if (!InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorOwner(&security, copy.data(), FALSE))
            return fromLastError();
        if (SetKernelObjectSecurity(handleOf(file), OWNER_SECURITY_INFORMATION, &security))
            return IoResult::done();
        // Only this user and its groups may own what it makes, unless it may restore files.
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_OWNER || !mayGiveAnyOwner())
            return IoResult::failed(errcFromWin32(error));
        return check(
            SetKernelObjectSecurity(handleOf(file), OWNER_SECURITY_INFORMATION, &security));
    }
    IoResult setAccessList(FileHandle file, std::uint32_t accessList) override {
        const std::optional<std::string> form = lists_.bytesOf(accessList);
        std::optional<std::string> list;
        bool isProtected = false, autoInherited = false;
        if (!form || !accessListFromForm(*form, list, isProtected, autoInherited))
            return IoResult::failed(std::errc::invalid_argument);
        std::vector<DWORD> acl = aligned(list ? *list : std::string());
        SECURITY_DESCRIPTOR security;
        const SECURITY_DESCRIPTOR_CONTROL control =
            (isProtected ? SE_DACL_PROTECTED : 0) | (autoInherited ? SE_DACL_AUTO_INHERITED : 0);
        // Set as the list stands, inherited entries included: the file gets the very list of
        // the other, which the system does not work out again from the folder.
        if (!InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(
                &security, TRUE, list ? reinterpret_cast<PACL>(acl.data()) : nullptr, FALSE) ||
            !SetSecurityDescriptorControl(&security, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED,
                                          control))
            return fromLastError();
        return check(SetKernelObjectSecurity(handleOf(file), DACL_SECURITY_INFORMATION, &security));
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
        if (modeOf(file) == OpenMode::Folder) return lockFolder(file);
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
        HANDLE lockFile = INVALID_HANDLE_VALUE;
        {
            std::lock_guard<std::mutex> guard(modesLock_);
            modes_.erase(file);
            if (auto held = lockFiles_.find(file); held != lockFiles_.end()) {
                lockFile = held->second;
                lockFiles_.erase(held);
            }
        }
        if (lockFile != INVALID_HANDLE_VALUE) CloseHandle(lockFile);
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

    IoResult openAt(FileHandle folder, const std::string& name, OpenMode mode,
                    FileStatus* status) override {
        if (!isEntryName(name)) return IoResult::failed(std::errc::invalid_argument);
        const auto wide = wideFromUtf8(name);
        if (!wide) return IoResult::failed(std::errc::illegal_byte_sequence);
        ACCESS_MASK rights = GENERIC_READ;
        ULONG disposition = FILE_OPEN, options = FILE_NON_DIRECTORY_FILE;
        switch (mode) {
            case OpenMode::Read:
                break;
            case OpenMode::ReadWrite:
                rights = GENERIC_READ | GENERIC_WRITE;
                break;
            case OpenMode::CreateNew:
                rights = GENERIC_READ | GENERIC_WRITE | kSecurityRights;
                disposition = FILE_CREATE;
                break;
            case OpenMode::Folder:
                rights = kFolderRights;
                options = FILE_DIRECTORY_FILE;
                break;
            default:
                return IoResult::failed(std::errc::invalid_argument);
        }
        HANDLE opened;
        PSECURITY_DESCRIPTOR security = mode == OpenMode::CreateNew ? own_.forNewFiles() : nullptr;
        NTSTATUS result = openRelative(handleOf(folder), *wide, rights, kShareAll, disposition,
                                       options, opened, security);
        // Where this user may not set security (nothing was created then), without it.
        if (result == kStatusAccessDenied && (rights & kSecurityRights))
            result = openRelative(handleOf(folder), *wide, rights & ~kSecurityRights, kShareAll,
                                  disposition, options, opened, security);
        if (!NT_SUCCESS(result)) return IoResult::failed(errcFromStatus(result));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(opened, &info)) {
            const IoResult failed = fromLastError();
            CloseHandle(opened);
            return failed;
        }
        const EntryKind kind = kindOfAttributes(info.dwFileAttributes);
        const EntryKind wanted = mode == OpenMode::Folder ? EntryKind::Folder : EntryKind::File;
        if (kind != wanted) {
            CloseHandle(opened);
            if (kind == EntryKind::Link)
                return IoResult::failed(std::errc::too_many_symbolic_link_levels);
            return IoResult::failed(kNotARegularFile);
        }
        const FileHandle handle = static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(opened));
        if (status) {
            if (IoResult r = this->status(handle, *status); !r.ok()) {
                CloseHandle(opened);
                return r;
            }
        }
        std::lock_guard<std::mutex> guard(modesLock_);
        modes_[handle] = mode;
        return IoResult::done(handle);
    }
    IoResult statusAt(FileHandle folder, const std::string& name, FileStatus& status) override {
        HANDLE entry;
        // With its security where this user may read it; a status without it says so.
        IoResult r = openEntry(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL, 0, entry);
        if (r.error == std::errc::permission_denied)
            r = openEntry(folder, name, FILE_READ_ATTRIBUTES, 0, entry);
        if (!r.ok()) return r;
        const FileHandle handle = static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(entry));
        r = this->status(handle, status);
        CloseHandle(entry);
        return r;
    }
    IoResult removeAt(FileHandle folder, const std::string& name) override {
        HANDLE entry;
        if (IoResult r = openEntry(folder, name, DELETE, FILE_NON_DIRECTORY_FILE, entry); !r.ok())
            return r;
        FILE_DISPOSITION_INFO disposition{TRUE};
        const BOOL removed = SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                                        sizeof disposition);
        const IoResult r = removed ? IoResult::done() : fromLastError();
        CloseHandle(entry);
        return r;
    }
    IoResult renameAt(FileHandle folder, const std::string& from, const std::string& to) override {
        const auto target = isEntryName(to) ? wideFromUtf8(to) : std::nullopt;
        if (!target) return IoResult::failed(std::errc::invalid_argument);
        HANDLE entry;
        if (IoResult r = openEntry(folder, from, DELETE, FILE_NON_DIRECTORY_FILE, entry); !r.ok())
            return r;
        // The new name relative to the folder's handle, so that the entry stays in it.
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) +
                                          target->size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = handleOf(folder);
        rename->FileNameLength = static_cast<ULONG>(target->size() * sizeof(wchar_t));
        std::copy(target->begin(), target->end(), rename->FileName);
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtSetInformationFile(
            entry, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
        CloseHandle(entry);
        if (NT_SUCCESS(status)) return IoResult::done();
        FileStatus there;
        if (statusAt(folder, to, there).ok() && there.kind == EntryKind::Folder)
            return IoResult::failed(std::errc::is_a_directory);
        return IoResult::failed(errcFromStatus(status));
    }
    IoResult listAt(FileHandle folder, std::vector<FolderEntry>& entries) override {
        // A folder's handle has one position in its listing: one listing at a time.
        std::lock_guard<std::mutex> guard(listingLock_);
        entries.clear();
        std::vector<unsigned char> buffer(64 * 1024);
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        for (;;) {
            if (!GetFileInformationByHandleEx(handleOf(folder), kind, buffer.data(),
                                              static_cast<DWORD>(buffer.size()))) {
                if (GetLastError() == ERROR_NO_MORE_FILES) return IoResult::done();
                return fromLastError();
            }
            kind = FileIdBothDirectoryInfo;
            for (std::size_t at = 0;;) {
                const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(&buffer[at]);
                const std::wstring_view name(found->FileName,
                                             found->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    const bool hidden =
                        found->FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
                    entries.push_back(
                        {utf8FromWide(name), kindOfAttributes(found->FileAttributes), hidden});
                }
                if (found->NextEntryOffset == 0) break;
                at += found->NextEntryOffset;
            }
        }
    }

    std::uint32_t effectiveUser() const override { return user_; }
    std::string ownerName(std::uint32_t owner) const override {
        if (owner >= Numbered::kUnknown) return "a user this run may not know";
        const std::optional<std::string> sid = sids_.bytesOf(owner);
        if (!sid) return FileSystem::ownerName(owner);
        std::vector<DWORD> copy = aligned(*sid);
        wchar_t name[256], domain[256];
        DWORD nameLength = 256, domainLength = 256;
        SID_NAME_USE use;
        if (!LookupAccountSidW(nullptr, copy.data(), name, &nameLength, domain, &domainLength,
                               &use))
            return "user " + sidText(*sid);
        const std::wstring account =
            domainLength > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return "user " + utf8FromWide(account) + " (" + sidText(*sid) + ")";
    }
    // Windows files have no group that matters (see setOwner).
    std::string ownerAndGroupName(std::uint32_t owner, std::uint32_t) const override {
        return ownerName(owner);
    }

  private:
    // Whether the volume of an open file keeps owners and access lists; FAT keeps none.
    bool keepsAccessLists(HANDLE file, DWORD volume) {
        {
            std::lock_guard<std::mutex> guard(volumesLock_);
            if (auto known = volumes_.find(volume); known != volumes_.end()) return known->second;
        }
        DWORD flags = 0;
        // Where the volume does not say, the file's own security is asked for.
        if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
            return true;
        const bool keeps = flags & FILE_PERSISTENT_ACLS;
        std::lock_guard<std::mutex> guard(volumesLock_);
        volumes_[volume] = keeps;
        return keeps;
    }
    // The owner, access list and mode bits of an open file on a volume that keeps them. A
    // handle that may not read them (one opened for its attributes alone) gives an owner and
    // a list that equal no other's, and bits that let everyone do everything.
    void describeSecurity(HANDLE file, bool readOnly, FileStatus& status) {
        status.hasOwner = true;
        const unsigned own = readOnly ? 0400 : 0600;
        thread_local std::vector<DWORD> buffer(256);
        DWORD needed = 0;
        bool read = false;
        for (int attempt = 0; attempt < 4 && !read; ++attempt) {
            read = GetKernelObjectSecurity(
                file, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer.data(),
                DWORD(buffer.size() * sizeof(DWORD)), &needed);
            if (!read && GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            if (!read) buffer.resize(needed / sizeof(DWORD) + 1);
        }
        PSECURITY_DESCRIPTOR descriptor = buffer.data();
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL defaulted = FALSE, present = FALSE;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (!read || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner ||
            !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
            !GetSecurityDescriptorControl(descriptor, &control, &revision)) {
            status.owner = Numbered::unknown();
            status.accessList = Numbered::unknown();
            status.permissions = own | 0066;
            return;
        }
        const std::string_view ownerSid = sidBytes(owner);
        AccessListBytes list;
        if (present && dacl)
            list = std::string_view(reinterpret_cast<const char*>(dacl), dacl->AclSize);
        status.owner = sids_.numberOf(ownerSid);
        status.accessList = lists_.numberOf(
            accessListForm(list, control & SE_DACL_PROTECTED, control & SE_DACL_AUTO_INHERITED));
        status.permissions = own | othersPermissions(list, ownerSid);
    }
    // Opens an entry itself (a reparse point not followed), for its status, a rename or a
    // removal.
    IoResult openEntry(FileHandle folder, const std::string& name, ACCESS_MASK rights,
                       ULONG options, HANDLE& entry) {
        if (!isEntryName(name)) return IoResult::failed(std::errc::invalid_argument);
        const auto wide = wideFromUtf8(name);
        if (!wide) return IoResult::failed(std::errc::illegal_byte_sequence);
        const NTSTATUS status =
            openRelative(handleOf(folder), *wide, rights, kShareAll, FILE_OPEN, options, entry);
        return NT_SUCCESS(status) ? IoResult::done() : IoResult::failed(errcFromStatus(status));
    }
    IoResult lockFolder(FileHandle folder) {
        // Without delete sharing, so that nobody removes or renames the lock file while it
        // is held; a second holder's open meets a sharing violation. A lock file made here
        // goes when its handle closes; one that was there already (an older run's) stays.
        HANDLE lockFile = INVALID_HANDLE_VALUE;
        NTSTATUS status = 0;
        for (int attempt = 0; attempt < 4 && lockFile == INVALID_HANDLE_VALUE; ++attempt) {
            status = openRelative(
                handleOf(folder), kLockName, GENERIC_READ | GENERIC_WRITE | DELETE,
                FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, lockFile);
            if (errcFromStatus(status) != std::errc::no_such_file_or_directory) break;
            status =
                openRelative(handleOf(folder), kLockName, GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, lockFile);
            if (status != kStatusObjectNameCollision) break;
        }
        if (status == kStatusSharingViolation)
            return IoResult::failed(std::errc::resource_unavailable_try_again);
        if (!NT_SUCCESS(status)) return IoResult::failed(errcFromStatus(status));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(lockFile, &info) ||
            kindOfAttributes(info.dwFileAttributes) != EntryKind::File) {
            CloseHandle(lockFile);
            return IoResult::failed(std::errc::too_many_symbolic_link_levels);
        }
        std::lock_guard<std::mutex> guard(modesLock_);
        if (lockFiles_.count(folder)) {
            CloseHandle(lockFile);
            return IoResult::done();
        }
        lockFiles_[folder] = lockFile;
        return IoResult::done();
    }
    static bool exists(const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    OpenMode modeOf(FileHandle file) {
        std::lock_guard<std::mutex> guard(modesLock_);
        auto known = modes_.find(file);
        return known == modes_.end() ? OpenMode::Read : known->second;
    }

    OwnSecurity own_;
    Numbered sids_, lists_;
    const std::uint32_t user_;  // sids_'s number of the user this process runs as
    std::mutex volumesLock_;
    std::map<DWORD, bool> volumes_;  // by serial number: whether it keeps access lists
    std::mutex modesLock_;
    std::unordered_map<FileHandle, OpenMode> modes_;    // what each open handle was opened for
    std::unordered_map<FileHandle, HANDLE> lockFiles_;  // the lock file held for each folder
    std::mutex listingLock_;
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
