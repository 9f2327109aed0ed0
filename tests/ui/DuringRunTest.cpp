// The window while a merge run goes on its own thread: List2 shows its entries at every turn
// of the window, the status line tells how far the writing of traces has come, input given
// until the final status shows is never carried out afterwards, and closing the window ends
// the program at the run's next safe point with every sample kept.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "WindowHarness.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"

namespace {

using Texts = std::vector<std::string>;

// Contiguous segments of `samples` samples, the values of each station counting up from 0
// across its segments; named so that name order is time order.
void writeTraces(const std::string& folder, int stations, int segments, int samples) {
    for (int s = 0; s < stations; ++s) {
        for (int k = 0; k < segments; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "/st%d-%03d.sac", s, k);
            writeSegment(folder + name, rampSegment("ST" + std::to_string(s), samples,
                                                    static_cast<float>(k * samples),
                                                    static_cast<long long>(k) * samples));
        }
    }
}

// What the screen shows of a widget: its part of the window as last put on the screen.
QImage onScreen(QWidget& form, QWidget& widget) {
    const QImage window = form.screen()->grabWindow(form.winId()).toImage();
    return window.copy(QRect(widget.mapTo(&form, QPoint(0, 0)), widget.size()));
}

// The names and sizes of a folder's files; with `hidden` false, without the run's own
// hidden files (its lock, its temporary files).
std::map<std::string, std::uintmax_t> filesOf(const std::string& folder, bool hidden = true) {
    std::map<std::string, std::uintmax_t> files;
    for (const std::string& name : fileNames(folder))
        if (hidden || name[0] != '.') files[name] = std::filesystem::file_size(folder + "/" + name);
    return files;
}

bool hasInk(const QImage& image, QRect strip, QColor background) {
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            if (QColor(image.pixel(x, y)) != background) return true;
    return false;
}

// Waits on the run's thread, inside a call of the file system, until the window's thread
// has done what it was asked to; false after ten seconds.
bool waitFor(const std::atomic<bool>& done) {
    for (int k = 0; k < 10000 && !done; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done;
}

bool isTemporaryTrace(const Call& call) {
    const std::string suffix = ".merging";
    return call.op == Op::Open && call.mode == OpenMode::CreateNew &&
           call.path.size() > suffix.size() &&
           call.path.compare(call.path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every sample of each station, in order, in the files that are left.
void expectEverySample(const std::string& folder, int stations, int samples) {
    std::map<int, std::vector<float>> joined;
    for (const std::string& name : fileNames(folder)) {
        const SegmentOnDisk segment = readSegment(folder + "/" + name);
        std::vector<float>& trace = joined[name[2] - '0'];
        trace.insert(trace.end(), segment.samples.begin(), segment.samples.end());
    }
    ASSERT_EQ(joined.size(), static_cast<std::size_t>(stations));
    for (const auto& [station, values] : joined) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(samples)) << station;
        for (int k = 0; k < samples; ++k)
            ASSERT_EQ(values[k], static_cast<float>(k)) << station << " sample " << k;
    }
}

}  // namespace

// At every turn of the window during a run, each row of List2 that has an entry to show is
// drawn on the screen when the list is painted: it never goes blank while the passes remove
// its entries.
TEST(DuringRun, ListTwoShowsItsEntriesAtEveryTurn) {
    WindowHarness h;
    writeTraces(h.P, 3, 16, 10);
    ASSERT_TRUE(h.form->startUp());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.form.get()));  // on the screen, to look at
    // Before each file it opens the run waits for the window to look once more (or a
    // fifth of a second), so that the window looks many times, however fast either is.
    std::atomic<int> looks{0};
    int turns = 0;  // looks at a List2 with entries
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op != Op::Open) return std::nullopt;
        const int seen = looks;
        for (int k = 0; k < 200 && looks == seen; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    };
    auto* listedFiles = h.widget<QAbstractItemView>("List2");
    QWidget& rows = *listedFiles->viewport();
    const QColor background(250, 253, 247);

    std::vector<std::string> blank;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        ++looks;
        const int count = listedFiles->model()->rowCount();
        if (!h.form->mergeRunning() || count == 0) return;
        // Painted now, with the rows the list holds now, and taken from the screen.
        rows.repaint();
        const QImage shown = onScreen(*h.form, rows);
        const int height = listedFiles->sizeHintForRow(0);
        const int visible = std::min(count, rows.height() / height);
        for (int row = 0; row < visible; ++row) {
            if (!hasInk(shown, QRect(0, row * height, rows.width(), height), background)) {
                blank.push_back("row " + std::to_string(row) + " of " + std::to_string(count) +
                                " at turn " + std::to_string(turns));
                break;
            }
        }
        ++turns;
    });
    during.start();
    ASSERT_TRUE(h.merge());
    during.stop();

    ASSERT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(fileNames(h.P), (Texts{"st0-000.sac", "st1-000.sac", "st2-000.sac"}));
    EXPECT_GT(turns, 40);
    EXPECT_EQ(blank, Texts{});
}

