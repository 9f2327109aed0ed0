// The merge run of the kill test, in a process of its own that it can lose:
//   kill-child TREE CALL TEMPORARY
// merges the scratch tree at TREE as the kill test's undisturbed run does, and kills itself
// (as kill() of a ChildProcess would) just before its file operation number CALL (from 0).
// Its own scratch folders go into TEMPORARY, which the caller removes, since a killed
// process removes nothing. Exit status 0 when the run ended before it got there.

#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <windows.h>

#include "os/Win32Text.h"
#endif

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "os/ProgramArguments.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = programArguments(argc, argv);
    if (arguments.size() != 3) return 2;
    const std::string& tree = arguments[0];
    const int target = std::stoi(arguments[1]);
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", wideFromUtf8(arguments[2]).value_or(L"").c_str());
#else
    setenv("TMPDIR", arguments[2].c_str(), 1);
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
