#include "merge/MemoryControls.h"

#include <algorithm>

#include "merge/FolderListing.h"
#include "merge/NameOrder.h"

void MemoryList::addItem(const std::string& item) {
    // An item not below the last one goes last, found without a search: keys added in
    // their order cost one comparison each.
    if (sorted_ && !items_.empty() && nameLess(item, items_.back()))
        items_.insert(std::upper_bound(items_.begin(), items_.end(), item, nameLess), item);
    else
        items_.push_back(item);
    if (onAdd) onAdd(item);
}

std::string MemoryList::item(int index) const {
    if (index < 0 || index >= count()) return "";
    return items_[static_cast<std::size_t>(index)];
}

void MemoryList::removeItem(int index) {
    if (index >= 0 && index < count()) items_.erase(items_.begin() + index);
}

void DiskFileList::reread() {
    names_.clear();
    names_ = listFolderFiles(fs_, folder_);
}

std::string DiskFileList::item(int index) const {
    if (index < 0 || index >= count()) return "";
    return names_[static_cast<std::size_t>(index)];
}
