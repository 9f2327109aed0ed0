// "Merge" runs the merge engine on the window's own controls: the segments of the work
// folders are joined on disk and the progress shows in the window while the run goes on.
// During the run only the help toggles answer: the folder list neither opens nor scrolls,
// the drive selector does not open.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
// is scrolled to, and the picture of its entries.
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
    look.picture = dir1.viewport()->grab().toImage();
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

    ASSERT_TRUE(h.merge());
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

// While a run goes on, a second "Merge", "List SAC Files", opening a folder, the wheel, the
// keys and the scroll bar of the folder list and the drive selector change nothing: the
// folder list looks as it did and does not scroll, the drive list does not open. The help
// toggle still works, and the window's lists show the run's progress under the hourglass.
TEST(MergeClick, ClicksDuringARunAreIgnoredExceptTheHelpToggle) {
    ScratchFolder drive;
    WindowHarness h(QStringLiteral("dd.MM.yyyy"), {"/", drive.path()});
    const std::string P = h.P;
    h.programFolder.mkdir("sub");
    writeSegments(P);
    writeSegments(P + "/sub");
    // Enough sub-folders that the folder list scrolls.
    Texts log{"Processing: " + P, "DONE...", "Processing: " + P + "/sub", "DONE..."};
    for (int k = 0; k < 40; ++k) {
        const std::string name = "w" + std::to_string(10 + k);
        h.programFolder.mkdir(name);
        log.push_back("Processing: " + P + "/" + name);
        log.push_back("DONE...");
    }
    ASSERT_TRUE(h.form->startUp());
    const Texts workFolders = h.items("List3");
    FolderList& dir1 = *h.dir1();
    ASSERT_GT(dir1.verticalScrollBar()->maximum(), 0);

    // The run waits at its first file until the window has been tried; then it takes a
    // little while over each file, so that its progress shows.
    std::atomic<bool> held{false}, tried{false};
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op != Op::Open) return std::nullopt;
        if (!held) {
            held = true;
            for (int k = 0; k < 10000 && !tried; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::nullopt;
    };

    Texts list3AfterClicks;
    std::string folderAfterClicks, driveAfterClicks;
    Dir1Look dir1Before, dir1AfterClicks;
    bool helpShown = false, driveListOpened = true, sawProgress = false, sawHourglass = false;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!h.form->mergeRunning()) return;
        if (held && !tried) {
            // The clicks may give the list the focus, which shows; it has it already.
            dir1.setFocus();
            dir1Before = lookOf(dir1);
            h.click("CmdMerge");
            h.click("CmdListSacFiles");
            h.openInDir1(P + "/sub");
            QTest::keyClick(&dir1, Qt::Key_Down);
            QTest::keyClick(&dir1, Qt::Key_Return);
            QTest::keyClick(&dir1, Qt::Key_PageDown);
            const QPoint middle = dir1.viewport()->rect().center();
            QWheelEvent wheel(middle, dir1.viewport()->mapToGlobal(middle), QPoint(),
                              QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(dir1.viewport(), &wheel);
            QScrollBar* bar = dir1.verticalScrollBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
            dir1AfterClicks = lookOf(dir1);
            h.click("Drive1");
            driveListOpened = h.drive1()->view()->isVisible();
            QTest::keyClick(h.drive1(), Qt::Key_Down);
            h.click("LblInfo");
            list3AfterClicks = h.items("List3");
            folderAfterClicks = dir1.folder();
            driveAfterClicks = h.drive1()->drive();
            helpShown = h.widget("TextINFO")->isVisible();
            tried = true;
        }
        const Texts shown = h.items("List1");
        if (!shown.empty() && shown.front() == "Processing: " + P) sawProgress = true;
        if (QApplication::overrideCursor() != nullptr &&
            QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            sawHourglass = true;
    });
    during.start();
    ASSERT_TRUE(h.merge());
    during.stop();

    ASSERT_TRUE(tried);
    EXPECT_EQ(list3AfterClicks, workFolders);
    EXPECT_EQ(folderAfterClicks, P);
    EXPECT_EQ(dir1AfterClicks.currentRow, dir1Before.currentRow);
    EXPECT_EQ(dir1AfterClicks.selectedRows, dir1Before.selectedRows);
    EXPECT_EQ(dir1AfterClicks.entries, dir1Before.entries);
    EXPECT_EQ(dir1AfterClicks.scrolledTo, dir1Before.scrolledTo);
    EXPECT_TRUE(dir1AfterClicks.picture == dir1Before.picture);
    EXPECT_FALSE(driveListOpened);
    EXPECT_EQ(driveAfterClicks, "/");
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(sawHourglass);

    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(h.items("List1"), log);
    EXPECT_EQ(fileNames(P).size(), 43u);  // sta-1.sac, stb-1.sac, sub and the 40 folders
    EXPECT_EQ(fileNames(P + "/sub"), (Texts{"sta-1.sac", "stb-1.sac"}));
    for (const std::string& folder : {P, P + "/sub"}) {
        EXPECT_EQ(readSegment(folder + "/sta-1.sac").samples, ramp(200));
    }
    EXPECT_FALSE(h.form->mergeRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // After the run the same input is carried out: the drive list opens, the list scrolls.
    h.click("Drive1");
    EXPECT_TRUE(h.drive1()->view()->isVisible());
    h.drive1()->hidePopup();
    QScrollBar* bar = dir1.verticalScrollBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    EXPECT_GT(bar->value(), dir1Before.scrolledTo);
}

// The progress log keeps its newest line in view, wholly, however many lines it holds.
TEST(MergeClick, TheProgressLogKeepsItsNewestLineInView) {
    WindowHarness h;
    for (int k = 0; k < 12; ++k) h.programFolder.mkdir("f" + std::to_string(10 + k));
    ASSERT_TRUE(h.form->startUp());
    ASSERT_TRUE(h.merge());
    auto* list1 = h.widget<QAbstractItemView>("List1");
    const QAbstractItemModel* lines = list1->model();
    ASSERT_EQ(lines->rowCount(), 26);
    const QRect newest = list1->visualRect(lines->index(25, 0));
    EXPECT_TRUE(list1->viewport()->rect().contains(newest))
        << newest.y() << " of " << list1->viewport()->height();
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

    ASSERT_TRUE(h.merge());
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
