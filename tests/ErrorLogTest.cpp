// The append-only error log in the program folder, and the date and time patterns it uses.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "log/WriteErrorLog.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "testing/FaultyFileSystem.h"
#include "testing/PatternRegionalSettings.h"

namespace {

// A clock that gives the next of its readings each time it is read.
class SteppingClock final : public Clock {
  public:
    explicit SteppingClock(std::vector<CivilTime> readings) : readings_(std::move(readings)) {}
    CivilTime now() const override {
        const CivilTime t = readings_[next_ < readings_.size() ? next_ : readings_.size() - 1];
        ++next_;
        return t;
    }

  private:
    std::vector<CivilTime> readings_;
    mutable std::size_t next_ = 0;
};

class ErrorLogFile : public ::testing::Test {
  protected:
    ScratchFolder programFolder;
    FaultyFileSystem fs{systemFileSystem()};
    FixedClock clock{{2026, 3, 7, 9, 5, 4}};
    PatternRegionalSettings regional{"dd.MM.yyyy", "HH:mm:ss"};
    ErrorLog log{programFolder.path(), &fs, &clock, &regional};
    std::string path = programFolder / "Zerror.txt";

    void writeExisting(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    bool exists() const { return pathExists(path); }
    // Every handle opened on the log was closed again; openFailures opens were refused.
    void expectClosed(int openFailures = 0) const {
        int opens = 0, closes = 0;
        for (const Call& call : fs.calls) {
            if (call.path != path) continue;
            opens += call.op == Op::Open;
            closes += call.op == Op::Close;
        }
        EXPECT_EQ(closes, opens - openFailures);
    }
};

}  // namespace

// The first entry creates "Zerror.txt" in the program folder holding exactly one line:
// the message, " -> ", the date, " -> ", the time and CR LF.
TEST_F(ErrorLogFile, FirstEntryCreatesTheFileWithOneLine) {
    ASSERT_FALSE(exists());
    EXPECT_EQ(errorLogPath(log), path);
    WriteErrorLog(log, "JundalDisk full");
    EXPECT_EQ(readText(path), "JundalDisk full -> 07.03.2026 -> 09:05:04\r\n");
    expectClosed();
}

// Entries are appended after whatever the file holds, in the order of the calls, and an
// empty message still gives a line.
TEST_F(ErrorLogFile, EntriesAreAppended) {
    writeExisting("older entry -> 01.01.2020 -> 00:00:00\r\n");
    WriteErrorLog(log, "ztestSACorNot cannot open /d/a.sac for reading: Permission denied");
    clock.set({2026, 3, 7, 9, 5, 5});
    WriteErrorLog(log, "");
    WriteErrorLog(log, "Jundal");
    EXPECT_EQ(readText(path),
              "older entry -> 01.01.2020 -> 00:00:00\r\n"
              "ztestSACorNot cannot open /d/a.sac for reading: Permission denied"
              " -> 07.03.2026 -> 09:05:04\r\n"
              " -> 07.03.2026 -> 09:05:05\r\n"
              "Jundal -> 07.03.2026 -> 09:05:05\r\n");
}

// The date comes from a first reading of the clock and the time from a second one, so an
// entry written across midnight pairs the old date with the new time.
TEST_F(ErrorLogFile, DateThenTimeFromTwoReadings) {
    SteppingClock midnight({{2026, 12, 31, 23, 59, 59}, {2027, 1, 1, 0, 0, 0}});
    ErrorLog acrossMidnight{programFolder.path(), &fs, &midnight, &regional};
    WriteErrorLog(acrossMidnight, "x");
    EXPECT_EQ(readText(path), "x -> 31.12.2026 -> 00:00:00\r\n");
}

// The machine's own formats are used as given, and a program folder ending in "/" still
// reaches the same file.
TEST_F(ErrorLogFile, UsesTheRegionalFormatsAndAnyFolderSpelling) {
    PatternRegionalSettings us{"M/d/yyyy", "h:mm:ss AP"};
    clock.set({2026, 3, 7, 21, 5, 4});
    ErrorLog slashed{programFolder.path() + "/", &fs, &clock, &us};
    WriteErrorLog(slashed, "m");
    EXPECT_EQ(readText(path), "m -> 3/7/2026 -> 9:05:04 PM\r\n");
}

// When the log cannot be opened or written, the call returns quietly, the file keeps what it
// held (or stays absent) and every handle is closed; whoever asked is told where and why.
TEST_F(ErrorLogFile, FailuresAreSwallowedAndWriteNothing) {
    struct Case {
        const char* label;
        bool existing;
        Op op;
        Fault fault;
    };
    const Case cases[] = {
        {"open refused, no log yet", false, Op::Open, {std::errc::permission_denied}},
        {"open refused", true, Op::Open, {std::errc::permission_denied}},
        {"read-only medium", true, Op::Open, {std::errc::read_only_file_system}},
        {"write error", true, Op::Write, {std::errc::io_error}},
        {"write error, no log yet", false, Op::Write, {std::errc::io_error}},
    };
    const std::string older = "older entry -> 01.01.2020 -> 00:00:00\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove(path.c_str());
        if (c.existing) writeExisting(older);
        fs.calls.clear();
        fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (call.op == c.op) return c.fault;
            return std::nullopt;
        };
        std::vector<std::string> told;
        log.unwritten = [&](const std::string& at, const std::string& why) {
            told.push_back(at + ": " + why);
        };
        WriteErrorLog(log, "zUpdateHeadercannot write the samples to /d/a.sac: No space left");
        fs.rule = nullptr;
        EXPECT_EQ(told, std::vector<std::string>{path + ": " + describe(c.fault.error)});
        if (c.existing)
            EXPECT_EQ(readText(path), older);
        else
            EXPECT_TRUE(!exists() || readText(path).empty());
        expectClosed(c.op == Op::Open ? 1 : 0);
    }
}

