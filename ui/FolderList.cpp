/*
 * Shows the current folder as a chain of open-folder rows from "/" down, followed by a
 * closed-folder row for each sub-folder. Both setFolder and reread list the sub-folders first and
 * pass them to fill, which rebuilds the rows. Each row carries its path and depth as item data:
 * the delegate turns the depth into an indent, and activation hands the path to onOpen.
 */
#include "ui/FolderList.h"

#include <QStyle>
#include <QStyledItemDelegate>
#include <filesystem>

#include "merge/FolderListing.h"
#include "os/Paths.h"

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndent = 12;  // pixels per level of the tree

// Draws each entry, icon and name, moved right by its depth in the tree.
class IndentingDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem moved(option);
        // Only the left edge moves, so a row at depth 3 starts 36 pixels in and keeps its right
        // edge.
        moved.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, moved, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Widened by the same shift as in paint, so a deep row still asks for room for its whole
        // name.
        return QStyledItemDelegate::sizeHint(option, index) +
               QSize(index.data(kDepthRole).toInt() * kIndent, 0);
    }
};

// The names of the folders from the root down to the folder itself (the root as "/").
std::vector<std::string> steps(const std::string& folder) {
    std::vector<std::string> names{"/"};
    // Starts past the leading slash: "/home/u" gives "/", "home", "u", and "/" alone skips the
    // loop.
    std::size_t start = 1;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        names.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

QListWidgetItem* entry(const QIcon& icon, int depth, const std::string& name,
                       const std::string& path) {
    auto* row = new QListWidgetItem(icon, QString::fromStdString(name));
    // Kept as bytes, because a name that is not valid UTF-8 would not survive the trip through
    // QString.
    row->setData(kPathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    row->setData(kDepthRole, depth);
    return row;
}

}  // namespace

FolderList::FolderList(FileSystem& fs, QWidget* parent) : QListWidget(parent), fs_(fs) {
    setItemDelegate(new IndentingDelegate(this));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* row) {
        const QByteArray bytes = row->data(kPathRole).toByteArray();
        if (onOpen) onOpen(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
}

void FolderList::setFolder(const std::string& folder) {
    const std::string target = absoluteFolder(folder.empty() ? std::string(".") : folder);
    // Compared in absolute form; asking for the current folder again neither lists nor notifies.
    if (target == folder_) return;
    std::vector<std::string> subFolders = listSubFolders(fs_, target);
    // Must be set before fill, which builds the chain and the sub-folder paths from it.
    folder_ = target;
    fill(std::move(subFolders));
    if (onFolderChanged) onFolderChanged();
}

void FolderList::reread() {
    fill(listSubFolders(fs_, folder_));
}

std::string FolderList::subFolder(int index) const {
    if (index < 0 || index >= subFolderCount()) return "";
    const std::string& name = subFolders_[static_cast<std::size_t>(index)];
    return folder_ == "/" ? "/" + name : joinPath(folder_, name);
}

void FolderList::fill(std::vector<std::string> subFolders) {
    subFolders_ = std::move(subFolders);
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const std::vector<std::string> names = steps(folder_);
    std::string path;
    for (std::size_t depth = 0; depth < names.size(); ++depth) {
        // The root already ends in a slash, so depth 1 must not add another: "/", "/home",
        // "/home/u".
        path = depth == 0 ? "/" : depth == 1 ? "/" + names[depth] : path + "/" + names[depth];
        addItem(entry(open, static_cast<int>(depth), names[depth], path));
    }
    // Taken before the sub-folders are added, so it is the row of the folder itself: row 2 for
    // "/home/u".
    const int current = count() - 1;
    for (int k = 0; k < subFolderCount(); ++k)
        addItem(entry(closed, static_cast<int>(names.size()), subFolders_[k], subFolder(k)));
    setCurrentRow(current);
}
