/*
 * Keeps a combo box of mount roots whose item text is for display, while the item data holds the
 * path's bytes that the lookups read. A user's pick goes through the index handler, which shifts
 * shown_ into undoTo_ before calling out. Changes made by the program block signals, so those
 * methods must update shown_ themselves.
 */
#include "ui/DriveSelector.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>

#include "merge/NameOrder.h"

namespace {

bool contains(const std::string& root, const std::string& folder) {
    if (root == "/") return !folder.empty() && folder[0] == '/';
    // The character after the root must be a slash, so "/mnt/a" holds "/mnt/a/x" but not
    // "/mnt/ab".
    return folder.compare(0, root.size(), root) == 0 &&
           (folder.size() == root.size() || folder[root.size()] == '/');
}

}  // namespace

std::vector<std::string> mountedDriveRoots() {
    std::vector<std::string> roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QString root = volume.rootPath();
        if (!QFileInfo(root).isDir()) continue;  // files bound into place are no drives
        const std::string path = QFile::encodeName(root).toStdString();
        if (std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(path);
    }
    std::sort(roots.begin(), roots.end(), [](const std::string& a, const std::string& b) {
        // "/" compared with itself must give false, since std::sort needs a strict ordering.
        if (a == "/" || b == "/") return a == "/" && b != "/";
        return nameLess(a, b);
    });
    if (roots.empty() || roots.front() != "/") roots.insert(roots.begin(), "/");
    return roots;
}

DriveSelector::DriveSelector(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Both fields are set before the callback runs, because the callback may call undoPick.
        undoTo_ = shown_;
        shown_ = index;
        if (onDriveChanged) onDriveChanged();
    });
}

void DriveSelector::setDrives(const std::vector<std::string>& roots) {
    // Clearing and refilling move the current index, which would otherwise reach the handler as
    // picks.
    QSignalBlocker quiet(this);
    clear();
    for (const std::string& root : roots)
        addItem(QString::fromStdString(root),
                QByteArray(root.data(), static_cast<qsizetype>(root.size())));
    shown_ = undoTo_ = currentIndex();
}

std::vector<std::string> DriveSelector::drives() const {
    std::vector<std::string> roots;
    for (int k = 0; k < count(); ++k) roots.push_back(itemData(k).toByteArray().toStdString());
    return roots;
}

std::string DriveSelector::drive() const {
    if (currentIndex() < 0) return "";
    return currentData().toByteArray().toStdString();
}

std::string DriveSelector::driveOf(const std::string& folder) const {
    // With "/" and "/home" listed, "/home/u" matches both and the longer "/home" wins.
    std::string best;
    for (const std::string& root : drives())
        if (contains(root, folder) && root.size() > best.size()) best = root;
    return best;
}

void DriveSelector::selectDriveOf(const std::string& folder) {
    const std::string root = driveOf(folder);
    const std::vector<std::string> roots = drives();
    const auto at = std::find(roots.begin(), roots.end(), root);
    // A folder under no listed root leaves the selection as it is.
    if (at == roots.end()) return;
    QSignalBlocker quiet(this);
    setCurrentIndex(static_cast<int>(at - roots.begin()));
    shown_ = undoTo_ = currentIndex();
}

std::string DriveSelector::rememberedFolder(const std::string& root) const {
    const auto at = remembered_.find(root);
    return at == remembered_.end() ? root : at->second;
}

void DriveSelector::remember(const std::string& folder) {
    const std::string root = driveOf(folder);
    if (!root.empty()) remembered_[root] = folder;
}

void DriveSelector::forget(const std::string& root) {
    remembered_.erase(root);
}

void DriveSelector::undoPick() {
    // Without the blocker, going back would count as another pick and call onDriveChanged again.
    QSignalBlocker quiet(this);
    setCurrentIndex(undoTo_);
    shown_ = undoTo_;
}
