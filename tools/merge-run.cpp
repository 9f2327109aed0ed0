// The merge run without a window: does what a user gets who opens FOLDER and clicks
// "Merge". Prints each progress line as it is appended, then "status: " and the status
// line. Exit status 0 when the run completed, 1 when it failed, 2 on a usage error.

#include <cstdio>
#include <iostream>
#include <memory>

#include "log/WriteErrorLog.h"
#include "merge/FolderListing.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "os/Failure.h"
#include "os/FileSystem.h"
#include "tools/DriverOptions.h"
#ifdef SACMERGE_DESKTOP_REGIONAL_SETTINGS
#include "ui/DesktopRegionalSettings.h"
#endif

namespace {

std::unique_ptr<RegionalSettings> regionalSettings() {
#ifdef SACMERGE_DESKTOP_REGIONAL_SETTINGS
    return desktopRegionalSettings();
#else
    return std::make_unique<PatternRegionalSettings>();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseDriverOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fputs(kDriverUsage, stderr);
        return 2;
    }
    FileSystem& fs = systemFileSystem();
    const auto regional = regionalSettings();
    MergeServices services{
        fs, systemClock(), {programFolder(), &fs, &systemClock(), regional.get()}};

    MemoryForm form(fs);
    form.TxtMaxGapSize.setText(options->maxGap);
    form.TxtGapFill.setText(options->fill);
    form.ChkFillVal.setValue(options->mean ? 1 : 0);
    form.List1.onAdd = [](const std::string& line) { std::cout << line << std::endl; };

    const std::string folder = absoluteFolder(options->folder);
    form.List3.addItem(folder);
    try {
        for (const std::string& sub : listSubFolders(fs, folder))
            form.List3.addItem(folder == "/" ? "/" + sub : joinPath(folder, sub));
    } catch (const Failure& failure) {
        std::cerr << "merge-run: " << failure.what() << "\n";
        return 1;
    }

    MergeControls controls = form.controls();
    const bool completed = JundalZ(controls, services);
    std::cout << "status: " << form.Label1.caption() << std::endl;
    return completed ? 0 : 1;
}
