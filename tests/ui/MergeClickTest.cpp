// "Merge" runs the merge engine on the window's own controls: the segments of the work
// folders are joined on disk and the progress shows in the window while the run goes on.
// During the run only the help toggles answer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "WindowHarness.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

namespace {

using Texts = std::vector<std::string>;

// Two segments of STA that follow each other, and two of STB ten seconds apart.
void writeSegments(const std::string& folder) {
    writeSegment(folder + "/sta-1.sac", rampSegment("STA", 100, 0, 0));
    writeSegment(folder + "/sta-2.sac", rampSegment("STA", 100, 100, 100));
    writeSegment(folder + "/stb-1.sac", rampSegment("STB", 50, 0, 0));
    writeSegment(folder + "/stb-2.sac", rampSegment("STB", 50, 0, 60));
}

// What the folder list shows: its entries, the highlighted and the selected ones, where it
// is scrolled to, and its picture.
struct Dir1Look {
    std::vector<QString> entries;
    int currentRow = -1;
    std::vector<int> selectedRows;
    int scrolledTo = 0;
    QImage picture;
};

Dir1Look lookOf(FolderList& dir1) {
    Dir1Look look;
    for (int row = 0; row < dir1.count(); ++row) {
        look.entries.push_back(dir1.item(row)->text());
        if (dir1.item(row)->isSelected()) look.selectedRows.push_back(row);
    }
    look.currentRow = dir1.currentRow();
    look.scrolledTo = dir1.verticalScrollBar()->value();
    look.picture = dir1.grab().toImage();
    return look;
}

std::vector<float> ramp(int n) {
    std::vector<float> values(n);
    for (int k = 0; k < n; ++k) values[k] = static_cast<float>(k);
    return values;
}

}  // namespace

