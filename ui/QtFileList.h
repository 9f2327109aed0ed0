#pragma once
// The hidden file list of the window: the files of one folder, listed the way the merge
// engine lists them, shown in a QListWidget.

#include <string>

#include "merge/Controls.h"
#include "ui/QtListBox.h"

class FileSystem;
class QListWidget;

class QtFileList final : public FileListBox {
  public:
    QtFileList(FileSystem& fs, QListWidget& widget) : fs_(fs), names_(widget) {}
    void setFolder(const std::string& folder) override { folder_ = folder; }
    void reread() override;  // throws a Failure when the folder cannot be listed
    std::string folder() const override { return folder_; }
    int count() const override { return names_.count(); }
    std::string item(int index) const override { return names_.item(index); }

  private:
    FileSystem& fs_;
    std::string folder_;
    QtListBox names_;
};