// A log given a place of its own is written there, and not in the program folder.
TEST_F(ErrorLogFile, ALogOfItsOwnPlace) {
    const std::string own = programFolder / "chosen.log";
    ErrorLog chosen{programFolder.path(), &fs, &clock, &regional, own};
    EXPECT_EQ(errorLogPath(chosen), own);
    WriteErrorLog(chosen, "Jundalx");
    EXPECT_EQ(readText(own), "Jundalx -> 07.03.2026 -> 09:05:04\r\n");
    EXPECT_FALSE(exists());
}

// A write that stops half-way (full disk) leaves no half line behind, so the next entry
// still stands on a line of its own.
TEST_F(ErrorLogFile, DiskFullHalfWayLeavesNoHalfLine) {
    const std::string older = "older entry -> 01.01.2020 -> 00:00:00\r\n";
    writeExisting(older);
    fs.rule = [](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Write) return Fault{{}, true};
        return std::nullopt;
    };
    WriteErrorLog(log, "zUpdateHeadercannot write the samples to /d/a.sac: No space left");
    fs.rule = nullptr;
    EXPECT_EQ(readText(path), older);
    WriteErrorLog(log, "Jundalcannot write the samples to /d/a.sac: No space left on device");
    EXPECT_EQ(readText(path), older +
                                  "Jundalcannot write the samples to /d/a.sac: No space left on "
                                  "device -> 07.03.2026 -> 09:05:04\r\n");
    expectClosed();
}

// A program folder that is gone makes the call return having created nothing.
TEST_F(ErrorLogFile, MissingProgramFolderWritesNothing) {
    ErrorLog gone{programFolder / "removed", &systemFileSystem(), &clock, &regional};
    WriteErrorLog(gone, "Jundalsomething");
    EXPECT_FALSE(pathExists(programFolder / "removed"));
    EXPECT_EQ(fileNames(programFolder.path()), std::vector<std::string>{});
}

// A program folder that may not be written makes the call return having written nothing.
TEST_F(ErrorLogFile, ReadOnlyProgramFolderWritesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder's read-only flag does not keep Windows from creating files in it";
#endif
    if (!permissionsBindUs()) GTEST_SKIP() << "root may write into a read-only folder";
    const std::string locked = programFolder.mkdir("locked");
    setPermissionsOf(locked, 0555);
    ErrorLog readOnly{locked, &systemFileSystem(), &clock, &regional};
    WriteErrorLog(readOnly, "Jundalsomething");
    EXPECT_FALSE(pathExists(joinPath(locked, "Zerror.txt")));
}

// Date and time patterns render with and without leading zeros, in 12- and 24-hour form.
TEST(RenderPattern, RendersTheUsualPatterns) {
    struct Case {
        const char* pattern;
        CivilTime t;
        const char* text;
    };
    const CivilTime morning{2005, 3, 7, 9, 5, 4}, afternoon{2026, 12, 22, 15, 30, 59},
        midnight{2026, 1, 1, 0, 0, 0}, noon{2026, 1, 1, 12, 0, 0};
    const Case cases[] = {
        {"dd.MM.yyyy", morning, "07.03.2005"},
        {"d.M.yy", morning, "7.3.05"},
        {"yyyy-MM-dd", afternoon, "2026-12-22"},
        {"MM/dd/yyyy", morning, "03/07/2005"},
        {"HH:mm:ss", morning, "09:05:04"},
        {"H:m:s", morning, "9:5:4"},
        {"hh:mm:ss AP", afternoon, "03:30:59 PM"},
        {"h:mm AP", midnight, "12:00 AM"},
        {"h:mm AP", noon, "12:00 PM"},
        {"HH.mm", afternoon, "15.30"},
        {"yyyy.MM.dd HH:mm:ss", afternoon, "2026.12.22 15:30:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(renderPattern(c.pattern, c.t), c.text) << c.pattern;
}
