#pragma once
// The program's one window. Its lists are the working lists of the listing and of the
// merge run, which reach them through the adapters of MergeControls, so what a run does
// shows in the window as it happens. Everything runs on the window's thread; while a merge
// run lets the window process events, clicks on "Merge" and "List SAC Files" and changes
// of drive or folder are ignored (the folder list takes no clicks or keys then), and only
// the help-text toggles answer. Closing the window ends the program; during a run it hides
// the window at once and asks the run to stop at its next safe point
// (Window::stopRequested), and the program ends when the run has returned.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "merge/Controls.h"
#include "merge/MergeRun.h"

class DriveSelector;
class FolderList;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QtCheckBox;
class QtFileList;
class QtLabel;
class QtListBox;
class QtTextBox;
class QtWindow;
class ShortDateFormat;

struct Form1Setup {
    MergeServices& services;
    const ShortDateFormat& dateFormat;
    std::string programFolder;        // where the folder list goes at start-up
    std::vector<std::string> drives;  // roots for Drive1; empty: the mounted file systems
};

class Form1 final : public QWidget {
    Q_OBJECT
  public:
    explicit Form1(const Form1Setup& setup, QWidget* parent = nullptr);
    ~Form1() override;

    // Checks the date format, points the folder list at the program folder, shows the
    // window and gives Drive1 the focus. False, after the refusal's message box, when the
    // date separator is not "."; the window then stays hidden.
    bool startUp();

    MergeControls controls();
    bool mergeRunning() const { return running_; }
    MousePointer mousePointer() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void styleControls();
    void wireEvents();

    void cmdMergeClick();
    void cmdListSacFilesClick();
    void drive1Change();
    void dir1Open(const std::string& folder);
    void dir1Change();
    void toggleHelp();
    void showFailure(const std::string& description);

    MergeServices& services_;
    const ShortDateFormat& dateFormat_;
    std::string programFolder_;
    bool running_ = false;

    // The controls, owned by the window as their parent, in creation order.
    QFrame* Picture1_ = nullptr;
    QPushButton* CmdMerge_ = nullptr;
    QPushButton* CmdListSacFiles_ = nullptr;
    QLineEdit* TxtGapFill_ = nullptr;
    QLineEdit* TxtMaxGapSize_ = nullptr;
    QCheckBox* ChkFillVal_ = nullptr;
    QLabel* LblGapFill_ = nullptr;
    QLabel* LblMaxGapSize_ = nullptr;
    QListWidget* File1_ = nullptr;
    QListWidget* List3_ = nullptr;
    QListWidget* List1_ = nullptr;
    QListWidget* List2_ = nullptr;
    FolderList* Dir1_ = nullptr;
    DriveSelector* Drive1_ = nullptr;
    QListWidget* ListSort_ = nullptr;
    QPlainTextEdit* TextINFO_ = nullptr;
    QLabel* LblInfo_ = nullptr;
    QLabel* Image1_ = nullptr;
    QLabel* Label1_ = nullptr;

    // The controls as the merge engine and the listing use them.
    std::unique_ptr<QtListBox> list1_, list2_, list3_, listSort_;
    std::unique_ptr<QtFileList> file1_;
    std::unique_ptr<QtLabel> label1_;
    std::unique_ptr<QtTextBox> txtGapFill_, txtMaxGapSize_;
    std::unique_ptr<QtCheckBox> chkFillVal_;
    std::unique_ptr<QtWindow> window_;
};

// The window's caption, also the title of its message box.
inline constexpr char kFormCaption[] = "Merge multi segment SAC files";
