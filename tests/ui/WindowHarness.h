#pragma once
// A real Form1 for the tests: a scratch program folder (the start-up folder and the home
// of the error log), a fixed clock, a chosen short date format, and the file system behind
// a FaultyFileSystem so a test can watch or fail single calls (a merge run makes them on
// its own thread). Helpers act as the user does: clicks, double clicks and keys on the
// window's own widgets.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "testing/FaultyFileSystem.h"
#include "tests/TestSupport.h"
#include "ui/Form1.h"
#include "ui/ShortDateFormat.h"

class FolderList;
class DriveSelector;

struct WindowHarness {
    // The program folder is the scratch folder unless one is given.
    explicit WindowHarness(const QString& datePattern = QStringLiteral("dd.MM.yyyy"),
                           std::vector<std::string> drives = {}, std::string program = "");
    ~WindowHarness();

    FaultyFileSystem fs;
    FixedClock clock{{2026, 12, 22, 10, 30, 15}};
    PatternRegionalSettings regional{"yyyy.MM.dd", "HH:mm:ss"};
    ScratchFolder programFolder;
    std::string P;  // the program folder Form1 starts in
    MergeServices services;
    FixedShortDateFormat dateFormat;
    std::unique_ptr<Form1> form;

    template <class W>
    W* widget(const char* name) const {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
    QWidget* widget(const char* name) const { return widget<QWidget>(name); }
    FolderList* dir1() const;
    DriveSelector* drive1() const;

    // The texts List1 and List2 show; what the hidden lists hold. While no run goes on, the
    // window first shows what the controls hold, as the end of a handler would.
    std::vector<std::string> items(const char* list) const;
    std::string label1() const;          // as shown
    void click(const char* name) const;  // a left click in the middle of the widget
    // Waits, taking the window's events, until the run has ended and its final status is
    // shown; false after a minute.
    bool waitForRun() const;
    bool merge() const;  // a click on "Merge", then waitForRun
    // Makes the window the active one, as a click on it would, also on a display without a
    // window manager; false when it did not become active.
    bool activate() const;
    // Double-clicks the entry of Dir1 for that full path; false when Dir1 shows none.
    bool openInDir1(const std::string& folder) const;
    void pickDrive(const std::string& root) const;  // as the user picks it in Drive1
    std::string errorLog() const;                   // "" when there is none
};
