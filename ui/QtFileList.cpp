/*
 * Replaces the rows with a new listing; a Failure leaves them empty.
 */
#include "ui/QtFileList.h"

#include "merge/FolderListing.h"

void QtFileList::reread() {
    names_.clear();
    for (const std::string& name : listFolderFiles(fs_, folder_)) names_.addItem(name);
}
