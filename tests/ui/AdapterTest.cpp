// The controls the merge engine and the window share, what the window's lists show of
// them, and the locale pieces of start-up and of the error log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "merge/FolderListing.h"
#include "merge/MemoryControls.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "tests/TestSupport.h"
#include "ui/DateFormatCheck.h"
#include "ui/ListModel.h"
#include "ui/QtRegionalSettings.h"
#include "ui/SharedControls.h"
#include "ui/ShortDateFormat.h"

// The sorted list puts every item where the in-memory sorted list does.
TEST(SharedList, SortedListOrdersAsTheEngineOrders) {
    const std::vector<std::string> keys{"b",     "A",  "a", "C",  "B",  "STA!2", "sta!1",
                                        "STA!1", "_x", "a", "Zz", "zZ", "10",    "9"};
    SharedControls controls(systemFileSystem());
    MemoryList model(true);
    for (const std::string& key : keys) {
        controls.ListSort.addItem(key);
        model.addItem(key);
    }
    EXPECT_EQ(itemsOf(controls.ListSort), itemsOf(model));
}

// An unsorted list keeps the order of addition, answers "" beyond either end, closes up on
// removal and gives back bytes that are not UTF-8 unchanged.
TEST(SharedList, UnsortedListKeepsOrderAndExactBytes) {
    SharedControls controls(systemFileSystem());
    SharedList& list = controls.List2;
    const std::string odd = "/tmp/\xff\xfe-segment.sac";
    for (const std::string& item : {std::string("zeta"), std::string("alpha"), odd})
        list.addItem(item);
    EXPECT_EQ(list.item(0), "zeta");
    EXPECT_EQ(list.item(2), odd);
    EXPECT_EQ(list.item(3), "");
    EXPECT_EQ(list.item(-1), "");
    list.removeItem(0);
    list.removeItem(5);
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"alpha", odd}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

// What a shown list displays is the list as it stood when it was last published, whatever
// was changed since and however many changes lie between two looks: random runs of adds,
// removals and clears, published and looked at now and then (in some runs after nearly
// every change, in others after a hundred), against a copy kept aside.
TEST(ListModel, ShowsTheListAsLastPublished) {
    std::mt19937 random(20261222);
    for (int trial = 0; trial < 40; ++trial) {
        const unsigned looks = trial % 2 ? 300 : 10;  // in a thousand steps
        SharedControls controls(systemFileSystem());
        ListModel shown;
        std::vector<std::string> atPublication;
        int added = 0;
        for (int step = 0; step < 3000; ++step) {
            const int count = controls.List2.count();
            const unsigned pick = random() % 1000;
            if (pick < 420 || count == 0)
                controls.List2.addItem("entry " + std::to_string(added++));
            else if (pick < 700)
                controls.List2.removeItem(static_cast<int>(random() % count));
            else if (pick < 702)
                controls.List2.clear();
            else if (pick < 1000 - looks) {
                controls.List2.repaint();
                atPublication = itemsOf(controls.List2);
            } else {
                if (random() % 2) {
                    controls.List2.repaint();
                    atPublication = itemsOf(controls.List2);
                }
                shown.apply(controls.take().List2);
                ASSERT_EQ(shown.rows(), atPublication) << "trial " << trial << " step " << step;
                ASSERT_EQ(shown.rowCount(), static_cast<int>(atPublication.size()));
            }
        }
        controls.publish();
        shown.apply(controls.take().List2);
        ASSERT_EQ(shown.rows(), itemsOf(controls.List2)) << "trial " << trial;
    }
}

// Inserts before the end, which only a sorted list makes, are replayed in turn.
TEST(ListModel, ReplaysInsertsBeforeTheEnd) {
    ListModel shown;
    shown.apply({{ListChange::Insert, 0, "c"},
                 {ListChange::Insert, 0, "a"},
                 {ListChange::Insert, 1, "b"},
                 {ListChange::Remove, 2, {}},
                 {ListChange::Insert, 2, "d"}});
    EXPECT_EQ(shown.rows(), (std::vector<std::string>{"a", "b", "d"}));
    shown.apply({{ListChange::Clear, 0, {}}, {ListChange::Insert, 0, "z"}});
    EXPECT_EQ(shown.rows(), std::vector<std::string>{"z"});
}

