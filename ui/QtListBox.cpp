/*
 * Keeps each row twice, decoded for display and as raw bytes under a user role, and reads and
 * compares only the bytes. Adding, removing and clearing mark the layout stale; layOut, which
 * repaint also calls, then settles any number of changes at once.
 */
#include "ui/QtListBox.h"

#include <QListWidget>

#include "merge/NameOrder.h"

namespace {

constexpr int kBytesRole = Qt::UserRole;

std::string bytesOf(const QListWidgetItem* row) {
    const QByteArray bytes = row->data(kBytesRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void QtListBox::clear() {
    widget_.clear();
    changed_ = true;
}

void QtListBox::addItem(const std::string& item) {
    auto* row = new QListWidgetItem(QString::fromStdString(item));
    row->setData(kBytesRole, QByteArray(item.data(), static_cast<qsizetype>(item.size())));
    int at = widget_.count();
    if (sorted_) {
        // After the last item that is not greater, so equal items keep their arrival order.
        int low = 0, high = widget_.count();
        // Binary search for the first row greater than the item: with rows A, B, B, C a new B ends
        // at low = 3, just before C.
        while (low < high) {
            const int mid = (low + high) / 2;
            if (compareNames(item, bytesOf(widget_.item(mid))) < 0)
                high = mid;
            else
                low = mid + 1;
        }
        at = low;
    }
    widget_.insertItem(at, row);
    changed_ = true;
}

int QtListBox::count() const {
    return widget_.count();
}

std::string QtListBox::item(int index) const {
    if (index < 0 || index >= widget_.count()) return "";
    return bytesOf(widget_.item(index));
}

void QtListBox::removeItem(int index) {
    if (index >= 0 && index < widget_.count()) {
        // takeItem gives up the widget's ownership of the row, so it has to be deleted here.
        delete widget_.takeItem(index);
        changed_ = true;
    }
}

void QtListBox::repaint() {
    layOut();
    widget_.repaint();
}

void QtListBox::layOut() {
    if (!changed_) return;
    widget_.doItemsLayout();
    changed_ = false;
}
