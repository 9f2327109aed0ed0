#pragma once
// What a folder holds, as the file list and the folder list show it: regular files
// (symbolic links followed) and sub-folders, in name order, leaving out every name that
// starts with "." (hidden on Linux, and the rewrite's temporary files) and whatever the
// system marks hidden or system (Windows).

#include <string>
#include <vector>

class FileSystem;

// Throw a Failure naming the folder when it cannot be listed.
std::vector<std::string> listFolderFiles(FileSystem& fs, const std::string& folder);
std::vector<std::string> listSubFolders(FileSystem& fs, const std::string& folder);

// A name or path as text for a person: every control character (tab, line feed, escape,
// the C1 controls) and every byte that is not UTF-8 written as an escape (\t, \n, \r,
// \xHH for each byte), so that no name can break a line, forge one or send a terminal a
// control sequence. Anything else stays as it is, backslashes too.
std::string shownName(const std::string& text);
