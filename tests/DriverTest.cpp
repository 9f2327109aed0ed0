// The headless driver: it merges what a user would get from the window for FOLDER and its
// direct sub-folders, prints the progress lines and the status, and tells by its exit
// status how the run ended.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "TestSupport.h"

namespace {

struct Result {
    int status;
    std::string output;
};

Result runDriver(const std::string& arguments, const std::string& driver = SACMERGE_MERGE_RUN) {
    std::string command = driver + " " + arguments + " 2>&1";
    Result result{-1, ""};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// The folder and its direct sub-folders are merged, deeper folders are not, and the output
// is the progress log followed by the status line.
TEST(DriverTest, MergesFolderAndDirectSubFolders) {
    ScratchFolder dir;
    std::string sub = dir.mkdir("sub"), deep = dir.mkdir("sub/deep");
    for (const std::string& folder : {dir.path(), sub, deep}) {
        writeSegment(folder + "/a.sac", rampSegment("DRV", 10, 0, 0));
        writeSegment(folder + "/b.sac", rampSegment("DRV", 10, 10, 40));
    }
    Result r = runDriver("--max-gap 60 --fill 2.5 '" + dir.path() + "/sub/..'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Processing: " + dir.path() + "\nDONE...\nProcessing: " + sub +
                            "\nDONE...\nstatus: All Done.\n");
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "sub"}));
    EXPECT_EQ(fileNames(sub), (std::vector<std::string>{"a.sac", "deep"}));
    EXPECT_EQ(fileNames(deep), (std::vector<std::string>{"a.sac", "b.sac"}));
    auto merged = readSegment(dir / "a.sac").samples;
    ASSERT_EQ(merged.size(), 50u);
    EXPECT_EQ(merged[10], 2.5f);
}

// With the default maximum of 1800 s the 30 s gap is filled; with --mean the fill is the
// mean level of the pair.
TEST(DriverTest, MeanOptionFillsWithTheMeanLevel) {
    ScratchFolder dir;
    writeSegment(dir / "a.sac", rampSegment("DRV", 3, 1, 0));   // depmen 2
    writeSegment(dir / "b.sac", rampSegment("DRV", 3, 5, 33));  // depmen 6
    Result r = runDriver("--mean " + dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    auto merged = readSegment(dir / "a.sac").samples;
    ASSERT_EQ(merged.size(), 36u);
    EXPECT_EQ(merged[3], 4.0f);
}

// A run that fails exits 1 with the description as its status and logs it beside the
// driver; a bad command line exits 2 with the usage.
TEST(DriverTest, ExitStatusTellsHowTheRunEnded) {
    ScratchFolder dir;
    auto spec = rampSegment("BAD", 5, 0, 0);
    spec.second = 60;
    writeSegment(dir / "bad.sac", spec);
    ScratchDriver driver;
    Result failed = runDriver(dir.path(), driver.path());
    const std::string description = "cannot take the start time of " + dir / "bad.sac";
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("\nstatus: " + description), std::string::npos) << failed.output;
    EXPECT_EQ(driver.errorLog().rfind("Jundal" + description, 0), 0u) << driver.errorLog();

    for (const char* args : {"", "--max-gap", "--bogus x", "a b"}) {
        Result usage = runDriver(args);
        EXPECT_EQ(usage.status, 2) << args;
        EXPECT_NE(usage.output.find("usage: merge-run"), std::string::npos) << args;
    }
}

}  // namespace
