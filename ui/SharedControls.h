#pragma once
// The window's controls as the merge engine and the window's own handlers use them, safe
// to use from the thread a merge run works on. What they hold lives here, under one lock;
// the widgets show a copy that the window brings up to date from what was last published.
// A run publishes where it lets the window process events and where it repaints, so the
// window shows the run's state as it stood at one of those points, never a step half done.
// Publishing costs only the changes made since: each shown list hands over its changes in
// the order made, for the window to replay on its copy.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "merge/Controls.h"
#include "merge/MergePlan.h"

class FileSystem;
class SharedControls;

// One change of a shown list; the window replays them in order.
struct ListChange {
    enum Kind { Clear, Insert, Remove };
    Kind kind;
    int index = 0;     // Insert, Remove
    std::string text;  // Insert
};

class SharedList final : public ListBox {
  public:
    // A hidden list keeps no changes: nothing shows it.
    SharedList(SharedControls& owner, bool sorted, bool shown);
    void clear() override;
    void addItem(const std::string& item) override;
    int count() const override;
    std::string item(int index) const override;
    void removeItem(int index) override;
    void repaint() override;  // publishes

  private:
    friend class SharedControls;
    void note(ListChange change);  // under the lock

    SharedControls& owner_;
    const bool sorted_, shown_;
    std::vector<std::string> items_;
    // The changes since the last publication, and those published and not yet taken
    // (under the controls' lock for what was published).
    std::vector<ListChange> unpublished_, published_;
};

// File1: the files of one folder as the engine lists them.
class SharedFileList final : public FileListBox {
  public:
    SharedFileList(SharedControls& owner, FileSystem& fs);
    void setFolder(const std::string& folder) override;
    void reread() override;  // throws a Failure when the folder cannot be listed
    std::string folder() const override;
    int count() const override { return names_.count(); }
    std::string item(int index) const override { return names_.item(index); }

  private:
    SharedControls& owner_;
    FileSystem& fs_;
    std::string folder_;
    SharedList names_;
};

// Label1, the status line; its caption is kept byte for byte.
class SharedLabel final : public Label {
  public:
    explicit SharedLabel(SharedControls& owner) : owner_(owner) {}
    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void repaint() override;  // publishes

  private:
    friend class SharedControls;
    SharedControls& owner_;
    std::string caption_;
};

// ChkFillVal as the run reads it at each join: the window sets it as the box is ticked.
class SharedCheckBox final : public CheckBox {
  public:
    int value() const override { return value_; }
    void setValue(int value) { value_ = value; }

  private:
    std::atomic<int> value_{0};
};

// The window as the engine sees it: a turn for pending events publishes the state, and the
// window asks here for the run to stop.
class SharedWindow final : public Window {
  public:
    explicit SharedWindow(SharedControls& owner) : owner_(owner) {}
    void setMousePointer(MousePointer pointer) override;
    void repaint() override;               // publishes
    void processPendingEvents() override;  // publishes
    bool stopRequested() const override { return stop_; }
    void requestStop(bool stop = true) { stop_ = stop; }

  private:
    friend class SharedControls;
    SharedControls& owner_;
    MousePointer pointer_ = MousePointer::Arrow;
    std::atomic<bool> stop_{false};
};

// What changed in what the window shows since it last took the published state.
struct PublishedState {
    std::vector<ListChange> List1, List2;
    std::optional<std::string> status;  // the text of the status line
    std::optional<MousePointer> pointer;
};

class SharedControls {
  public:
    explicit SharedControls(FileSystem& fs);
    SharedControls(const SharedControls&) = delete;
    SharedControls& operator=(const SharedControls&) = delete;

    // The status line while the traces of a plan are written, shown instead of Label1's
    // caption until it is cleared.
    void setProgress(std::optional<std::string> text);
    void publish();
    PublishedState take();

    SharedList List1, List2, List3, ListSort;
    SharedFileList File1;
    SharedLabel Label1;
    SharedCheckBox ChkFillVal;
    SharedWindow Form1;

  private:
    friend class SharedList;
    friend class SharedFileList;
    friend class SharedLabel;
    friend class SharedWindow;
    std::string statusLocked() const;

    // What the controls hold, taken for every call on them; and what was published, taken
    // only to publish and to take it, so that the window never waits on a busy run.
    mutable std::mutex mutex_;
    std::mutex publishedMutex_;
    std::optional<std::string> progress_;
    std::string publishedStatus_;
    MousePointer publishedPointer_ = MousePointer::Arrow;
    bool statusTaken_ = true, pointerTaken_ = true;
};

// Shows how far the writing of a plan's traces has come: "Writing trace 3 of 12" in the
// status line from the moment a trace is begun until the last trace is committed.
class WritingProgress final : public RunObserver {
  public:
    explicit WritingProgress(SharedControls& controls) : controls_(controls) {}
    void traceWriting(int index, int count, const std::string& path) override;
    void traceCommitted(int segments, std::uint64_t bytesRead) override;

  private:
    SharedControls& controls_;
    int count_ = 0, committed_ = 0;
};
