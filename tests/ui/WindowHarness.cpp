/*
 * Builds a real Form1 on test services and drives it through its own widgets, found by object
 * name. Clicks are sent to the widgets as mouse events, and a run is waited for by handling the
 * window's events until the form reports that it has ended. The reading helpers first bring the
 * window up to date, but only between runs, so during a run they return what the window shows by
 * itself.
 */
#include "WindowHarness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "log/WriteErrorLog.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

// Members are set up in the order the header declares them, so programFolder exists before P and
// services read its path. The error log stays in the scratch folder even when another program
// folder is given.
WindowHarness::WindowHarness(const QString& datePattern, std::vector<std::string> drives,
                             std::string program)
    : fs(systemFileSystem()),
      P(program.empty() ? programFolder.path() : program),
      services{fs, clock, {programFolder.path(), &fs, &clock, &regional}},
      dateFormat(datePattern),
      form(std::make_unique<Form1>(Form1Setup{services, dateFormat, P, std::move(drives)})) {}

WindowHarness::~WindowHarness() = default;

FolderList* WindowHarness::dir1() const {
    return widget<FolderList>("Dir1");
}

DriveSelector* WindowHarness::drive1() const {
    return widget<DriveSelector>("Drive1");
}

std::vector<std::string> WindowHarness::items(const char* list) const {
    if (!form->mergeRunning()) form->showLatest();
    std::vector<std::string> texts;
    const std::string name = list;
    if (name == "List1" || name == "List2") {
        const QAbstractItemModel* rows = widget<QAbstractItemView>(list)->model();
        for (int k = 0; k < rows->rowCount(); ++k)
            texts.push_back(rows->index(k, 0).data().toString().toStdString());
        return texts;
    }
    // These lists are read from the form's controls, not from a widget; a name other than File1
    // and List3 gives ListSort.
    MergeControls c = form->controls();
    if (name == "File1") {
        for (int k = 0; k < c.File1.count(); ++k) texts.push_back(c.File1.item(k));
        return texts;
    }
    ListBox& hidden = name == "List3" ? c.List3 : c.ListSort;
    for (int k = 0; k < hidden.count(); ++k) texts.push_back(hidden.item(k));
    return texts;
}

std::string WindowHarness::label1() const {
    if (!form->mergeRunning()) form->showLatest();
    return widget<QLabel>("Label1")->text().toStdString();
}

bool WindowHarness::waitForRun() const {
    // The condition is tested before any waiting, so this returns true at once if the click
    // started no run.
    return QTest::qWaitFor([this] { return !form->mergeRunning(); }, 60000);
}

bool WindowHarness::activate() const {
    if (!QTest::qWaitForWindowExposed(form.get())) return false;
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    return QTest::qWaitForWindowActive(form.get());
}

bool WindowHarness::merge() const {
    click("CmdMerge");
    return waitForRun();
}

void WindowHarness::click(const char* name) const {
    QWidget* target = widget(name);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

bool WindowHarness::openInDir1(const std::string& folder) const {
    FolderList* list = dir1();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* entry = list->item(row);
        if (entry->data(Qt::UserRole).toByteArray().toStdString() != folder) continue;
        // The entry's rectangle is in viewport coordinates, so the row must be scrolled into view
        // for the clicks to hit it.
        list->scrollToItem(entry);
        // A real double click: press and release, then the double click and its release.
        const QPoint at = list->visualItemRect(entry).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        // True means the clicks were sent, not that the folder opened.
        return true;
    }
    return false;
}

void WindowHarness::pickDrive(const std::string& root) const {
    DriveSelector* drives = drive1();
    const int index = drives->findText(QString::fromStdString(root));
    // findText gives -1 for a drive not in the list, and the selection then stays as it is.
    if (index >= 0) drives->setCurrentIndex(index);
}

std::string WindowHarness::errorLog() const {
    return readText(errorLogPath(services.log));
}
