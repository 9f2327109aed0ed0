// Runs that tests start as processes of their own, to kill them or to meet them:
//
//   test-child kill-at TREE CALL TEMPORARY
//     merges the scratch tree at TREE as the kill test's undisturbed run does, and kills
//     itself (as kill() of a ChildProcess would) just before its file operation number CALL
//     (from 0). Its own scratch folders go into TEMPORARY, which the caller removes, since a
//     killed process removes nothing. Exit status 0 when the run ended before it got there.
//
//   test-child hold-lock FOLDER READY
//     takes FOLDER's lock, then creates the file READY and waits to be killed. Exit status 1
//     when the lock cannot be taken.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#endif

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/FileSystem.h"
#include "os/Paths.h"
#include "os/ProgramArguments.h"
#include "testing/FaultyFileSystem.h"
#include "testing/HeldFolderLock.h"

namespace {

int killAt(const std::string& tree, int target, const std::string& temporary) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", wideFromUtf8(temporary).value_or(L"").c_str());
#else
    setenv("TMPDIR", temporary.c_str(), 1);
#endif
    MergeHarness h;
    h.form.TxtGapFill.setText(kScratchFill);
    h.fs.rule = [target](const Call& c) -> std::optional<Fault> {
        if (c.index == target) killThisProcess();
        return std::nullopt;
    };
    h.run(scratchTreeFolders(tree));
    return 0;
}

int holdLock(const std::string& folder, const std::string& ready) {
    try {
        HeldFolderLock held(systemFileSystem(), folder);
        std::ofstream(pathFromUtf8(ready)) << "held\n";
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } catch (...) {
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = programArguments(argc, argv);
    if (arguments.size() == 4 && arguments[0] == "kill-at")
        return killAt(arguments[1], std::stoi(arguments[2]), arguments[3]);
    if (arguments.size() == 3 && arguments[0] == "hold-lock")
        return holdLock(arguments[1], arguments[2]);
    return 2;
}
