#pragma once
// What the merge run needs of the window's controls. The window implements these over its
// widgets; tests and the headless driver use the in-memory ones of MemoryControls.h.
// Indexes count from 0.

#include <memory>
#include <string>

struct FolderNames;  // merge/MergePlan.h

class ListBox {
  public:
    virtual ~ListBox() = default;
    virtual void clear() = 0;
    // Appends at the end, or, for a sorted list, at the item's place in name order.
    virtual void addItem(const std::string& item) = 0;
    virtual int count() const = 0;
    // The empty text for an index at or beyond the end.
    virtual std::string item(int index) const = 0;
    virtual void removeItem(int index) = 0;  // the later items move up by one
    virtual void repaint() = 0;
};

// The files of one folder, by name without folder, in name order; hidden files left out.
class FileListBox {
  public:
    virtual ~FileListBox() = default;
    virtual void setFolder(const std::string& folder) = 0;
    virtual void reread() = 0;  // throws a Failure when the folder cannot be listed
    virtual std::string folder() const = 0;
    virtual int count() const = 0;
    virtual std::string item(int index) const = 0;
    // The names of the last re-read, back to back in the order of item, where the list
    // keeps them so: a run that keeps every name of the folder shares them instead of
    // copying them. None by default.
    virtual std::shared_ptr<const FolderNames> names() const { return nullptr; }
};

class TextBox {
  public:
    virtual ~TextBox() = default;
    virtual std::string text() const = 0;
};

class CheckBox {
  public:
    virtual ~CheckBox() = default;
    virtual int value() const = 0;  // 1 when ticked
};

class Label {
  public:
    virtual ~Label() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual std::string caption() const = 0;
    virtual void repaint() = 0;  // at once
};

enum class MousePointer { Arrow, Hourglass };

class Window {
  public:
    virtual ~Window() = default;
    virtual void setMousePointer(MousePointer pointer) = 0;
    virtual void repaint() = 0;
    virtual void processPendingEvents() = 0;
    virtual bool stopRequested() const { return false; }
};

// The controls a merge run works on, all owned by the window.
struct MergeControls {
    ListBox& List1;     // progress log
    ListBox& List2;     // SAC files of the folder being merged
    ListBox& List3;     // work folders
    ListBox& ListSort;  // sorted: ordering keys
    FileListBox& File1;
    Label& Label1;
    TextBox& TxtGapFill;
    TextBox& TxtMaxGapSize;
    CheckBox& ChkFillVal;
    Window& Form1;
};
