// Choosing a folder in Dir1 or a drive in Drive1 rebuilds the work folders in List3: the
// chosen folder and its direct sub-folders, never deeper. Failures show in the status line
// and leave the window ready for the next choice.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <set>

#include "WindowHarness.h"
#include "testing/FaultyFileSystem.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

namespace {

using Texts = std::vector<std::string>;

void writeSac(const std::string& path) {
    writeSegment(path, rampSegment("STA", 10, 0));
}

}  // namespace

// Opening a folder clears List1, List2 and Label1 and fills List3 with the folder and its
// direct sub-folders in name order; hidden and deeper folders stay out; opening the folder
// already shown changes nothing.
TEST(FolderSelection, OpeningAFolderRebuildsTheWorkFolders) {
    WindowHarness h;
    const std::string P = h.P;
    h.programFolder.mkdir("b/deep/deeper");
    h.programFolder.mkdir("B2");
    h.programFolder.mkdir("a");
    h.programFolder.mkdir("b/.hidden");
    writeSac(P + "/a/one.sac");
    ASSERT_TRUE(h.form->startUp());
    EXPECT_EQ(h.items("List3"), (Texts{P, P + "/a", P + "/b", P + "/B2"}));

    h.click("CmdListSacFiles");
    h.form->controls().List1.addItem("an old line");
    ASSERT_EQ(h.items("List2").size(), 1u);
    ASSERT_NE(h.label1(), "");

    // The folder shown already: no change, so nothing is cleared.
    ASSERT_TRUE(h.openInDir1(P));
    EXPECT_EQ(h.items("List2").size(), 1u);
    EXPECT_EQ(h.items("List1"), Texts{"an old line"});

    ASSERT_TRUE(h.openInDir1(P + "/b"));
    EXPECT_EQ(h.dir1()->folder(), P + "/b");
    EXPECT_EQ(h.items("List3"), (Texts{P + "/b", P + "/b/deep"}));
    EXPECT_TRUE(h.items("List1").empty());
    EXPECT_TRUE(h.items("List2").empty());
    EXPECT_EQ(h.label1(), "");

    // Back up with the keyboard: the entry of the folder above, then Enter.
    h.dir1()->setCurrentRow(h.dir1()->currentRow() - 1);
    QTest::keyClick(h.dir1(), Qt::Key_Return);
    EXPECT_EQ(h.dir1()->folder(), P);
    EXPECT_EQ(h.items("List3"), (Texts{P, P + "/a", P + "/b", P + "/B2"}));
}

// The folder is read under the hourglass, and the arrow is back when the change is done.
TEST(FolderSelection, HourglassWhileTheFolderIsRead) {
    WindowHarness h;
    h.programFolder.mkdir("sub/inner");
    ASSERT_TRUE(h.form->startUp());
    std::vector<bool> busy;
    h.fs.rule = [&busy](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::List)
            busy.push_back(QApplication::overrideCursor() != nullptr &&
                           QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        return std::nullopt;
    };
    ASSERT_TRUE(h.openInDir1(h.P + "/sub"));
    EXPECT_EQ(h.items("List3"), (Texts{h.P + "/sub", h.P + "/sub/inner"}));
    ASSERT_FALSE(busy.empty());
    for (bool b : busy) EXPECT_TRUE(b);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(h.form->mousePointer(), MousePointer::Arrow);
}

// Drive1 lists "/" first and each root once; picking a drive goes to the folder last shown
// on it, at first its root, and Dir1's changes are remembered per drive.
TEST(FolderSelection, DrivesRememberTheirFolders) {
    const std::vector<std::string> mounted = mountedDriveRoots();
    ASSERT_FALSE(mounted.empty());
    EXPECT_EQ(mounted.front(), "/");
    EXPECT_EQ(std::set<std::string>(mounted.begin(), mounted.end()).size(), mounted.size());

    ScratchFolder d1, d2;
    d1.mkdir("sub");
    d2.mkdir("other");
    WindowHarness h(QStringLiteral("dd.MM.yyyy"), {"/", d1.path(), d2.path()});
    ASSERT_TRUE(h.form->startUp());
    EXPECT_EQ(h.drive1()->drive(), "/");

    h.pickDrive(d1.path());
    EXPECT_EQ(h.dir1()->folder(), d1.path());
    EXPECT_EQ(h.items("List3"), (Texts{d1.path(), d1 / "sub"}));
    ASSERT_TRUE(h.openInDir1(d1 / "sub"));
    h.pickDrive(d2.path());
    EXPECT_EQ(h.dir1()->folder(), d2.path());
    EXPECT_EQ(h.items("List3"), (Texts{d2.path(), d2 / "other"}));
    h.pickDrive(d1.path());
    EXPECT_EQ(h.dir1()->folder(), d1 / "sub");
    EXPECT_EQ(h.items("List3"), Texts{d1 / "sub"});
    h.pickDrive("/");
    EXPECT_EQ(h.dir1()->folder(), h.P);
    EXPECT_EQ(h.drive1()->drive(), "/");
}

// A folder that vanished or cannot be read, opened in Dir1 or reached by picking a drive,
// shows the failure in Label1 with the arrow pointer, keeps List3, and the next choice works.
TEST(FolderSelection, FailuresShowInTheStatusLineAndTheNextChoiceWorks) {
    ScratchFolder d1;
    d1.mkdir("sub");
    WindowHarness h(QStringLiteral("dd.MM.yyyy"), {"/", d1.path()});
    const std::string P = h.P;
    h.programFolder.mkdir("gone");
    h.programFolder.mkdir("locked");
    h.programFolder.mkdir("fine");
    ASSERT_TRUE(h.form->startUp());
    const Texts workFolders = h.items("List3");
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::List && call.path == P + "/locked")
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };

    std::filesystem::remove(P + "/gone");
    ASSERT_TRUE(h.openInDir1(P + "/gone"));
    EXPECT_NE(h.label1().find(P + "/gone"), std::string::npos) << h.label1();
    EXPECT_EQ(h.dir1()->folder(), P);
    EXPECT_EQ(h.items("List3"), workFolders);
    EXPECT_FALSE(h.openInDir1(P + "/gone"));  // no longer offered

    ASSERT_TRUE(h.openInDir1(P + "/locked"));
    EXPECT_NE(h.label1().find(P + "/locked"), std::string::npos) << h.label1();
    EXPECT_EQ(h.dir1()->folder(), P);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A drive whose remembered folder vanished: back to the drive shown before; picked
    // again, the drive opens at its root.
    h.pickDrive(d1.path());
    ASSERT_TRUE(h.openInDir1(d1 / "sub"));
    h.pickDrive("/");
    std::filesystem::remove(d1 / "sub");
    h.pickDrive(d1.path());
    EXPECT_NE(h.label1().find(d1 / "sub"), std::string::npos) << h.label1();
    EXPECT_EQ(h.drive1()->drive(), "/");
    EXPECT_EQ(h.dir1()->folder(), P);
    h.pickDrive(d1.path());
    EXPECT_EQ(h.dir1()->folder(), d1.path());
    EXPECT_EQ(h.items("List3"), Texts{d1.path()});

    h.pickDrive("/");
    ASSERT_TRUE(h.openInDir1(P + "/fine"));
    EXPECT_EQ(h.items("List3"), Texts{P + "/fine"});
    EXPECT_EQ(h.label1(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
