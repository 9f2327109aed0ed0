/*
 * Turns a failed folder lock into a Failure, telling a lock held elsewhere, reported as
 * resource_unavailable_try_again, apart from every other error.
 */
#include "merge/FolderLock.h"

#include "os/Failure.h"
#include "os/FileSystem.h"

std::string folderBusyMessage(const std::string& folder) {
    return "another merge run is working in " + folder;
}

void lockFolder(const Folder& folder) {
    const IoResult locked = folder.lock();
    if (locked.error == std::errc::resource_unavailable_try_again)
        throw Failure(folderBusyMessage(folder.path()));
    if (!locked.ok()) failWith("lock folder", folder.path(), locked.error);
}