// While a folder's traces are written, the status line says which of how many is being
// written; when they are all committed it shows the run's own texts again.
TEST(DuringRun, TheStatusLineCountsTheTracesBeingWritten) {
    WindowHarness h;
    writeTraces(h.P, 3, 4, 10);
    ASSERT_TRUE(h.form->startUp());
    std::atomic<int> traces{0};
    std::atomic<bool> seen{false};
    std::string shownWhileSecond;
    // The run waits at the start of the second trace until the window has shown it.
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (isTemporaryTrace(call) && ++traces == 2) waitFor(seen);
        return std::nullopt;
    };
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (traces >= 2 && !seen) {
            shownWhileSecond = h.label1();
            seen = shownWhileSecond == "Writing trace 2 of 3";
        }
    });
    during.start();
    ASSERT_TRUE(h.merge());
    during.stop();
    EXPECT_EQ(shownWhileSecond, "Writing trace 2 of 3");
    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(h.items("List1"), (Texts{"Processing: " + h.P, "DONE..."}));
    EXPECT_EQ(fileNames(h.P), (Texts{"st0-000.sac", "st1-000.sac", "st2-000.sac"}));
}

// Input given in the last moments of a run, after its final commit and before the window
// has shown the final status, is still waiting when the run ends: a click on "Merge", a
// double click that opens a deeper folder, a drive picked with the keyboard, a click on
// "List SAC Files". None of it is carried out later: no second run, no folder change, and
// the run's log and "All Done." stay.
TEST(DuringRun, InputQueuedAtTheEndOfARunIsNotCarriedOut) {
    ScratchFolder drive;
    WindowHarness h(QStringLiteral("dd.MM.yyyy"), {"/", drive.path()});
    const std::string P = h.P;
    h.programFolder.mkdir("sub/deep");
    writeTraces(P, 2, 3, 10);
    writeTraces(P + "/sub/deep", 2, 3, 10);
    const Texts deeper = fileNames(P + "/sub/deep");
    ASSERT_TRUE(h.form->startUp());

    // Where the input goes: the middle of the buttons, the entry of "sub" in Dir1.
    FolderList* dir1 = h.dir1();
    QPoint subEntry;
    for (int row = 0; row < dir1->count(); ++row)
        if (dir1->item(row)->data(Qt::UserRole).toByteArray().toStdString() == P + "/sub")
            subEntry = dir1->visualItemRect(dir1->item(row)).center();
    ASSERT_FALSE(subEntry.isNull());
    auto post = [](QWidget* to, QEvent::Type type, QPoint at) {
        QCoreApplication::postEvent(
            to, new QMouseEvent(type, at, to->mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                Qt::NoModifier));
    };
    auto queueInput = [&] {
        QWidget* viewport = dir1->viewport();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
            post(viewport, type, subEntry);
        QCoreApplication::postEvent(h.drive1(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        for (const char* button : {"CmdListSacFiles", "CmdMerge"}) {
            QWidget* target = h.widget(button);
            post(target, QEvent::MouseButtonPress, target->rect().center());
            post(target, QEvent::MouseButtonRelease, target->rect().center());
        }
    };
    // When the run removes its last journal (P/sub merges nothing), the window is kept busy
    // until the run has made its last call, the release of P/sub's lock, and a little
    // longer; then the input is queued, behind the news that the run has ended.
    std::atomic<bool> queued{false}, lastCall{false};
    const std::string lastJournal = P + "/.sacmerge-journal";
    const std::string lastLock = P + "/sub/.sacmerge-lock";
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Remove && call.path == lastJournal) {
            QMetaObject::invokeMethod(
                h.form.get(),
                [&] {
                    waitFor(lastCall);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    queueInput();
                    queued = true;
                },
                Qt::QueuedConnection);
        }
        if (call.op == Op::Remove && call.path == lastLock) lastCall = true;
        return std::nullopt;
    };

    ASSERT_TRUE(h.merge());
    ASSERT_TRUE(queued);
    QTest::qWait(300);
    EXPECT_FALSE(h.form->mergeRunning());
    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(h.items("List1"),
              (Texts{"Processing: " + P, "DONE...", "Processing: " + P + "/sub", "DONE..."}));
    EXPECT_TRUE(h.items("List3").empty());
    EXPECT_EQ(h.dir1()->folder(), P);
    EXPECT_EQ(h.drive1()->drive(), "/");
    EXPECT_EQ(fileNames(P + "/sub/deep"), deeper);
    EXPECT_EQ(fileNames(P), (Texts{"st0-000.sac", "st1-000.sac", "sub"}));
}

