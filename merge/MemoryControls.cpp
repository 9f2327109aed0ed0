/*
 * Stores the run's lists compactly and finds their items by index. In a MemoryList an added item
 * is split by keep and put together again by text, while positionOf turns a list index into a
 * place in entries_. That is the index itself until the first removal; from then on gone_, listed_
 * and removed_ must change together, until compact drops the marked entries and restores the plain
 * state. The disk list instead cuts its names out of one string by their start offsets.
 */
#include "merge/MemoryControls.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "merge/FolderListing.h"
#include "merge/NameOrder.h"
#include "os/Paths.h"

namespace {

// Below this many removed items a list is not compacted, however short it is.
constexpr std::size_t kRemovedBeforeCompacting = 1024;

// Empties a container and gives its memory back, which clear() keeps.
template <class Container>
void released(Container& container) {
    Container().swap(container);
}

// Keeps only the lowest set bit: 12 (binary 1100) gives 4. Zero gives 0, which would stall the
// loops that step by it, so tree indexes count from 1.
std::size_t lowestBit(std::size_t k) {
    return k & (~k + 1);
}

// The Fenwick tree's sum over the first count entries.
std::size_t listedBefore(const std::vector<std::uint32_t>& tree, std::size_t count) {
    std::size_t sum = 0;
    // Each step drops the lowest bit of k: for count 6 it adds tree[5], covering entries 5 and 6,
    // then tree[3], covering entries 1 to 4.
    for (std::size_t k = count; k > 0; k -= lowestBit(k)) sum += tree[k - 1];
    return sum;
}

}  // namespace

static_assert(TextBlocks::kBlockBytes <= 1u << 16, "an entry keeps its offset in 16 bits");

// Cuts the folder part out of the item and stores the rest as one text. "C:\x\a" has its
// separators at 2 and 4, so the folder is "\x\", the stored text "C:a" and headLength 2. An item
// with no separator is stored whole, with folder left at kNoFolder.
MemoryList::Entry MemoryList::keep(std::string_view item) {
    Entry entry;
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    const auto firstAt = std::find_if(item.begin(), item.end(), separator);
    const std::size_t first =
        firstAt == item.end() ? std::string_view::npos : std::size_t(firstAt - item.begin());
    const std::size_t last =
        first == std::string_view::npos
            ? first
            : item.size() - 1 -
                  std::size_t(std::find_if(item.rbegin(), item.rend(), separator) - item.rbegin());
    std::string tailed;
    std::string_view kept = item;
    // headLength has 16 bits, so an item whose first separator lies further in is stored whole.
    if (first != std::string_view::npos && first <= UINT16_MAX) {
        const std::string_view folder = item.substr(first, last - first + 1);
        auto found = folderIds_.find(folder);
        // A list of items that share no folder does not keep a second copy of each.
        if (found == folderIds_.end() && folders_.size() < 64 + entries_.size() / 4) {
            // The map's key is a view of the string held in folders_. A deque leaves its elements
            // in place when it grows at the end, so the views stay valid; a vector would move
            // them.
            folders_.emplace_back(folder);
            found = folderIds_.emplace(folders_.back(), std::uint32_t(folders_.size() - 1)).first;
        }
        if (found != folderIds_.end()) {
            entry.folder = found->second;
            entry.headLength = static_cast<std::uint16_t>(first);
            tailed.reserve(item.size() - folder.size());
            tailed.append(item.substr(0, first)).append(item.substr(last + 1));
            kept = tailed;
        }
    }
    const TextBlocks::Place place = texts_.add(kept);
    entry.block = place.block;
    entry.offset = static_cast<std::uint16_t>(place.offset);
    entry.length = place.length;
    return entry;
}

// The inverse of keep: the folder goes back in after the first headLength characters, so "C:a"
// with 2 and "\x\" gives "C:\x\a".
std::string MemoryList::text(const Entry& entry) const {
    const std::string_view kept = texts_.at({entry.block, entry.offset, entry.length});
    if (entry.folder == kNoFolder) return std::string(kept);
    std::string item;
    const std::string& folder = folders_[entry.folder];
    item.reserve(kept.size() + folder.size());
    item.append(kept.substr(0, entry.headLength))
        .append(folder)
        .append(kept.substr(entry.headLength));
    return item;
}

void MemoryList::clear() {
    texts_.clear();
    released(entries_);
    // The map goes before folders_, as its keys point into those strings.
    released(folderIds_);
    released(folders_);
    released(gone_);
    released(listed_);
    removed_ = 0;
    lastKnown_ = false;
}

// The list must not be empty: a count of 0 would wrap round to a huge index here.
const std::string& MemoryList::lastItem() {
    if (!lastKnown_) last_ = text(positionOf(static_cast<std::size_t>(count()) - 1));
    lastKnown_ = true;
    return last_;
}

