#pragma once
// One merge run at a time in a work folder, across processes and windows: a run holds an
// exclusive lock of the folder for as long as it works there. The lock is taken on the
// folder's own handle where the system allows it (POSIX), so there is no lock file that
// another user could remove, replace by a link or hold open to block runs; on Windows it
// is a hidden file held open without delete sharing and removed when it is let go. It
// ends with the handle, or with the process that holds it, so a run that is killed blocks
// no later one.

#include <string>

#include "os/Folder.h"

// Takes the lock of the open folder without waiting; it lasts as long as that handle.
// Throws a Failure "another merge run is working in FOLDER" while another run holds it,
// and one naming the folder when it cannot be taken at all.
void lockFolder(const Folder& folder);

// "another merge run is working in FOLDER"
std::string folderBusyMessage(const std::string& folder);
