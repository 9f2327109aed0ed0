// Start-up: the date-format check with its message, the folder list moving to the program
// folder, and the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "WindowHarness.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

namespace {

struct SeenMessage {
    bool shown = false;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Reads the message box that start-up opens and closes it with OK, as the user would.
void answerMessageBox(SeenMessage& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = {true, box->windowTitle(), box->text(), box->standardButtons(), box->icon()};
        box->grab().save(QStringLiteral(SACMERGE_PICTURE_FOLDER "/date-message.png"));
        box->button(QMessageBox::Ok)->click();
    });
    // Whatever happens, no test waits for ever on a modal box.
    QTimer::singleShot(10000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
}

}  // namespace

// With "." as date separator the window opens on the program folder: List3 holds it and
// its direct sub-folders, Drive1 still shows the working folder's drive, Drive1 has focus.
TEST(StartUp, DotSeparatorOpensTheWindowOnTheProgramFolder) {
    WindowHarness h(QStringLiteral("dd.MM.yyyy"));
    const std::string P = h.P;
    h.programFolder.mkdir("b/deeper");
    h.programFolder.mkdir("A");
    h.programFolder.mkdir(".hidden");
    const std::string driveBefore = h.drive1()->drive();

    ASSERT_TRUE(h.form->startUp());
    EXPECT_TRUE(h.form->isVisible());
    EXPECT_EQ(h.dir1()->folder(), P);
    EXPECT_EQ(h.items("List3"), (std::vector<std::string>{P, P + "/A", P + "/b"}));
    EXPECT_EQ(h.drive1()->drive(), driveBefore);
    EXPECT_EQ(h.drive1()->drive(), h.drive1()->driveOf(QDir::currentPath().toStdString()));
    EXPECT_EQ(h.form->focusWidget(), h.widget("Drive1"));
    EXPECT_EQ(h.form->mousePointer(), MousePointer::Arrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Started in its own folder, the folder list does not change, so List3 stays empty.
TEST(StartUp, StartedInItsOwnFolderLeavesListThreeEmpty) {
    ScratchFolder own;
    own.mkdir("sub");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(own.path())));
    {
        WindowHarness h(QStringLiteral("yyyy.MM.dd"), {}, own.path());
        ASSERT_TRUE(h.form->startUp());
        EXPECT_EQ(h.dir1()->folder(), own.path());
        EXPECT_TRUE(h.items("List3").empty());
        EXPECT_EQ(h.dir1()->subFolder(0), own / "sub");
    }
    QDir::setCurrent(before);
}

// With "/" or "-" as date separator a message box with only OK, the window's caption and
// the four lines joined by CR LF is shown, and the window never opens.
TEST(StartUp, OtherSeparatorRefusesWithTheFourLineMessage) {
    for (const char* pattern : {"M/d/yy", "yyyy-MM-dd"}) {
        WindowHarness h(QString::fromLatin1(pattern));
        h.programFolder.mkdir("sub");
        SeenMessage seen;
        answerMessageBox(seen);
        EXPECT_FALSE(h.form->startUp()) << pattern;
        ASSERT_TRUE(seen.shown) << pattern;
        EXPECT_EQ(seen.title, QStringLiteral("Merge multi segment SAC files"));
        EXPECT_EQ(seen.text, QStringLiteral("Date format is not compatible!...\r\n"
                                            "Date format must be \r\n"
                                            "     < yyyy.mm.dd hh:mm:ss >\r\n"
                                            "Open Control Panel and change your Local "
                                            "Parameters."));
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        EXPECT_FALSE(h.form->isVisible());
        EXPECT_TRUE(h.items("List3").empty());
        EXPECT_NE(h.dir1()->folder(), h.P);
    }
}

// Closing the date-format message with its close button ends start-up as OK does.
TEST(StartUp, ClosingTheMessageRefusesAsOkDoes) {
    WindowHarness h(QStringLiteral("M/d/yy"));
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shown = true;
            box->close();
        }
    });
    QTimer::singleShot(10000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    });
    EXPECT_FALSE(h.form->startUp());
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(h.form->isVisible());
}
