/*
 * Holds the lists, caption and pointer that the engine works on and hands their state over in two
 * stages. Changes are made under mutex_, and those to List1 and List2 are also noted in
 * unpublished_. publish moves these notes, with the status and pointer, to the published side;
 * take empties that side under publishedMutex_ alone. A reader therefore sees a change only after
 * a publish, and needs no access to the working lists.
 */
#include "ui/SharedControls.h"

#include <algorithm>
#include <iterator>

#include "merge/FolderListing.h"
#include "merge/NameOrder.h"

SharedList::SharedList(SharedControls& owner, bool sorted, bool shown)
    : owner_(owner), sorted_(sorted), shown_(shown) {}

// The caller must hold owner_.mutex_, which guards unpublished_; it is not recursive, so it cannot
// be locked again here.
void SharedList::note(ListChange change) {
    if (!shown_) return;
    // A clear makes every change before it moot.
    if (change.kind == ListChange::Clear) unpublished_.clear();
    unpublished_.push_back(std::move(change));
}

void SharedList::clear() {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    items_.clear();
    note({ListChange::Clear, 0, {}});
}

void SharedList::addItem(const std::string& item) {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    auto at = items_.end();
    // After the last item that is not greater, so equal items keep their order of arrival;
    // an item not below the last one goes last without a search.
    if (sorted_ && !items_.empty() && nameLess(item, items_.back()))
        at = std::upper_bound(items_.begin(), items_.end(), item, nameLess);
    // Worked out before the insert, which invalidates the iterator.
    const int index = static_cast<int>(at - items_.begin());
    items_.insert(at, item);
    note({ListChange::Insert, index, item});
}

int SharedList::count() const {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    return static_cast<int>(items_.size());
}

std::string SharedList::item(int index) const {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return "";
    return items_[static_cast<std::size_t>(index)];
}

void SharedList::removeItem(int index) {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    items_.erase(items_.begin() + index);
    note({ListChange::Remove, index, {}});
}

void SharedList::repaint() {
    owner_.publish();
}

SharedFileList::SharedFileList(SharedControls& owner, FileSystem& fs)
    : owner_(owner), fs_(fs), names_(owner, false, false) {}

void SharedFileList::setFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    folder_ = folder;
}

std::string SharedFileList::folder() const {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    return folder_;
}

void SharedFileList::reread() {
    // Listing comes before clearing, so a Failure leaves the old names in place. No lock is held
    // across these steps, because each call takes the mutex itself.
    const std::vector<std::string> names = listFolderFiles(fs_, folder());
    names_.clear();
    for (const std::string& name : names) names_.addItem(name);
}

void SharedLabel::setCaption(const std::string& caption) {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    caption_ = caption;
}

std::string SharedLabel::caption() const {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    return caption_;
}

void SharedLabel::repaint() {
    owner_.publish();
}

void SharedWindow::setMousePointer(MousePointer pointer) {
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    pointer_ = pointer;
}

void SharedWindow::repaint() {
    owner_.publish();
}

void SharedWindow::processPendingEvents() {
    owner_.publish();
}

SharedControls::SharedControls(FileSystem& fs)
    : List1(*this, false, true),
      List2(*this, false, true),
      List3(*this, false, false),
      ListSort(*this, true, false),
      File1(*this, fs),
      Label1(*this),
      Form1(*this) {}

void SharedControls::setProgress(std::optional<std::string> text) {
    std::lock_guard<std::mutex> hold(mutex_);
    progress_ = std::move(text);
}

// The caller must hold mutex_. A progress text hides Label1's caption without changing it, so the
// caption is back once the progress is cleared.
std::string SharedControls::statusLocked() const {
    return progress_ ? *progress_ : Label1.caption_;
}

void SharedControls::publish() {
    // Both mutexes are taken together, without risk of deadlock, so that lists, status and pointer
    // are published as of one moment.
    std::scoped_lock hold(mutex_, publishedMutex_);
    for (SharedList* list : {&List1, &List2}) {
        std::vector<ListChange>& made = list->unpublished_;
        if (made.empty()) continue;
        // Notes that begin with a clear replace those still waiting, which the clear makes moot.
        // Others go behind them in order, because each index counts on the changes before it: a
        // waiting Insert 0 and Insert 1 followed by Remove 0 must be replayed as three steps.
        if (made.front().kind == ListChange::Clear || list->published_.empty())
            list->published_ = std::move(made);
        else
            list->published_.insert(list->published_.end(), std::make_move_iterator(made.begin()),
                                    std::make_move_iterator(made.end()));
        // After the insert branch the vector still holds moved-from elements, which must not be
        // published again.
        made.clear();
    }
    if (std::string status = statusLocked(); status != publishedStatus_) {
        publishedStatus_ = std::move(status);
        statusTaken_ = false;
    }
    if (Form1.pointer_ != publishedPointer_) {
        publishedPointer_ = Form1.pointer_;
        pointerTaken_ = false;
    }
}

PublishedState SharedControls::take() {
    std::lock_guard<std::mutex> hold(publishedMutex_);
    PublishedState state;
    // Swapping leaves nothing waiting, so each change is handed over once.
    state.List1.swap(List1.published_);
    state.List2.swap(List2.published_);
    if (!statusTaken_) state.status = publishedStatus_;
    if (!pointerTaken_) state.pointer = publishedPointer_;
    statusTaken_ = pointerTaken_ = true;
    return state;
}

void WritingProgress::traceWriting(int index, int count, const std::string&) {
    if (index == 0) count_ = count, committed_ = 0;
    controls_.setProgress("Writing trace " + std::to_string(index + 1) + " of " +
                          std::to_string(count));
    controls_.publish();
}

void WritingProgress::traceCommitted(int, std::uint64_t) {
    // With a count of 3, the first two commits return here; the third clears the progress text,
    // and Label1's caption becomes the status again.
    if (++committed_ < count_) return;
    controls_.setProgress(std::nullopt);
    controls_.publish();
}
