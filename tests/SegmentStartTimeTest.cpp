// A segment's start as a calendar date-time, from the day of the year and the time fields.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "TestSupport.h"
#include "os/Failure.h"
#include "sac/SegmentStartTime.h"

namespace {

// The C library's calendar: seconds since 1970 of a UTC time, the fields carried over.
std::time_t utcSeconds(std::tm& tm) {
#ifdef _WIN32
    return _mkgmtime(&tm);
#else
    return timegm(&tm);
#endif
}

SacHeaderRecord startHeader(int nzyear, int nzjday, int nzhour, int nzmin, int nzsec,
                            int nzmsec = 0) {
    SacHeaderRecord h = segmentHeader(SegmentSpec{});
    h[sac::nzyear] = nzyear;
    h[sac::nzjday] = nzjday;
    h[sac::nzhour] = nzhour;
    h[sac::nzmin] = nzmin;
    h[sac::nzsec] = nzsec;
    h[sac::nzmsec] = nzmsec;
    return h;
}

DateTime startOf(int nzyear, int nzjday, int nzhour, int nzmin, int nzsec) {
    SacHeaderRecord h = startHeader(nzyear, nzjday, nzhour, nzmin, nzsec);
    return SegmentStartTime(h, "/data/seg.sac");
}

}  // namespace

// Day of the year to month and day, with the every-fourth-year leap rule and two-digit years
// normalised in place.
TEST(JulianToMonthDay, SplitsTheDayAndNormalisesTheYear) {
    struct Case {
        int yearIn, dayOfYear, yearOut, month, day;
    };
    const Case cases[] = {
        {2004, 60, 2004, 2, 29},  {2005, 60, 2005, 3, 1},    {2000, 366, 2000, 12, 31},
        {2005, 366, 2005, 13, 1}, {2005, 365, 2005, 12, 31}, {2005, 1, 2005, 1, 1},
        {2005, 32, 2005, 2, 1},   {2004, 367, 2004, 13, 1},  {96, 60, 1996, 2, 29},
        {5, 60, 2005, 3, 1},      {0, 60, 2000, 2, 29},      {70, 1, 1970, 1, 1},
        {99, 365, 1999, 12, 31},  {1900, 60, 2000, 2, 29},   {1969, 1, 2069, 1, 1},
        {1971, 1, 1971, 1, 1},    {1970, 59, 1970, 2, 28},   {2100, 60, 2100, 2, 29},
    };
    for (const auto& c : cases) {
        std::int32_t day = -99, month = -99, year = c.yearIn;
        JulianToMonthDay(day, month, year, c.dayOfYear);
        EXPECT_EQ(year, c.yearOut) << c.yearIn << "-" << c.dayOfYear;
        EXPECT_EQ(month, c.month) << c.yearIn << "-" << c.dayOfYear;
        EXPECT_EQ(day, c.day) << c.yearIn << "-" << c.dayOfYear;
    }
}

