// The window while a merge run goes on: List2 shows its entries at every turn the run gives
// the window, and closing the window ends the program at the run's next safe point, with
// every sample kept.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <map>

#include "WindowHarness.h"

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

// The names and sizes of a folder's files.
std::map<std::string, std::uintmax_t> filesOf(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    for (const std::string& name : fileNames(folder))
        files[name] = std::filesystem::file_size(folder + "/" + name);
    return files;
}

bool hasInk(const QImage& image, QRect strip, QColor background) {
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            if (QColor(image.pixel(x, y)) != background) return true;
    return false;
}

}  // namespace

// At every turn the run gives the window, each row of List2 that has an entry to show is
// drawn on the screen: the list never goes blank while the passes remove its entries.
TEST(DuringRun, ListTwoShowsItsEntriesAtEveryTurn) {
    WindowHarness h;
    writeTraces(h.P, 3, 16, 10);
    ASSERT_TRUE(h.form->startUp());
    auto* list2 = h.widget<QListWidget>("List2");
    QWidget& rows = *list2->viewport();
    const QColor background(250, 253, 247);

    int turns = 0;
    std::vector<std::string> blank;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!h.form->mergeRunning() || list2->count() == 0) return;
        ++turns;
        const QImage shown = onScreen(*h.form, rows);
        const int height = list2->sizeHintForRow(0);
        const int visible = std::min(list2->count(), rows.height() / height);
        for (int row = 0; row < visible; ++row) {
            if (!hasInk(shown, QRect(0, row * height, rows.width(), height), background)) {
                blank.push_back("row " + std::to_string(row) + " of " +
                                std::to_string(list2->count()) + " at turn " +
                                std::to_string(turns));
                break;
            }
        }
    });
    during.start();
    h.click("CmdMerge");
    during.stop();

    ASSERT_EQ(h.label1(), "All Done.");
    EXPECT_EQ(fileNames(h.P), (Texts{"st0-000.sac", "st1-000.sac", "st2-000.sac"}));
    EXPECT_GT(turns, 40);
    EXPECT_EQ(blank, Texts{});
}

// Closing the window during a run hides it at once; the run ends at its next safe point,
// where no join is half done, and the program ends: the event loop returns soon after. No
// file is written after the close, every sample is still there, no temporary file is left,
// and nothing is said: no message, no line in the error log, no "All Done.". The window
// asks for the stop; the engine honours it by checking Window::stopRequested right after
// each turn it gives the window.
TEST(DuringRun, ClosingEndsTheProgramAtTheNextSafePoint) {
    WindowHarness h;
    const int stations = 2, segments = 24, samples = 10;
    writeTraces(h.P, stations, segments, samples);
    const Texts written = fileNames(h.P);
    ASSERT_TRUE(h.form->startUp());

    std::map<std::string, std::uintmax_t> atClose;
    bool hiddenAtOnce = false;
    QElapsedTimer sinceClose;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!h.form->mergeRunning() || !atClose.empty()) return;
        // Mid-run: the passes are under way, joins are planned and more are to come.
        if (h.widget<QListWidget>("List2")->count() >= static_cast<int>(written.size())) return;
        atClose = filesOf(h.P);
        sinceClose.start();
        h.form->close();
        hiddenAtOnce = !h.form->isVisible();
    });
    QTimer::singleShot(0, [&] {
        during.start();
        h.click("CmdMerge");
        during.stop();
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });  // never wait for ever
    const int ended = QApplication::exec();

    ASSERT_FALSE(atClose.empty()) << "the run was over before it could be closed";
    EXPECT_EQ(ended, 0);
    EXPECT_LT(sinceClose.elapsed(), 2000);
    EXPECT_TRUE(hiddenAtOnce);
    EXPECT_FALSE(h.form->mergeRunning());
    EXPECT_EQ(filesOf(h.P), atClose) << "a file was written or deleted after the close";
    EXPECT_EQ(h.errorLog(), "");
    EXPECT_NE(h.label1(), "All Done.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Every sample of each station, in order, in the files that are left.
    std::map<int, std::vector<float>> joined;
    for (const std::string& name : fileNames(h.P)) {
        ASSERT_TRUE(std::find(written.begin(), written.end(), name) != written.end()) << name;
        const SegmentOnDisk segment = readSegment(h.P + "/" + name);
        std::vector<float>& trace = joined[name[2] - '0'];
        trace.insert(trace.end(), segment.samples.begin(), segment.samples.end());
    }
    ASSERT_EQ(joined.size(), static_cast<std::size_t>(stations));
    for (const auto& [station, values] : joined) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(segments * samples)) << station;
        for (int k = 0; k < segments * samples; ++k)
            ASSERT_EQ(values[k], static_cast<float>(k)) << station << " sample " << k;
    }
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