// The status line and the pointer are published with the lists: what the window takes is
// their state at the last publication, and only when it changed; the status line of the
// writing of traces stands over Label1's caption until it is cleared.
TEST(SharedControls, StatusAndPointerAsLastPublished) {
    SharedControls controls(systemFileSystem());
    controls.Label1.setCaption("Total  2 SAC files detected.");
    controls.Form1.setMousePointer(MousePointer::Hourglass);
    controls.Form1.processPendingEvents();
    controls.Label1.setCaption("");
    PublishedState state = controls.take();
    EXPECT_EQ(state.status, "Total  2 SAC files detected.");
    EXPECT_EQ(state.pointer, MousePointer::Hourglass);
    EXPECT_FALSE(controls.take().status.has_value());

    WritingProgress progress(controls);
    progress.traceWriting(0, 2, "/a.sac");
    EXPECT_EQ(controls.take().status, "Writing trace 1 of 2");
    progress.traceCommitted(3, 100);
    progress.traceWriting(1, 2, "/b.sac");
    EXPECT_EQ(controls.take().status, "Writing trace 2 of 2");
    progress.traceCommitted(3, 100);
    EXPECT_EQ(controls.take().status, "");
    EXPECT_EQ(controls.Label1.caption(), "");
}

// The hidden file list lists a folder's files as the engine does: no folders, no hidden
// names, name order with case folded; a vanished folder is a Failure.
TEST(SharedFileList, ListsLikeTheEngineAndFailsOnAVanishedFolder) {
    ScratchFolder scratch;
    for (const char* name : {"b.sac", "A.sac", "c.txt", ".hidden.sac"})
        std::ofstream(scratch / name) << "x";
    scratch.mkdir("folder");
    SharedControls controls(systemFileSystem());
    SharedFileList& files = controls.File1;
    files.setFolder(scratch.path());
    files.reread();
    EXPECT_EQ(files.folder(), scratch.path());
    ASSERT_EQ(files.count(), 3);
    EXPECT_EQ(files.item(0), "A.sac");
    EXPECT_EQ(files.item(1), "b.sac");
    EXPECT_EQ(files.item(2), "c.txt");
    EXPECT_EQ(files.item(3), "");

    files.setFolder(scratch / "gone");
    EXPECT_THROW(files.reread(), Failure);
}

// The date separator is the first character of the short date pattern that is not a
// pattern letter, and only "." lets the program start.
TEST(DateFormatCheck, SeparatorOfPatternsAndLocales) {
    struct Case {
        QString pattern;
        QString separator;
        bool compatible;
    };
    const Case cases[] = {
        {"dd.MM.yyyy", ".", true}, {"yyyy.MM.dd", ".", true},   {"yy. M. d.", ".", true},
        {"M/d/yy", "/", false},    {"yyyy-MM-dd", "-", false},  {"d MMM yyyy", " ", false},
        {"yyyyMMdd", "", false},   {"'Day' dd.MM", " ", false},
    };
    const QDate day(2026, 3, 7);
    for (const Case& c : cases) {
        EXPECT_EQ(dateSeparator(c.pattern), c.separator) << c.pattern.toStdString();
        EXPECT_EQ(dateFormatIsCompatible(FixedShortDateFormat(c.pattern), day), c.compatible)
            << c.pattern.toStdString();
    }
    EXPECT_EQ(renderDate(day, "."), "2026.03.07");
    EXPECT_EQ(renderDate(QDate(987, 11, 23), "/"), "0987/11/23");

    EXPECT_TRUE(dateFormatIsCompatible(
        FixedShortDateFormat(
            QLocale(QLocale::German, QLocale::Germany).dateFormat(QLocale::ShortFormat)),
        day));
    EXPECT_FALSE(dateFormatIsCompatible(
        FixedShortDateFormat(
            QLocale(QLocale::English, QLocale::UnitedStates).dateFormat(QLocale::ShortFormat)),
        day));
}

// The error log's date and time follow the locale, with seconds and without a time zone.
TEST(QtRegionalSettings, ShortDateAndTimeWithSecondsWithoutZone) {
    const CivilTime t{2026, 12, 22, 14, 5, 9};
    struct Case {
        QLocale locale;
        std::string date, time;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "22.12.26", "14:05:09"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/22/26", "2:05:09 PM"},
        {QLocale::c(), "22 Dec 2026", "14:05:09"},
    };
    for (const Case& c : cases) {
        const QtRegionalSettings regional(c.locale);
        EXPECT_EQ(regional.shortDate(t), c.date) << c.locale.name().toStdString();
        EXPECT_EQ(regional.timeOfDay(t), c.time) << c.locale.name().toStdString();
    }
    EXPECT_EQ(timeWithoutZone("HH:mm:ss t"), "HH:mm:ss");
    EXPECT_EQ(timeWithoutZone("h:mm:ss 'at' t"), "h:mm:ss 'at'");
}