// Start times as the 14-digit sort key, including the first and last second of a year.
TEST(SegmentStartTime, FormatsAsTheSortKey) {
    struct Case {
        int nzyear, nzjday, nzhour, nzmin, nzsec;
        const char* key;
    };
    const Case cases[] = {
        {2005, 33, 7, 5, 9, "20050202070509"},     {2004, 60, 0, 0, 0, "20040229000000"},
        {2005, 60, 0, 0, 0, "20050301000000"},     {2000, 366, 23, 59, 59, "20001231235959"},
        {1971, 1, 0, 0, 0, "19710101000000"},      {2026, 365, 12, 30, 45, "20261231123045"},
        {2099, 365, 23, 59, 59, "20991231235959"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatKeyTime(startOf(c.nzyear, c.nzjday, c.nzhour, c.nzmin, c.nzsec)), c.key);
}

// Every day from 1971 to 2099 agrees with the C library's own calendar, as seconds since
// 1970-01-01 and as the formatted key.
TEST(SegmentStartTime, AgreesWithTheCivilCalendarEveryDay) {
    for (int year = 1971; year <= 2099; ++year) {
        const int days = year % 4 == 0 ? 366 : 365;
        for (int jday = 1; jday <= days; ++jday) {
            std::tm tm{};
            tm.tm_year = year - 1900;
            tm.tm_mday = jday;  // carried over into the months
            tm.tm_hour = 13;
            tm.tm_min = 7;
            tm.tm_sec = 58;
            const std::time_t expected = utcSeconds(tm);
            char key[32];
            std::strftime(key, sizeof key, "%Y%m%d%H%M%S", &tm);
            const DateTime t = startOf(year, jday, 13, 7, 58);
            ASSERT_EQ(t, expected) << year << "-" << jday;
            ASSERT_EQ(formatKeyTime(t), key) << year << "-" << jday;
        }
    }
}

// Differences of start times are whole seconds, and a last second plus one lands in the
// next year.
TEST(SegmentStartTime, ArithmeticInWholeSeconds) {
    EXPECT_EQ(startOf(2005, 1, 0, 0, 0) - startOf(2004, 1, 0, 0, 0), 366 * 86400);
    EXPECT_EQ(startOf(2004, 61, 0, 0, 0) - startOf(2004, 60, 23, 59, 59), 1);
    EXPECT_EQ(formatKeyTime(startOf(2005, 365, 23, 59, 59) + 1), "20060101000000");
    EXPECT_EQ(formatKeyTime(startOf(2000, 366, 23, 59, 59) + 3600), "20010101005959");
}

// Headers that differ only in nzmsec have the same start time.
TEST(SegmentStartTime, MillisecondsHaveNoInfluence) {
    SacHeaderRecord a = startHeader(2010, 58, 6, 44, 6, 0);
    SacHeaderRecord b = startHeader(2010, 58, 6, 44, 6, 999);
    SacHeaderRecord c = startHeader(2010, 58, 6, 44, 6, -12345);
    const DateTime t = SegmentStartTime(a, "a.sac");
    EXPECT_EQ(SegmentStartTime(b, "b.sac"), t);
    EXPECT_EQ(SegmentStartTime(c, "c.sac"), t);
    EXPECT_EQ(formatKeyTime(t), "20100227064406");
}

// A two-digit nzyear is normalised in the slot itself; a full year stays as it was.
TEST(SegmentStartTime, NormalisesTheSlotsYear) {
    SacHeaderRecord h = startHeader(96, 60, 1, 2, 3);
    EXPECT_EQ(formatKeyTime(SegmentStartTime(h, "x.sac")), "19960229010203");
    EXPECT_EQ(h[sac::nzyear], 1996);
    SacHeaderRecord full = startHeader(2021, 1, 0, 0, 0);
    SegmentStartTime(full, "y.sac");
    EXPECT_EQ(full[sac::nzyear], 2021);
}

// A start that names no valid date-time fails with a message naming the file.
TEST(SegmentStartTime, InvalidStartFailsNamingTheFile) {
    struct Case {
        const char* label;
        int nzyear, nzjday, nzhour, nzmin, nzsec;
    };
    const Case cases[] = {
        {"month 13", 2005, 366, 0, 0, 0},
        {"nzhour 24", 2020, 100, 24, 0, 0},
        {"nzsec 60", 2020, 100, 0, 0, 60},
        {"nzmin 60", 2020, 100, 0, 60, 0},
        {"negative nzsec", 2020, 100, 0, 0, -1},
        {"negative nzmin", 2020, 100, 0, -1, 0},
        {"negative nzhour", 2020, 100, -1, 0, 0},
        {"nzjday 0", 2020, 0, 0, 0, 0},
        {"negative nzjday", 2020, -3, 0, 0, 0},
        {"nzjday beyond 16 bits", 2020, 40000, 0, 0, 0},
        {"undefined fields", -12345, -12345, -12345, -12345, -12345},
    };
    const std::string path = "/data/folder/BAD.BHZ.sac";
    for (const auto& c : cases) {
        SacHeaderRecord h = startHeader(c.nzyear, c.nzjday, c.nzhour, c.nzmin, c.nzsec);
        try {
            const DateTime t = SegmentStartTime(h, path);
            ADD_FAILURE() << c.label << " gave " << formatKeyTime(t);
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(path), std::string::npos)
                << c.label << ": " << failure.what();
        }
    }
}
