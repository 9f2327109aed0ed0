// The Windows build of merge-run, run through Wine, against this system's build on the same
// folders: a broad set of generated ones (the scratch tree, every merge-run seed of the fuzz
// targets, the real SAC files), under names in other scripts and under a path longer than
// Windows' classic limit. Both must end the same way, print the same lines (each with its
// own spelling of the paths), log the same failures and leave the same files, byte for byte.
//
// Built where the build is given SACMERGE_WINDOWS_MERGE_RUN; scripts/test-windows.sh does
// that, with a Wine prefix of its own. Wine shows this system's "/" as drive Z:.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/Paths.h"
#include "testing/MergeInput.h"

namespace {

namespace stdfs = std::filesystem;

struct Case {
    std::string name;
    std::vector<std::string> options;  // before the folder
    std::function<void(const std::string& folder)> write;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// How Wine names a path of this system.
std::string windowsSpelling(const std::string& path) {
    return "Z:" + replaceAll(path, "/", "\\");
}

// The log's lines without their dates and times, which the two builds write in their own
// regional formats.
std::string logMessages(const std::string& path) {
    std::string messages;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        messages += line.substr(0, line.find(" -> ")) + "\n";
    return messages;
}

struct Program {
    std::string folder;  // holds the program and so its error log
    std::vector<std::string> command;
    std::string logPath() const { return joinPath(folder, "Zerror.txt"); }
};

struct Outcome {
    int status;
    std::string output, log;
    std::map<std::string, std::vector<unsigned char>> files;
};

// Runs the program over a fresh copy of the case at root; paths in what it prints and logs
// are given as "<root>/...", whichever way the program spells them.
Outcome run(const Program& program, const Case& c, const std::string& root, bool windows) {
    stdfs::create_directories(root);
    c.write(root);
    std::remove(program.logPath().c_str());
    std::vector<std::string> command = program.command;
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.push_back("--");
    command.push_back(root);
    ProcessOutcome ran = runProcess(command);
    const std::string spelling = windows ? windowsSpelling(root) : root;
    const auto normalised = [&](std::string text) {
        text = replaceAll(replaceAll(text, "\r\n", "\n"), spelling, "<root>");
        return windows ? replaceAll(text, "\\", "/") : text;
    };
    Outcome outcome{ran.exitStatus, normalised(ran.output),
                    normalised(logMessages(program.logPath())), snapshotTree(root)};
    std::remove(program.logPath().c_str());
    return outcome;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(pathFromUtf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A seed of the merge-run fuzz target as a folder, its sub-folder and the window's settings.
Case seedCase(const std::string& name, const std::vector<unsigned char>& bytes) {
    const MergeInput input = parseMergeInput(bytes.data(), bytes.size());
    Case c{"seed " + name, {"--max-gap", input.maxGap, "--fill", input.fill}, nullptr};
    if (input.mean) c.options.push_back("--mean");
    c.write = [input](const std::string& folder) {
        const std::string sub = joinPath(folder, std::string(kSubFolderName));
        stdfs::create_directories(sub);
        for (const MergeInput::Piece& piece : input.files)
            writeFile(joinPath(piece.inSubFolder ? sub : folder, piece.name), piece.bytes);
    };
    return c;
}

std::vector<Case> cases(const std::string& seeds) {
    std::vector<Case> all;
    all.push_back({"scratch tree", {"--fill", kScratchFill}, writeScratchTree});
    all.push_back({"scratch tree, mean fill", {"--mean", "--max-gap", "30"}, writeScratchTree});
    all.push_back({"names in other scripts", {"--fill", "7"}, [](const std::string& folder) {
                       const std::string top = joinPath(folder, "Станция Ω");
                       writeScratchTree(top);
                       const std::string sub = joinPath(top, "観測 点");
                       stdfs::create_directories(pathFromUtf8(sub));
                       writeSegment(joinPath(sub, "сегмент-1.sac"), rampSegment("ЖЖ", 10, 0, 0));
                       writeSegment(joinPath(sub, "сегмент-2.sac"), rampSegment("ЖЖ", 10, 10, 30));
                       writeSegment(joinPath(sub, "ümlaut-3.sac"), rampSegment("ЖЖ", 10, 20, 60));
                   }});
    all.push_back(
        {"path past 260 characters", {"--fill", kScratchFill}, [](const std::string& folder) {
             std::string deep = folder;
             for (int level = 0; level < 7; ++level)
                 deep = joinPath(deep, "level-" + std::to_string(level) + std::string(30, 'p'));
             writeScratchTree(deep);
         }});
    if (!realSacFolder().empty())
        all.push_back({"real SAC files", {}, [](const std::string& folder) {
                           for (const auto& entry : stdfs::directory_iterator(realSacFolder()))
                               copyFile(entry.path().string(),
                                        joinPath(folder, entry.path().filename().string()));
                       }});
    std::vector<stdfs::path> seedFiles;
    for (const auto& entry : stdfs::directory_iterator(seeds)) seedFiles.push_back(entry.path());
    std::sort(seedFiles.begin(), seedFiles.end());
    for (const stdfs::path& seed : seedFiles)
        all.push_back(seedCase(seed.filename().string(), fileBytes(seed.string())));
    return all;
}

TEST(WindowsAgreement, SameResultsOnTheSameFolders) {
    ScratchFolder scratch;
    // Copies of both programs, so that each writes its error log into the scratch folder.
    Program native{scratch.mkdir("native-program"), {}};
    Program windows{scratch.mkdir("windows-program"), {}};
    native.command = {native.folder + "/merge-run"};
    windows.command = {SACMERGE_WINE, windows.folder + "/merge-run.exe"};
    copyFile(SACMERGE_MERGE_RUN, native.command[0]);
    setPermissionsOf(native.command[0], 0755);
    copyFile(SACMERGE_WINDOWS_MERGE_RUN, windows.command[1]);

    const std::string seeds = scratch / "seeds";
    ASSERT_EQ(runProcess({SACMERGE_MAKE_SEEDS, seeds}).exitStatus, 0);
    int compared = 0;
    for (const Case& c : cases(seeds + "/merge-run")) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case-" + std::to_string(compared++);
        const Outcome mine = run(native, c, scratch / ("native-" + folder), false);
        const Outcome theirs = run(windows, c, scratch / ("windows-" + folder), true);
        EXPECT_EQ(theirs.status, mine.status);
        EXPECT_EQ(theirs.output, mine.output);
        EXPECT_EQ(theirs.log, mine.log);
        EXPECT_TRUE(theirs.files == mine.files) << "the files left differ";
        EXPECT_GT(mine.files.size(), 0u);
    }
    std::cout << "folders compared: " << compared << std::endl;
}

}  // namespace
