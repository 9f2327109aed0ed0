#include "merge/FolderListing.h"

#include <algorithm>

#include "merge/NameOrder.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "os/Paths.h"

namespace {

std::vector<std::string> listKind(FileSystem& fs, const std::string& folder, EntryKind kind) {
    std::vector<FolderEntry> entries;
    if (IoResult r = fs.listFolder(folder, entries); !r.ok())
        failWith("list folder", folder, r.error);
    std::vector<std::string> names;
    names.reserve(entries.size());  // grown step by step, a long listing leaves holes behind
    for (FolderEntry& entry : entries)
        if (entry.kind == kind && !entry.hidden && !entry.name.empty() && entry.name[0] != '.')
            names.push_back(std::move(entry.name));
    std::sort(names.begin(), names.end(), nameLess);
    return names;
}

}  // namespace

std::vector<std::string> listFolderFiles(FileSystem& fs, const std::string& folder) {
    return listKind(fs, folder, EntryKind::File);
}

std::vector<std::string> listSubFolders(FileSystem& fs, const std::string& folder) {
    return listKind(fs, folder, EntryKind::Folder);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name;
}