// Closing the window during the passes hides it at once; the run ends at its next safe
// point, where no join is half done, and the program ends: the event loop returns soon
// after. No file is written after the close, every sample is still there, no temporary
// file is left, and nothing is said: no message, no line in the error log, no "All Done.".
TEST(DuringRun, ClosingEndsTheProgramAtTheNextSafePoint) {
    WindowHarness h;
    const int stations = 2, segments = 24, samples = 10;
    writeTraces(h.P, stations, segments, samples);
    const Texts written = fileNames(h.P);
    ASSERT_TRUE(h.form->startUp());
    // The run takes its time over each file, so that the window is closed mid-run.
    h.fs.rule = [](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    };

    std::map<std::string, std::uintmax_t> atClose;
    bool hiddenAtOnce = false;
    QElapsedTimer sinceClose;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!h.form->mergeRunning() || !atClose.empty()) return;
        // Mid-run: the passes are under way, joins are planned and more are to come.
        const int shown = h.widget<QAbstractItemView>("List2")->model()->rowCount();
        if (shown == 0 || shown >= static_cast<int>(written.size())) return;
        atClose = filesOf(h.P, false);
        sinceClose.start();
        h.form->close();
        hiddenAtOnce = !h.form->isVisible();
    });
    QTimer::singleShot(0, [&] {
        during.start();
        h.click("CmdMerge");
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });  // never wait for ever
    const int ended = QApplication::exec();
    during.stop();

    ASSERT_FALSE(atClose.empty()) << "the run was over before it could be closed";
    EXPECT_EQ(ended, 0);
    EXPECT_LT(sinceClose.elapsed(), 2000);
    EXPECT_TRUE(hiddenAtOnce);
    EXPECT_FALSE(h.form->mergeRunning());
    EXPECT_EQ(filesOf(h.P), atClose) << "a file was written or deleted after the close";
    EXPECT_EQ(h.errorLog(), "");
    EXPECT_NE(h.label1(), "All Done.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const std::string& name : fileNames(h.P))
        EXPECT_TRUE(std::find(written.begin(), written.end(), name) != written.end()) << name;
    expectEverySample(h.P, stations, segments * samples);
}

// Closing the window while traces are written: the run stops once the trace at hand is
// written, drops what it has not committed, and the program ends. The folder holds its
// segments as they were, with no temporary file beside them.
TEST(DuringRun, ClosingWhileTracesAreWrittenKeepsTheSegments) {
    WindowHarness h;
    const int stations = 3, segments = 4, samples = 10;
    writeTraces(h.P, stations, segments, samples);
    const auto before = filesOf(h.P);
    ASSERT_TRUE(h.form->startUp());
    std::atomic<bool> closed{false};
    std::atomic<int> traces{0};
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (isTemporaryTrace(call) && ++traces == 2) {
            QMetaObject::invokeMethod(
                h.form.get(),
                [&] {
                    h.form->close();
                    closed = true;
                },
                Qt::QueuedConnection);
            waitFor(closed);
        }
        return std::nullopt;
    };
    QTimer::singleShot(0, [&] { h.click("CmdMerge"); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(h.form->isVisible());
    EXPECT_EQ(filesOf(h.P), before);
    EXPECT_EQ(h.errorLog(), "");
    expectEverySample(h.P, stations, segments * samples);
}

// Closing the window when no run goes on ends the program at once.
TEST(DuringRun, ClosingWhenIdleEndsTheProgram) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    QTimer::singleShot(0, [&] { h.form->close(); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(h.form->isVisible());
}