void MemoryList::append(const std::string& item) {
    entries_.push_back(keep(item));
    if (sorted_) last_ = item, lastKnown_ = true;
    // Until something is removed, gone_ and listed_ are empty and need no new entry.
    if (removed_ == 0) return;
    gone_.push_back(false);
    // The new entry covers itself and the entries below it that its index's lowest bit spans.
    const std::size_t k = entries_.size();
    // For k = 6, which covers entries 5 and 6, this is 1 for the new entry plus the sum to 5 less
    // the sum to 4, that is, whether entry 5 is still listed.
    listed_.push_back(static_cast<std::uint32_t>(1 + listedBefore(listed_, k - 1) -
                                                 listedBefore(listed_, k - lowestBit(k))));
}

void MemoryList::addItem(const std::string& item) {
    // An item not below the last one goes last, found without a search: keys added in
    // their order cost one comparison each.
    const int n = count();
    if (sorted_ && n > 0 && nameLess(item, lastItem())) {
        // The search and the insertion work on bare positions in entries_, and an insertion in the
        // middle would put gone_ and listed_ out of step, so marked entries are dropped first.
        if (removed_ > 0) compact();
        const auto place = std::upper_bound(
            entries_.begin(), entries_.end(), item,
            [&](const std::string& a, const Entry& b) { return nameLess(a, text(b)); });
        const std::size_t at = static_cast<std::size_t>(place - entries_.begin());
        const Entry entry = keep(item);
        // The item sorts below the last one, so the text cached in last_ still holds.
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        append(item);
    }
    if (onAdd) onAdd(item);
}

std::size_t MemoryList::positionOf(std::size_t index) const {
    if (removed_ == 0) return index;
    // The lowest position with index + 1 listed items up to and including it.
    std::size_t position = 0, left = index + 1;
    // Walks down the tree, skipping a span while it holds fewer listed items than are still
    // wanted. With five entries and position 1 removed, index 2 wants three items: the span of 4
    // holds three and is not skipped, the next 2 hold one and the next 1 holds one, which leads to
    // position 3.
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
    return text(positionOf(static_cast<std::size_t>(index)));
}

void MemoryList::removeItem(int index) {
    if (index < 0 || index >= count()) return;
    if (removed_ == 0) {
        gone_.assign(entries_.size(), false);
        listed_.resize(entries_.size());
        // With nothing removed yet, node k covers lowestBit(k) entries, all of them listed.
        for (std::size_t k = 1; k <= entries_.size(); ++k)
            listed_[k - 1] = static_cast<std::uint32_t>(lowestBit(k));
    }
    const std::size_t position = positionOf(static_cast<std::size_t>(index));
    gone_[position] = true;
    // Visits the nodes whose span includes the position: for position 4 among eight entries, nodes
    // 5, 6 and 8.
    for (std::size_t k = position + 1; k <= listed_.size(); k += lowestBit(k)) --listed_[k - 1];
    ++removed_;
    lastKnown_ = false;
    // Compacting only when more than half are marked copies fewer entries than were removed, which
    // keeps the cost per removal low. A list of 3000 is compacted at its 1501st removal.
    if (removed_ >= kRemovedBeforeCompacting && removed_ > entries_.size() / 2) compact();
}

void MemoryList::compact() {
    TextBlocks texts;
    std::deque<Entry> entries;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (removed_ > 0 && gone_[k]) continue;
        Entry entry = entries_[k];
        // Only the text moves to new blocks; folder and headLength stay valid because folders_ is
        // left as it is.
        const TextBlocks::Place place =
            texts.add(texts_.at({entry.block, entry.offset, entry.length}));
        entry.block = place.block;
        entry.offset = static_cast<std::uint16_t>(place.offset);
        entries.push_back(entry);
    }
    texts_ = std::move(texts);
    entries_ = std::move(entries);
    released(gone_);
    released(listed_);
    removed_ = 0;
}

std::string CountedList::item(int index) const {
    throw std::logic_error("item " + std::to_string(index) +
                           " of a list that keeps only its count was asked for");
}

void DiskFileList::reread() {
    // Emptied first, so that a listing that throws leaves a list of count 0 rather than the old
    // names.
    names_.reset();
    starts_.assign(1, 0);
    const std::vector<std::string> names = listFolderFiles(fs_, folder_);
    std::size_t length = 0;
    for (const std::string& name : names) length += name.size();
    if (length > UINT32_MAX) throw std::length_error("the names of " + folder_ + " exceed 4 GiB");
    auto kept = std::make_shared<FolderNames>();
    kept->folder = joinPath(folder_, "");
    kept->names.reserve(length);
    // Sized exactly, with one start more than there are names: "ab" and "cde" give 0, 2, 5, and
    // item 1 is the 3 characters from 2.
    std::vector<std::uint32_t>(names.size() + 1).swap(starts_);
    for (std::size_t k = 0; k < names.size(); ++k) {
        kept->names += names[k];
        starts_[k + 1] = static_cast<std::uint32_t>(kept->names.size());
    }
    // Put in place only when complete; whoever still holds the earlier block keeps it unchanged.
    names_ = std::move(kept);
}

std::string DiskFileList::item(int index) const {
    if (index < 0 || index >= count()) return "";
    const auto k = static_cast<std::size_t>(index);
    return names_->names.substr(starts_[k], starts_[k + 1] - starts_[k]);
}
