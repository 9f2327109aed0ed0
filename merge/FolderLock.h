#pragma once
// One merge run at a time in a work folder, across processes and windows: a run holds an
// exclusive advisory lock on a hidden file in the folder for as long as it works there.
// Listings never show the file (its name starts with "."), and the lock ends with the
// process that holds it, so a run that is killed blocks no later one. The file is removed
// when the lock is given up; one that a killed run left is taken over by the next run.

#include <string>

#include "os/File.h"

class FolderLock {
  public:
    // Takes the lock of folder without waiting. Throws a Failure "another merge run is
    // working in FOLDER" while another run holds it, and one naming the folder when the
    // lock cannot be taken at all (the folder is gone, or this user may not create files
    // in it).
    FolderLock(FileSystem& fs, const std::string& folder);
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Gives the lock up, quietly: a lock file that cannot be removed blocks nothing.
    void release() noexcept;

  private:
    FileSystem& fs_;
    std::string path_;
    File file_;
};

// The hidden lock file of folder.
std::string folderLockPath(const std::string& folder);

// "another merge run is working in FOLDER"
std::string folderBusyMessage(const std::string& folder);
