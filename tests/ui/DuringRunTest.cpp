// The window while a merge run goes on: List2 shows its entries at every turn the run gives
// the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <cstdio>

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