// A click on "Merge" joins the segments of the folder and its sub-folder with the gap limit
// typed in the window, logs each folder in List1, ends with "All Done." and an empty List3;
// a listing afterwards finds no work folder.
TEST(MergeClick, MergesTheWorkFoldersAndEndsWithAllDone) {
    WindowHarness h;
    const std::string P = h.P;
    h.programFolder.mkdir("sub");
    h.programFolder.mkdir("sub/deep");
    writeSegments(P);
    writeSegments(P + "/sub");
    writeSegments(P + "/sub/deep");
    ASSERT_TRUE(h.form->startUp());
    h.widget<QLineEdit>("TxtMaxGapSize")->setText("5");

    h.click("CmdMerge");
    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(h.items("List1"),
              (Texts{"Processing: " + P, "DONE...", "Processing: " + P + "/sub", "DONE..."}));
    EXPECT_TRUE(h.items("List3").empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(fileNames(P), (Texts{"sta-1.sac", "stb-1.sac", "stb-2.sac", "sub"}));
    EXPECT_EQ(fileNames(P + "/sub"), (Texts{"deep", "sta-1.sac", "stb-1.sac", "stb-2.sac"}));
    for (const std::string& folder : {P, P + "/sub"}) {
        const SegmentOnDisk joined = readSegment(folder + "/sta-1.sac");
        EXPECT_EQ(joined.header[sac::npts], 200);
        EXPECT_EQ(joined.samples, ramp(200));
    }
    EXPECT_EQ(fileNames(P + "/sub/deep").size(), 4u);
    EXPECT_EQ(h.errorLog(), "");

    h.click("CmdListSacFiles");
    EXPECT_TRUE(h.items("List1").empty());
    EXPECT_TRUE(h.items("List2").empty());
    EXPECT_EQ(h.label1(), "All Done.");
}

// While the run lets the window process events, a second "Merge", "List SAC Files", opening
// a folder and picking a drive change nothing, the help toggle still works, and the window's
// own lists show the run's progress under the hourglass. The folder list looks as it did:
// the clicks and keys on it neither move its highlight nor open anything.
TEST(MergeClick, ClicksDuringARunAreIgnoredExceptTheHelpToggle) {
    ScratchFolder drive;
    WindowHarness h(QStringLiteral("dd.MM.yyyy"), {"/", drive.path()});
    const std::string P = h.P;
    h.programFolder.mkdir("sub");
    writeSegments(P);
    writeSegments(P + "/sub");
    ASSERT_TRUE(h.form->startUp());
    const Texts workFolders = h.items("List3");

    bool clicked = false;
    Texts list1AfterClicks, list3AfterClicks;
    std::string folderAfterClicks, driveAfterClicks;
    Dir1Look dir1Before, dir1AfterClicks;
    bool helpShown = false, sawProgress = false, sawHourglass = false;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!h.form->mergeRunning()) return;
        if (!clicked) {
            clicked = true;
            dir1Before = lookOf(*h.dir1());
            h.click("CmdMerge");
            h.click("CmdListSacFiles");
            h.openInDir1(P + "/sub");
            QTest::keyClick(h.dir1(), Qt::Key_Down);
            QTest::keyClick(h.dir1(), Qt::Key_Return);
            dir1AfterClicks = lookOf(*h.dir1());
            h.pickDrive(drive.path());
            h.click("LblInfo");
            list1AfterClicks = h.items("List1");
            list3AfterClicks = h.items("List3");
            folderAfterClicks = h.dir1()->folder();
            driveAfterClicks = h.drive1()->drive();
            helpShown = h.widget("TextINFO")->isVisible();
        }
        const Texts shown = h.items("List1");
        if (!shown.empty() && shown.front() == "Processing: " + P) sawProgress = true;
        if (QApplication::overrideCursor() != nullptr &&
            QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            sawHourglass = true;
    });
    during.start();
    h.click("CmdMerge");
    during.stop();

    ASSERT_TRUE(clicked);
    EXPECT_TRUE(list1AfterClicks.empty());  // the run had only just cleared it
    EXPECT_EQ(list3AfterClicks, workFolders);
    EXPECT_EQ(folderAfterClicks, P);
    EXPECT_EQ(dir1AfterClicks.currentRow, dir1Before.currentRow);
    EXPECT_EQ(dir1AfterClicks.selectedRows, dir1Before.selectedRows);
    EXPECT_EQ(dir1AfterClicks.entries, dir1Before.entries);
    EXPECT_EQ(dir1AfterClicks.scrolledTo, dir1Before.scrolledTo);
    EXPECT_TRUE(dir1AfterClicks.picture == dir1Before.picture);
    EXPECT_EQ(driveAfterClicks, "/");
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(sawHourglass);

    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(h.items("List1"),
              (Texts{"Processing: " + P, "DONE...", "Processing: " + P + "/sub", "DONE..."}));
    EXPECT_EQ(fileNames(P), (Texts{"sta-1.sac", "stb-1.sac", "sub"}));
    EXPECT_EQ(fileNames(P + "/sub"), (Texts{"sta-1.sac", "stb-1.sac"}));
    for (const std::string& folder : {P, P + "/sub"}) {
        EXPECT_EQ(readSegment(folder + "/sta-1.sac").samples, ramp(200));
    }
    EXPECT_FALSE(h.form->mergeRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Two real recordings of one channel 57 s apart become one file through the window: the
// first recording, the gap filled with the value typed in the window, then the second.
TEST(MergeClick, JoinsRealRecordingsWithTheTypedFillValue) {
    REQUIRE_REAL_SAC();
    WindowHarness h;
    const std::string P = h.P;
    const std::string first = "2017.025.02.15.00.000.CC.TIMB..EHZ.R.SAC";
    const std::string second = "2017.025.02.21.00.000.CC.TIMB..EHZ.R.SAC";
    copyFile(realSacFolder() + "/" + first, P + "/" + first);
    copyFile(realSacFolder() + "/" + second, P + "/" + second);
    const SegmentOnDisk a = readSegment(P + "/" + first);
    const SegmentOnDisk b = readSegment(P + "/" + second);
    ASSERT_TRUE(h.form->startUp());
    h.widget<QLineEdit>("TxtGapFill")->setText("7");

    h.click("CmdMerge");
    ASSERT_EQ(h.label1(), "All Done.");
    ASSERT_EQ(fileNames(P), Texts{first});
    const SegmentOnDisk joined = readSegment(P + "/" + first);
    ASSERT_GT(joined.samples.size(), a.samples.size() + b.samples.size());
    const std::size_t gap = joined.samples.size() - a.samples.size() - b.samples.size();
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), joined.samples.begin()));
    EXPECT_TRUE(std::all_of(joined.samples.begin() + a.samples.size(),
                            joined.samples.begin() + a.samples.size() + gap,
                            [](float v) { return v == 7.0f; }));
    EXPECT_TRUE(
        std::equal(b.samples.begin(), b.samples.end(), joined.samples.end() - b.samples.size()));
    EXPECT_EQ(joined.header[sac::npts], static_cast<int>(joined.samples.size()));
}
