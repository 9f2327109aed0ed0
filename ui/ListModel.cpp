#include "ui/ListModel.h"

#include <algorithm>

namespace {

// Which rows are still there, to find the k-th of them in logarithmic time.
class LiveRows {
  public:
    explicit LiveRows(std::size_t n) : tree_(n + 1, 0) {}
    void add(std::size_t position, int delta) {
        for (std::size_t k = position + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
    }
    // The position of the live row with `index` live rows before it: the largest count of
    // positions whose live rows number no more than `index`.
    std::size_t find(int index) const {
        std::size_t position = 0, step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= index) {
                position += step;
                index -= tree_[position];
            }
        }
        return position;
    }

  private:
    std::vector<int> tree_;
};

// Few enough stretches to tell the view of each.
constexpr std::size_t kFewStretches = 8;

}  // namespace

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())]);
}

bool ListModel::apply(const std::vector<ListChange>& changes) {
    if (changes.empty()) return false;
    // Only what follows the last clear counts, on an empty list.
    auto first = changes.begin();
    for (auto at = changes.begin(); at != changes.end(); ++at)
        if (at->kind == ListChange::Clear) first = at + 1;
    const bool cleared = first != changes.begin();
    const std::size_t kept = cleared ? 0 : rows_.size();

    // Rows by position: the rows there were, then those appended, in order; each change is
    // replayed on the count of live rows.
    std::size_t appends = 0;
    for (auto at = first; at != changes.end(); ++at) appends += at->kind == ListChange::Insert;
    LiveRows live(kept + appends);
    for (std::size_t k = 0; k < kept; ++k) live.add(k, 1);
    std::vector<char> gone(kept + appends, 0);
    std::vector<const std::string*> appended;
    std::size_t count = kept;
    bool inPlace = true;  // every insert went to the end
    for (auto at = first; at != changes.end(); ++at) {
        if (at->kind == ListChange::Insert) {
            inPlace &= static_cast<std::size_t>(at->index) == count;
            live.add(kept + appended.size(), 1);
            appended.push_back(&at->text);
            ++count;
        } else if (at->index >= 0 && static_cast<std::size_t>(at->index) < count) {
            const std::size_t position = live.find(at->index);
            live.add(position, -1);
            gone[position] = 1;
            --count;
        }
    }
    if (!inPlace) {
        // Only a sorted list inserts elsewhere, and none is shown: replay in turn.
        beginResetModel();
        if (cleared) rows_.clear();
        for (auto at = first; at != changes.end(); ++at) {
            if (at->kind == ListChange::Insert)
                rows_.insert(rows_.begin() + std::min<std::size_t>(at->index, rows_.size()),
                             at->text);
            else if (at->index >= 0 && static_cast<std::size_t>(at->index) < rows_.size())
                rows_.erase(rows_.begin() + at->index);
        }
        endResetModel();
        return true;
    }

    std::vector<std::pair<std::size_t, std::size_t>> stretches;  // removed rows, first and last
    for (std::size_t k = 0; k < kept; ++k) {
        if (!gone[k]) continue;
        if (!stretches.empty() && stretches.back().second + 1 == k)
            stretches.back().second = k;
        else
            stretches.push_back({k, k});
    }
    if (!cleared && stretches.size() <= kFewStretches) {
        for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch) {
            beginRemoveRows({}, static_cast<int>(stretch->first),
                            static_cast<int>(stretch->second));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(stretch->first),
                        rows_.begin() + static_cast<std::ptrdiff_t>(stretch->second) + 1);
            endRemoveRows();
        }
        std::vector<const std::string*> added;
        for (std::size_t k = 0; k < appended.size(); ++k)
            if (!gone[kept + k]) added.push_back(appended[k]);
        if (!added.empty()) {
            beginInsertRows({}, static_cast<int>(rows_.size()),
                            static_cast<int>(rows_.size() + added.size() - 1));
            for (const std::string* text : added) rows_.push_back(*text);
            endInsertRows();
        }
        return true;
    }
    beginResetModel();
    std::vector<std::string> rows;
    rows.reserve(count);
    for (std::size_t k = 0; k < kept; ++k)
        if (!gone[k]) rows.push_back(std::move(rows_[k]));
    for (std::size_t k = 0; k < appended.size(); ++k)
        if (!gone[kept + k]) rows.push_back(*appended[k]);
    rows_ = std::move(rows);
    endResetModel();
    return true;
}
