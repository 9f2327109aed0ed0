// The thin adapters between the merge engine and Qt, and the locale pieces of start-up
// and of the error log.

#include <gtest/gtest.h>

#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "merge/FolderListing.h"
#include "merge/MemoryControls.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "tests/TestSupport.h"
#include "ui/DateFormatCheck.h"
#include "ui/QtFileList.h"
#include "ui/QtListBox.h"
#include "ui/QtRegionalSettings.h"
#include "ui/ShortDateFormat.h"

namespace {

std::vector<std::string> shown(const QListWidget& widget) {
    std::vector<std::string> texts;
    for (int k = 0; k < widget.count(); ++k) texts.push_back(widget.item(k)->text().toStdString());
    return texts;
}

}  // namespace

// The sorted list puts every item where the in-memory sorted list does, and shows them so.
TEST(QtListBox, SortedListOrdersAsTheEngineOrders) {
    const std::vector<std::string> keys{"b",     "A",  "a", "C",  "B",  "STA!2", "sta!1",
                                        "STA!1", "_x", "a", "Zz", "zZ", "10",    "9"};
    QListWidget widget;
    QtListBox sorted(widget, true);
    MemoryList model(true);
    for (const std::string& key : keys) {
        sorted.addItem(key);
        model.addItem(key);
    }
    ASSERT_EQ(sorted.count(), model.count());
    std::vector<std::string> got;
    for (int k = 0; k < sorted.count(); ++k) got.push_back(sorted.item(k));
    EXPECT_EQ(got, model.items());
    EXPECT_EQ(shown(widget), model.items());
}

// An unsorted list keeps the order of addition, answers "" beyond either end, closes up on
// removal and gives back bytes that are not UTF-8 unchanged.
TEST(QtListBox, UnsortedListKeepsOrderAndExactBytes) {
    QListWidget widget;
    QtListBox list(widget);
    const std::string odd = "/tmp/\xff\xfe-segment.sac";
    for (const std::string& item : {std::string("zeta"), std::string("alpha"), odd})
        list.addItem(item);
    EXPECT_EQ(list.item(0), "zeta");
    EXPECT_EQ(list.item(2), odd);
    EXPECT_EQ(list.item(3), "");
    EXPECT_EQ(list.item(-1), "");
    list.removeItem(0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0), "alpha");
    EXPECT_EQ(shown(widget)[0], "alpha");
    list.clear();
    EXPECT_EQ(widget.count(), 0);
}

// The hidden file list shows a folder's files as the engine lists them: no folders, no
// hidden names, name order with case folded; a vanished folder is a Failure.
TEST(QtFileList, ListsLikeTheEngineAndFailsOnAVanishedFolder) {
    ScratchFolder scratch;
    for (const char* name : {"b.sac", "A.sac", "c.txt", ".hidden.sac"})
        std::ofstream(scratch / name) << "x";
    scratch.mkdir("folder");
    QListWidget widget;
    QtFileList files(systemFileSystem(), widget);
    files.setFolder(scratch.path());
    files.reread();
    EXPECT_EQ(files.folder(), scratch.path());
    EXPECT_EQ(shown(widget), (std::vector<std::string>{"A.sac", "b.sac", "c.txt"}));
    EXPECT_EQ(files.item(1), "b.sac");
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
