#pragma once
// The program's one window. Its lists are the working lists of the listing and of the
// merge run, which reach them through the controls of SharedControls.
//
// A merge run works on a thread of its own; the window's thread only draws and takes
// input. The run publishes its state where it lets the window process events, and the
// window shows the latest of it about 30 times a second. From the click on "Merge" until
// the final status is shown, input is ignored except the help-text toggles: clicks on
// "Merge" and "List SAC Files", the folder list (it neither opens nor scrolls) and the drive
// selector (it does not open); input still queued when the run ends is dropped with it.
// Closing the window during a run hides it at once and asks the run to stop at its next
// safe point (Window::stopRequested); the program ends when the run has returned.

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "merge/Controls.h"
#include "merge/MemoryControls.h"
#include "merge/MergeRun.h"
#include "ui/SharedControls.h"

class DriveSelector;
class FolderList;
class ListModel;
class OverlayLabel;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QtTextBox;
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
    // A run still going is asked to stop and waited for.
    ~Form1() override;

    // Checks the date format, points the folder list at the program folder, shows the
    // window and gives Drive1 the focus, with its focus frame. False, after the refusal's
    // message box, when the date separator is not "."; the window then stays hidden.
    bool startUp();

    // The controls as the window's own handlers use them; a test may change them while no
    // run goes on, and showLatest() then shows them.
    MergeControls controls();
    bool mergeRunning() const { return running_; }
    MousePointer mousePointer() const { return shownPointer_; }
    // Brings the widgets up to date: with what the run last published while one goes on,
    // else with the controls as they are.
    void showLatest();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void styleControls();
    void wireEvents();

    void cmdMergeClick();
    Q_INVOKABLE void runEnded();
    void cmdListSacFilesClick();
    void drive1Change();
    void dir1Open(const std::string& folder);
    void dir1Change();
    void toggleHelp();
    void showFailure(const std::string& description);
    void showStatus(const std::string& text);
    void fitStatusLine();
    void showPointer(MousePointer pointer);

    MergeServices& services_;
    const ShortDateFormat& dateFormat_;
    std::string programFolder_;
    bool running_ = false;

    // The controls, owned by the window as their parent, in creation order. The hidden
    // lists have widgets for their places only: nothing shows them.
    QFrame* Picture1_ = nullptr;
    QPushButton* CmdMerge_ = nullptr;
    QPushButton* CmdListSacFiles_ = nullptr;
    QLineEdit* TxtGapFill_ = nullptr;
    QLineEdit* TxtMaxGapSize_ = nullptr;
    QCheckBox* ChkFillVal_ = nullptr;
    QLabel* LblGapFill_ = nullptr;
    QLabel* LblMaxGapSize_ = nullptr;
    QListView* File1_ = nullptr;
    QListView* List3_ = nullptr;
    QListView* List1_ = nullptr;
    QListView* List2_ = nullptr;
    FolderList* Dir1_ = nullptr;
    DriveSelector* Drive1_ = nullptr;
    QListView* ListSort_ = nullptr;
    QPlainTextEdit* TextINFO_ = nullptr;
    OverlayLabel* LblInfo_ = nullptr;
    OverlayLabel* Image1_ = nullptr;
    QLabel* Label1_ = nullptr;

    // What the engine and the handlers work on, and what List1 and List2 show of it.
    SharedControls shared_;
    WritingProgress progress_{shared_};
    std::unique_ptr<QtTextBox> txtGapFill_, txtMaxGapSize_;
    ListModel* list1Rows_ = nullptr;
    ListModel* list2Rows_ = nullptr;
    std::string status_;
    MousePointer shownPointer_ = MousePointer::Arrow;

    // The run: its thread, the parameter texts as they were at the click, and the timer
    // that shows what it publishes.
    std::thread worker_;
    MemoryTextBox runGapFill_, runMaxGapSize_;
    QTimer refresh_;
};

// The window's caption, also the title of its message box.
inline constexpr char kFormCaption[] = "Merge multi segment SAC files";
