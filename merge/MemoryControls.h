#pragma once
// Plain in-memory controls: what the merge run works on under tests and in the headless
// driver.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "merge/Controls.h"
#include "merge/MergePlan.h"
#include "merge/TextBlocks.h"

class FileSystem;

// Items lie back to back in blocks of text, not each in a heap string of its own, the part
// of an item from its first path separator to its last (the folder of a path) kept once for
// all the items that share it, and a removed item is only marked until most of the list is:
// a list of a few hundred thousand paths of one folder costs about the bytes of their names,
// and removing them one by one stays cheap.
class MemoryList final : public ListBox {
  public:
    explicit MemoryList(bool sorted = false) : sorted_(sorted) {}
    void clear() override;
    void addItem(const std::string& item) override;
    int count() const override { return static_cast<int>(entries_.size() - removed_); }
    std::string item(int index) const override;
    void removeItem(int index) override;
    void repaint() override {}
    // Called with every item appended, as it is appended.
    std::function<void(const std::string&)> onAdd;

  private:
    static constexpr std::uint32_t kNoFolder = UINT32_MAX;
    // An item as kept: the text before its folder part and the text after it, back to back,
    // and which folder part lies between them.
    struct Entry {
        std::uint32_t block = 0;
        std::uint16_t offset = 0;
        std::uint16_t headLength = 0;
        std::uint32_t length = 0;  // of the head and the tail
        std::uint32_t folder = kNoFolder;
    };
    Entry keep(std::string_view item);
    std::string text(const Entry& entry) const;
    std::string text(std::size_t position) const { return text(entries_[position]); }
    // The position in entries_ of the index-th item still listed.
    std::size_t positionOf(std::size_t index) const;
    // The last item, with a list not empty; a sorted list compares every addition with it.
    const std::string& lastItem();
    void append(const std::string& item);
    void compact();

    bool sorted_;
    TextBlocks texts_;
    // In list order, removed items included; in blocks, so that a growing list of a few
    // hundred thousand items is never copied to a larger array.
    std::deque<Entry> entries_;
    std::deque<std::string> folders_;
    std::unordered_map<std::string_view, std::uint32_t> folderIds_;  // into folders_
    // Kept only once an item is removed: which are, and a Fenwick tree over the items still
    // listed, which finds the position of an index in a number of steps of its logarithm.
    std::vector<bool> gone_;
    std::vector<std::uint32_t> listed_;
    std::size_t removed_ = 0;
    std::string last_;  // the last item's text, where lastKnown_
    bool lastKnown_ = false;
};

// A list that nothing reads back: it keeps how many items it holds, not their texts. The
// headless driver shows no list of a folder's SAC files, and for a folder of hundreds of
// thousands of files such a list would hold every path once more.
class CountedList final : public ListBox {
  public:
    void clear() override { count_ = 0; }
    void addItem(const std::string&) override { ++count_; }
    int count() const override { return count_; }
    // Throws: a list that keeps no texts must not be read as if it did.
    std::string item(int index) const override;
    void removeItem(int index) override {
        if (index >= 0 && index < count_) --count_;
    }
    void repaint() override {}

  private:
    int count_ = 0;
};

// A file list over a real (or fault-injecting) file system, its names back to back in one
// block.
class DiskFileList final : public FileListBox {
  public:
    explicit DiskFileList(FileSystem& fs) : fs_(fs) {}
    void setFolder(const std::string& folder) override { folder_ = folder; }
    void reread() override;
    std::string folder() const override { return folder_; }
    int count() const override { return static_cast<int>(starts_.size()) - 1; }
    std::string item(int index) const override;
    std::shared_ptr<const FolderNames> names() const override { return names_; }

  private:
    FileSystem& fs_;
    std::string folder_;
    std::shared_ptr<const FolderNames> names_;
    std::vector<std::uint32_t> starts_{0};  // of each name in names_->names, and the end
};

class MemoryTextBox final : public TextBox {
  public:
    explicit MemoryTextBox(std::string text = "") : text_(std::move(text)) {}
    std::string text() const override { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

  private:
    std::string text_;
};

class MemoryCheckBox final : public CheckBox {
  public:
    explicit MemoryCheckBox(int value = 0) : value_(value) {}
    int value() const override { return value_; }
    void setValue(int value) { value_ = value; }

  private:
    int value_;
};

class MemoryLabel final : public Label {
  public:
    void setCaption(const std::string& caption) override {
        caption_ = caption;
        if (onCaption) onCaption(caption);
    }
    std::string caption() const override { return caption_; }
    void repaint() override {}
    // Called with every caption set, as it is set.
    std::function<void(const std::string&)> onCaption;

  private:
    std::string caption_;
};

class MemoryWindow final : public Window {
  public:
    void setMousePointer(MousePointer pointer) override { pointer_ = pointer; }
    MousePointer mousePointer() const { return pointer_; }
    void repaint() override {}
    void processPendingEvents() override {
        if (onEvents) onEvents();
    }
    // Stands for the handlers the window would run while the run yields.
    std::function<void()> onEvents;

  private:
    MousePointer pointer_ = MousePointer::Arrow;
};

// A whole set of in-memory controls, wired as the window wires its own.
struct MemoryForm {
    explicit MemoryForm(FileSystem& fs) : File1(fs) {}
    MemoryList List1, List2, List3, ListSort{true};
    DiskFileList File1;
    MemoryLabel Label1;
    MemoryTextBox TxtGapFill{"0"}, TxtMaxGapSize{"1800"};
    MemoryCheckBox ChkFillVal;
    MemoryWindow Form1;
    MergeControls controls() {
        return {List1,  List2,      List3,         ListSort,   File1,
                Label1, TxtGapFill, TxtMaxGapSize, ChkFillVal, Form1};
    }
};
