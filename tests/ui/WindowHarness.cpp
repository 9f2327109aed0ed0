#include "WindowHarness.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "log/WriteErrorLog.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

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
    std::vector<std::string> texts;
    auto* view = widget<QListWidget>(list);
    for (int k = 0; k < view->count(); ++k) texts.push_back(view->item(k)->text().toStdString());
    return texts;
}

std::string WindowHarness::label1() const {
    return widget<QLabel>("Label1")->text().toStdString();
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
        list->scrollToItem(entry);
        // A real double click: press and release, then the double click and its release.
        const QPoint at = list->visualItemRect(entry).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        return true;
    }
    return false;
}

void WindowHarness::pickDrive(const std::string& root) const {
    DriveSelector* drives = drive1();
    const int index = drives->findText(QString::fromStdString(root));
    if (index >= 0) drives->setCurrentIndex(index);
}

std::string WindowHarness::errorLog() const {
    return readText(errorLogPath(services.log));
}
