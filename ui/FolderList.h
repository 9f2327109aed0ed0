#pragma once
// The folder list of the window (Dir1): its folder with the folders above it, then its
// direct sub-folders, indented like a tree. Opening an entry (double click or Enter) asks
// for that folder through onOpen; setting a folder that differs from the current one
// calls onFolderChanged, whether the user or the program set it.

#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

class FileSystem;

class FolderList final : public QListWidget {
    Q_OBJECT
  public:
    FolderList(FileSystem& fs, QWidget* parent = nullptr);

    const std::string& folder() const { return folder_; }
    // Lists the folder's sub-folders first, so a folder that cannot be read throws a
    // Failure and leaves the list as it was.
    void setFolder(const std::string& folder);
    void reread();  // the sub-folders again; throws a Failure as setFolder
    int subFolderCount() const { return static_cast<int>(subFolders_.size()); }
    // Full path of a direct sub-folder; "" beyond the end.
    std::string subFolder(int index) const;

    std::function<void()> onFolderChanged;
    std::function<void(const std::string&)> onOpen;  // the full path the user opened

  private:
    void fill(std::vector<std::string> subFolders);

    FileSystem& fs_;
    std::string folder_;
    std::vector<std::string> subFolders_;
};
