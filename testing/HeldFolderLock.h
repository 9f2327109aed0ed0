#pragma once
// The lock of a work folder held as a merge run holds it, for as long as the object lives:
// what the tests hold to stand for another run at work in a folder.

#include <string>

#include "merge/FolderLock.h"
#include "os/Failure.h"
#include "os/Folder.h"

class HeldFolderLock {
  public:
    // Throws as lockFolder does, and "cannot lock folder FOLDER: ..." when the folder
    // cannot be opened.
    HeldFolderLock(FileSystem& fs, const std::string& folder) {
        if (IoResult r = Folder::open(fs, folder, folder_); !r.ok())
            failWith("lock folder", folder, r.error);
        lockFolder(folder_);
    }

  private:
    Folder folder_;
};
