#pragma once
// What a new file that replaces another by a rename takes over from it, so that the rewrite
// changes the data and nothing else.

#include <string>

#include "os/FileTypes.h"

class File;
class FileSystem;

// Gives replacement, a new file that is to replace the file at originalPath whose status is
// original, that file's owner, group, access list (where the system keeps one, see
// FileStatus::accessList) and permission bits. Owner, group and list are set only where the
// new file got others, so a run over a user's own files needs no privilege. Where they
// cannot be kept, throws a Failure naming originalPath: a rewrite must not give the data to
// anyone who had no access to it.
// created: the replacement's status as its creation left it. The permission bits, too, are
// set only where they differ.
void takeOwnerAndPermissions(FileSystem& fs, File& replacement, const FileStatus& original,
                             const std::string& originalPath, const FileStatus& created);
