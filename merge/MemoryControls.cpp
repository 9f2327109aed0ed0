#include "merge/MemoryControls.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "merge/FolderListing.h"
#include "merge/NameOrder.h"

namespace {

// Below this many removed items a list is not compacted, however short it is.
constexpr std::size_t kRemovedBeforeCompacting = 1024;

std::size_t lowestBit(std::size_t k) {
    return k & (~k + 1);
}

// The Fenwick tree's sum over the first count entries.
std::size_t listedBefore(const std::vector<std::uint32_t>& tree, std::size_t count) {
    std::size_t sum = 0;
    for (std::size_t k = count; k > 0; k -= lowestBit(k)) sum += tree[k - 1];
    return sum;
}

}  // namespace

void MemoryList::clear() {
    texts_.clear();
    places_ = {};
    gone_ = {};
    listed_ = {};
    removed_ = 0;
}

void MemoryList::append(const std::string& item) {
    places_.push_back(texts_.add(item));
    if (removed_ == 0) return;
    gone_.push_back(false);
    // The new entry covers itself and the entries below it that its index's lowest bit spans.
    const std::size_t k = places_.size();
    listed_.push_back(static_cast<std::uint32_t>(1 + listedBefore(listed_, k - 1) -
                                                 listedBefore(listed_, k - lowestBit(k))));
}

void MemoryList::addItem(const std::string& item) {
    // An item not below the last one goes last, found without a search: keys added in
    // their order cost one comparison each.
    const int n = count();
    if (sorted_ && n > 0 && nameLess(item, at(positionOf(std::size_t(n) - 1)))) {
        if (removed_ > 0) compact();
        const auto place = std::upper_bound(
            places_.begin(), places_.end(), item,
            [&](const std::string& a, TextBlocks::Place b) { return nameLess(a, texts_.at(b)); });
        places_.insert(place, texts_.add(item));
    } else {
        append(item);
    }
    if (onAdd) onAdd(item);
}

std::size_t MemoryList::positionOf(std::size_t index) const {
    if (removed_ == 0) return index;
    // The lowest position with index + 1 listed items up to and including it.
    std::size_t position = 0, left = index + 1;
    for (std::size_t step = std::bit_floor(listed_.size()); step > 0; step >>= 1) {
        if (position + step <= listed_.size() && listed_[position + step - 1] < left) {
            position += step;
            left -= listed_[position - 1];
        }
    }
    return position;
}

std::string MemoryList::item(int index) const {
    if (index < 0 || index >= count()) return "";
    return std::string(at(positionOf(static_cast<std::size_t>(index))));
}

void MemoryList::removeItem(int index) {
    if (index < 0 || index >= count()) return;
    if (removed_ == 0) {
        gone_.assign(places_.size(), false);
        listed_.resize(places_.size());
        for (std::size_t k = 1; k <= places_.size(); ++k)
            listed_[k - 1] = static_cast<std::uint32_t>(lowestBit(k));
    }
    const std::size_t position = positionOf(static_cast<std::size_t>(index));
    gone_[position] = true;
    for (std::size_t k = position + 1; k <= listed_.size(); k += lowestBit(k)) --listed_[k - 1];
    ++removed_;
    if (removed_ >= kRemovedBeforeCompacting && removed_ > places_.size() / 2) compact();
}

void MemoryList::compact() {
    TextBlocks texts;
    std::vector<TextBlocks::Place> places;
    places.reserve(places_.size() - removed_);
    for (std::size_t k = 0; k < places_.size(); ++k)
        if (removed_ == 0 || !gone_[k]) places.push_back(texts.add(at(k)));
    texts_ = std::move(texts);
    places_ = std::move(places);
    gone_ = {};
    listed_ = {};
    removed_ = 0;
}

std::vector<std::string> MemoryList::items() const {
    std::vector<std::string> all;
    all.reserve(static_cast<std::size_t>(count()));
    for (std::size_t k = 0; k < places_.size(); ++k)
        if (removed_ == 0 || !gone_[k]) all.emplace_back(at(k));
    return all;
}

void DiskFileList::reread() {
    std::string().swap(names_);
    starts_.assign(1, 0);
    const std::vector<std::string> names = listFolderFiles(fs_, folder_);
    std::size_t length = 0;
    for (const std::string& name : names) length += name.size();
    if (length > UINT32_MAX) throw std::length_error("the names of " + folder_ + " exceed 4 GiB");
    names_.reserve(length);
    std::vector<std::uint32_t>(names.size() + 1).swap(starts_);
    for (std::size_t k = 0; k < names.size(); ++k) {
        names_ += names[k];
        starts_[k + 1] = static_cast<std::uint32_t>(names_.size());
    }
}

std::string DiskFileList::item(int index) const {
    if (index < 0 || index >= count()) return "";
    const auto k = static_cast<std::size_t>(index);
    return names_.substr(starts_[k], starts_[k + 1] - starts_[k]);
}
