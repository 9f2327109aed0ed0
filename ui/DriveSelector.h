#pragma once
// The drive selector of the window (Drive1): the roots of the mounted file systems, "/"
// first. It remembers a current folder for each drive, as the system keeps one per drive
// elsewhere: the folder list's folder is remembered for the drive that holds it, and
// picking a drive goes back to its remembered folder, at first its root. onDriveChanged
// runs when the user picks another drive, not when the program selects one.

#include <QComboBox>
#include <functional>
#include <map>
#include <string>
#include <vector>

class DriveSelector final : public QComboBox {
    Q_OBJECT
  public:
    explicit DriveSelector(QWidget* parent = nullptr);

    void setDrives(const std::vector<std::string>& roots);
    std::vector<std::string> drives() const;
    std::string drive() const;  // the chosen drive's root; "" when there is none
    // The drive that holds the folder: the longest root that contains it.
    std::string driveOf(const std::string& folder) const;
    void selectDriveOf(const std::string& folder);  // without onDriveChanged

    std::string rememberedFolder(const std::string& root) const;
    void remember(const std::string& folder);
    void forget(const std::string& root);  // back to the root
    void undoPick();                       // the drive chosen before the last pick

    std::function<void()> onDriveChanged;

  private:
    std::map<std::string, std::string> remembered_;
    int shown_ = -1;   // the index the handler last saw
    int undoTo_ = -1;  // the one shown before it
};

// The roots of the mounted file systems that are folders: "/" first, then in name order,
// each once.
std::vector<std::string> mountedDriveRoots();
