#include "merge/FolderLock.h"

#include "merge/FolderListing.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "os/Paths.h"

namespace {

// Each retry means another run gave the folder up between our open and our lock; this many
// in a row only happen while other runs keep taking it.
constexpr int kAttempts = 20;

}  // namespace

std::string folderLockPath(const std::string& folder) {
    const bool endsWithSeparator = !folder.empty() && isPathSeparator(folder.back());
    return endsWithSeparator ? folder + ".sacmerge-lock" : joinPath(folder, ".sacmerge-lock");
}

std::string folderBusyMessage(const std::string& folder) {
    return "another merge run is working in " + folder;
}

FolderLock::FolderLock(FileSystem& fs, const std::string& folder)
    : fs_(fs), path_(folderLockPath(folder)) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        IoResult opened = fs_.open(path_, OpenMode::Lock);
        if (!opened.ok() && opened.error == std::errc::permission_denied) {
            // A lock file another user's run left, which this user may not write: a lock
            // needs reading only.
            if (IoResult readOnly = fs_.open(path_, OpenMode::Read); readOnly.ok())
                opened = readOnly;
        }
        if (!opened.ok()) failWith("lock folder", folder, opened.error);
        File file(fs_, path_, opened.value);
        IoResult locked = fs_.lock(opened.value);
        if (locked.error == std::errc::resource_unavailable_try_again)
            throw Failure(folderBusyMessage(folder));
        if (!locked.ok()) failWith("lock folder", folder, locked.error);
        // The run before may have removed the file between our open and our lock; a lock
        // on a file without a name excludes nobody, so take the one the path names now.
        FileStatus status;
        if (IoResult r = fs_.status(opened.value, status); !r.ok())
            failWith("lock folder", folder, r.error);
        if (status.names > 0) {
            file_ = std::move(file);
            return;
        }
    }
    throw Failure(folderBusyMessage(folder));
}

void FolderLock::release() noexcept {
    if (!file_.isOpen()) return;
    // Removed while still held, so that nobody takes a lock on a file about to lose its name.
    fs_.remove(path_);
    file_.closeQuietly();
}
