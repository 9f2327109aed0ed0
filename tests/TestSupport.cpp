/*
 * Gives the tests their surroundings: scratch folders that remove themselves, file and permission
 * helpers that behave alike on POSIX and Windows, a private copy of the merge driver, and a
 * harness that runs a merge over in-memory controls. The driver and the harness each own scratch
 * folders, so their error logs vanish with them. Reading a missing file gives empty content, while
 * a set-up step that fails throws, so a test stops there rather than run on wrong ground.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#else
#include <unistd.h>
#endif

#include "log/WriteErrorLog.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "testing/FaultyFileSystem.h"

namespace stdfs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // Seeded once per process: folders made in one process take successive names, and test
    // processes running side by side are unlikely to meet.
    static std::mt19937_64 names{std::random_device{}()};
    const stdfs::path temporary = stdfs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const stdfs::path folder = temporary / ("sacmerge-test-" + std::to_string(names()));
        // False means the name is already taken, so another is tried; any other failure throws at
        // once.
        if (stdfs::create_directory(folder)) {
            stdfs::permissions(folder, stdfs::perms::owner_all, stdfs::perm_options::replace);
            path_ = utf8FromPath(folder);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder in " + utf8FromPath(temporary));
}

// The file system calls report into ec, since an exception leaving a destructor would end the test
// program.
ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Read-only files and folders a test left are made writable, so that they can go.
    for (auto it = stdfs::recursive_directory_iterator(pathFromUtf8(path_), ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec))
        stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    // The walk yields only what lies below the folder, and removing entries needs write permission
    // on the folder itself too.
    stdfs::permissions(pathFromUtf8(path_), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(pathFromUtf8(path_), ec);
}

std::string ScratchFolder::mkdir(const std::string& name) const {
    std::string p = *this / name;
    stdfs::create_directories(pathFromUtf8(p));
    return p;
}

// One known file stands for the whole folder; with the error code, a missing folder gives the
// empty answer instead of an exception.
std::string realSacFolder() {
    std::error_code ec;
    if (stdfs::is_regular_file(std::string(SACMERGE_SHARED_DATA) + "/seism.sac", ec))
        return SACMERGE_SHARED_DATA;
    return "";
}

// A path that cannot be examined counts as absent.
bool pathExists(const std::string& path) {
    std::error_code ec;
    return stdfs::exists(pathFromUtf8(path), ec);
}

void makeFolder(const std::string& path) {
#ifdef _WIN32
    // A path that cannot be converted becomes an empty name, which Windows refuses, so it ends in
    // the exception too.
    if (!CreateDirectoryW(win32Path(path).value_or(L"").c_str(), nullptr))
        throw std::runtime_error("cannot make the folder " + path);
#else
    stdfs::create_directory(path);
#endif
}

void removeFolder(const std::string& path) {
#ifdef _WIN32
    if (!RemoveDirectoryW(win32Path(path).value_or(L"").c_str()))
        throw std::runtime_error("cannot remove the folder " + path);
#else
    stdfs::remove(path);
#endif
}

std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort below; it compares bytes, so "B" comes before
    // "a".
    for (const auto& entry : stdfs::directory_iterator(pathFromUtf8(folder)))
        names.push_back(utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// A file that cannot be opened reads as "", which both errorLog() methods rely on. Binary mode
// keeps line ends as they are on disk.
std::string readText(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void copyFile(const std::string& from, const std::string& to) {
    stdfs::copy_file(pathFromUtf8(from), pathFromUtf8(to), stdfs::copy_options::overwrite_existing);
    // copy_file carries the source's mode over, so the copy of a read-only file would be read-only
    // as well.
    setPermissionsOf(to, 0644);
}

void copyTree(const std::string& from, const std::string& to) {
    // By hand: std::filesystem::copy of a folder fails on Windows' C++ library.
    const stdfs::path top = pathFromUtf8(from), target = pathFromUtf8(to);
    // A folder is visited before its contents, so the parent exists when a file is copied:
    // from/a/b goes to to/a/b.
    for (const auto& entry : stdfs::recursive_directory_iterator(top)) {
        const stdfs::path copy = target / stdfs::relative(entry.path(), top);
        if (entry.is_directory())
            stdfs::create_directories(copy);
        else
            stdfs::copy_file(entry.path(), copy);
    }
}

unsigned keptPermissions(unsigned mode) {
#ifdef _WIN32
    // Any one write bit makes the file writable: 0600 gives 0666, and 0555 gives 0444.
    return (mode & 0222) ? 0666 : 0444;
#else
    return mode & 07777;
#endif
}

unsigned permissionsOf(const std::string& path) {
    const auto perms = stdfs::status(pathFromUtf8(path)).permissions();
    return keptPermissions(static_cast<unsigned>(perms));
}

// Replaces the whole mode, and the umask plays no part, so the file gets exactly these bits.
void setPermissionsOf(const std::string& path, unsigned mode) {
    stdfs::permissions(pathFromUtf8(path), static_cast<stdfs::perms>(mode),
                       stdfs::perm_options::replace);
}

void setOthersAccess(const std::string& path, unsigned bits) {
#ifdef _WIN32
    const auto fail = [&](const char* what) {
        throw std::runtime_error(std::string("cannot ") + what + " for " + path + ": error " +
                                 std::to_string(GetLastError()));
    };
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) fail("open the token");
    DWORD needed = 0;
    // This first call only asks for the size. The buffer below rounds up: 44 bytes needed make 12
    // DWORDs, or 48 bytes.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<DWORD> user(needed / sizeof(DWORD) + 1);
    const BOOL known = GetTokenInformation(token, TokenUser, user.data(), needed, &needed);
    CloseHandle(token);
    if (!known) fail("tell the user");
    // Points into the user buffer, which must therefore outlive the building of the list.
    PSID owner = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        fail("make the identifier of Everyone");
    std::vector<DWORD> acl(256);
    // Everyone covers group and others alike, so a bit of either is enough: 0040 already grants
    // reading.
    const DWORD others =
        ((bits & 0044) ? FILE_GENERIC_READ : 0) | ((bits & 0022) ? FILE_GENERIC_WRITE : 0);
    auto* list = reinterpret_cast<PACL>(acl.data());
    SECURITY_DESCRIPTOR security;
    // With no bits set, Everyone gets no entry, which denies access. The protected flag keeps
    // entries inherited from the parent folder from granting it after all.
    const bool made = InitializeAcl(list, DWORD(acl.size() * sizeof(DWORD)), ACL_REVISION) &&
                      AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, owner) &&
                      (others == 0 || AddAccessAllowedAce(list, ACL_REVISION, others, everyone)) &&
                      InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&security, TRUE, list, FALSE) &&
                      SetSecurityDescriptorControl(&security, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    FreeSid(everyone);
    if (!made) fail("make an access list");
    // Backup semantics let the path be a folder as well as a file.
    HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("open");
    // The descriptor only points to the list in acl, so both must still be alive here.
    const BOOL set = SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &security);
    CloseHandle(file);
    if (!set) fail("set the access list");
#else
    // Execute bits are dropped: 0755 gives 0644.
    setPermissionsOf(path, 0600 | (bits & 0066));
#endif
}

std::size_t longestFileName(const std::string& folder) {
#ifdef _WIN32
    const std::filesystem::path root = pathFromUtf8(folder).root_path();
    DWORD longest = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0))
        return 0;
    return longest;
#else
    // A negative result means an error or no fixed limit; both are reported as 0.
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 0;
#endif
}

bool permissionsBindUs() {
    // Tried once per process by really opening a read-only file for appending, since a user id
    // alone would not tell on every system. The probe folder goes when the lambda returns.
    static const bool bind = [] {
        ScratchFolder probe;
        const std::string path = probe / "read-only";
        std::ofstream(pathFromUtf8(path)) << "x";
        setPermissionsOf(path, 0444);
        return !std::ofstream(pathFromUtf8(path), std::ios::app);
    }();
    return bind;
}

// folder_ is declared before path_ and so exists when path_ is built from it; that order must
// stay.
ScratchDriver::ScratchDriver()
    : path_(folder_ / utf8FromPath(pathFromUtf8(SACMERGE_MERGE_RUN).filename())) {
    std::error_code ec;
    stdfs::create_hard_link(SACMERGE_MERGE_RUN, path_, ec);
    if (ec) stdfs::copy_file(SACMERGE_MERGE_RUN, path_);  // another file system
}

std::string ScratchDriver::errorLog() const {
    return readText(folder_ / "Zerror.txt");
}

// Members are built in the order the header declares them: services keeps pointers to the clock,
// the regional settings and fs, so it must come after them.
MergeHarness::MergeHarness()
    : faulty(std::make_unique<FaultyFileSystem>(systemFileSystem())),
      fs(*faulty),
      services{fs, clock, {programFolder.path(), &fs, &clock, &regional}},
      form(fs) {}

// Defined here because the unique_ptr needs the complete FaultyFileSystem to delete it, and the
// header only declares that class.
MergeHarness::~MergeHarness() = default;

bool MergeHarness::run(const std::vector<std::string>& folders) {
    // A second run on the same harness starts from its own folders only; List1 is not emptied
    // here.
    form.List3.clear();
    for (const auto& folder : folders) form.List3.addItem(folder);
    MergeControls controls = form.controls();
    return JundalZ(controls, services);
}

std::string MergeHarness::errorLog() const {
    return readText(errorLogPath(services.log));
}

SegmentSpec rampSegment(const std::string& station, int n, float first, long long second, int msec,
                        float delta) {
    SegmentSpec spec;
    spec.station = station;
    advanceStart(spec, second);
    spec.msec = msec;
    spec.delta = delta;
    spec.samples.resize(n);
    // With first 10 and n 4 the samples are 10, 11, 12, 13, so a sample's value tells its place in
    // the segment.
    for (int k = 0; k < n; ++k) spec.samples[k] = first + k;
    return spec;
}
