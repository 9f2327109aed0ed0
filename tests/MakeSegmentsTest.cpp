// The example writer make-segments: every example file lands in the folder it was given,
// however long that folder's path; --help and a wrong command line write nothing; a folder
// it cannot make is named in its error.

#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "os/Paths.h"

namespace {

// The tests run the example writer as a child process and judge it by exit status, its two output
// streams and what is then on disk. They compare whole vectors, so these lists must hold exactly
// the names fileNames returns, in its order: capitals before small letters, subfolders included.
// That is why README.txt follows the CHARLIE files and second-day comes last.
const std::vector<std::string> kTopFiles = {"ALPHA.BHZ.2024.100.060000.sac",
                                            "ALPHA.BHZ.2024.100.060100.sac",
                                            "ALPHA.BHZ.2024.100.060200.sac",
                                            "ALPHA.BHZ.2024.100.060300.sac",
                                            "ALPHA.BHZ.2024.100.060400.sac",
                                            "ALPHA.BHZ.2024.100.060500.sac",
                                            "BRAVO.BHZ.2024.100.060000.sac",
                                            "BRAVO.BHZ.2024.100.060100.sac",
                                            "BRAVO.BHZ.2024.100.060230.sac",
                                            "BRAVO.BHZ.2024.100.060330.sac",
                                            "CHARLIE.BHZ.2024.100.060000.sac",
                                            "CHARLIE.BHZ.2024.100.060100.sac",
                                            "CHARLIE.BHZ.2024.100.070200.sac",
                                            "CHARLIE.BHZ.2024.100.070300.sac",
                                            "README.txt",
                                            "second-day"};
const std::vector<std::string> kSecondDayFiles = {"DELTA.BHZ.2024.100.060000.sac",
                                                  "DELTA.BHZ.2024.100.060030.sac",
                                                  "DELTA.BHZ.2024.100.060100.sac"};

// Runs the program with the arguments after its own path. Output::Apart keeps normal output and
// errors in separate strings, which lets the tests check each stream by itself.
ProcessOutcome makeSegments(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{SACMERGE_MAKE_SEGMENTS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, Output::Apart);
}

// Folders whose paths are longer than any fixed name buffer would hold (kept under the 260
// characters that plain Windows paths allow, file names included).
TEST(MakeSegmentsTest, WritesEveryExampleIntoAFolderOfAnyPathLength) {
    ScratchFolder scratch;
    // Each length is a minimum. One added component is 25 characters plus a separator, so a
    // 179-character path grows to 205; "/examples" makes 214, and
    // "/second-day/DELTA.BHZ.2024.100.060000.sac" 255, still under 260. Raising 180 or lengthening
    // a name uses up that margin.
    for (std::size_t length : {std::size_t(10), std::size_t(120), std::size_t(180)}) {
        std::string folder = scratch.path();
        while (folder.size() < length) folder = joinPath(folder, "a-rather-long-folder-name");
        folder = joinPath(folder, "examples");
        SCOPED_TRACE(folder);
        const ProcessOutcome outcome = makeSegments({folder});
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
        EXPECT_EQ(outcome.output, "wrote example segments to " + folder + "\n");
        EXPECT_EQ(fileNames(folder), kTopFiles);
        EXPECT_EQ(fileNames(joinPath(folder, "second-day")), kSecondDayFiles);
        EXPECT_EQ(readSegment(joinPath(folder, "ALPHA.BHZ.2024.100.060500.sac")).samples.size(),
                  6000u);
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // fail the test. Where the scratch path already met the length, no such component exists
        // and nothing is removed.
        std::error_code ec;
        std::filesystem::remove_all(
            pathFromUtf8(joinPath(scratch.path(), "a-rather-long-folder-name")), ec);
    }
}

TEST(MakeSegmentsTest, HelpAndWrongCommandLinesWriteNothing) {
    ScratchFolder scratch;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* outputStart;
        const char* errorsStart;
    };
    // An empty expected start matches any text, so a row with "" puts no condition on that stream.
    for (const Case& c : std::vector<Case>{
             {{"--help"}, 0, "usage: make-segments FOLDER\n\nWrites example SAC segments", ""},
             {{"-h"}, 0, "usage: make-segments FOLDER\n", ""},
             {{}, 2, "", "usage: make-segments FOLDER\nTry make-segments --help"},
             {{"--halp"}, 2, "", "usage: make-segments FOLDER\n"},
             {{scratch / "a", scratch / "b"}, 2, "", "usage: make-segments FOLDER\n"}}) {
        // The row without arguments has no element 0 to read, hence the placeholder label.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        const ProcessOutcome outcome = makeSegments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.status);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(outcome.output.rfind(c.outputStart, 0), 0u) << outcome.output;
        EXPECT_EQ(outcome.errors.rfind(c.errorsStart, 0), 0u) << outcome.errors;
        EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>{});
        // Nor is an option taken for a folder to make in the working folder.
        for (const std::string& argument : c.arguments)
            EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(argument))) << argument;
    }
}

// A folder under a file cannot be made: the error names it, and nothing is claimed.
TEST(MakeSegmentsTest, FolderThatCannotBeMadeIsNamed) {
    ScratchFolder scratch;
    // A regular file stands where a parent folder is needed, so creation fails whatever the user's
    // permissions, even for root.
    writeSegment(scratch / "file.sac", rampSegment("STA", 10, 0, 0));
    const std::string folder = joinPath(scratch / "file.sac", "examples");
    const ProcessOutcome outcome = makeSegments({folder});
    // Status 1 marks a failure while working, as distinct from 2 for a wrong command line.
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, "");
    // The expected text stops before the system's own reason, whose wording differs between
    // platforms.
    const std::string expected =
        "make-segments: cannot create the folder " + folder + "/second-day: ";
    EXPECT_EQ(outcome.errors.rfind(expected, 0), 0u) << outcome.errors;
    EXPECT_EQ(fileNames(scratch.path()), std::vector<std::string>{"file.sac"});
}

}  // namespace
