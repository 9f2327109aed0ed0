// Where the window's error log goes: beside a program run from its build or unpacked folder,
// and to the user's data folder for an installed window, where Zerror.txt then lands.

#include <gtest/gtest.h>

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "log/WriteErrorLog.h"
#include "os/Clock.h"
#include "os/FileSystem.h"
#include "ui/ErrorLogFolder.h"

namespace {

// Gives XDG_DATA_HOME a value for the test's span.
class DataHome {
  public:
    explicit DataHome(const std::string& folder)
        : had_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), old_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder));
    }
    ~DataHome() {
        if (had_)
            qputenv("XDG_DATA_HOME", old_);
        else
            qunsetenv("XDG_DATA_HOME");
    }

  private:
    bool had_;
    QByteArray old_;
};

void touch(const std::string& path) {
    std::ofstream(path) << "[Desktop Entry]\n";
}

TEST(ErrorLogFolder, InstalledWindowLogsToTheUsersDataFolder) {
    ScratchFolder scratch;
    const std::string bin = scratch.mkdir("prefix/bin");
    scratch.mkdir("prefix/share/applications");
    touch(scratch / "prefix/share/applications/sacmerge.desktop");
    const DataHome home(scratch / "data");

    const std::string folder = errorLogFolder(bin);
    EXPECT_EQ(folder, scratch / "data/sacmerge");

    const PatternRegionalSettings regional;
    WriteErrorLog({folder, &systemFileSystem(), &systemClock(), &regional}, "a failure");
    std::ifstream log(scratch / "data/sacmerge/Zerror.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(text.rfind("a failure -> ", 0), 0u) << text;
    EXPECT_FALSE(std::filesystem::exists(bin + "/Zerror.txt"));
}

// Without the menu entry beside it, or outside a bin folder, a window is not installed.
TEST(ErrorLogFolder, OtherWindowsLogBesideTheProgram) {
    ScratchFolder scratch;
    const DataHome home(scratch / "data");
    const std::string bare = scratch.mkdir("unpacked/bin");
    scratch.mkdir("build/app/share/applications");
    const std::string app = scratch.mkdir("build/app");
    touch(scratch / "build/app/share/applications/sacmerge.desktop");
    scratch.mkdir("build/share/applications");
    touch(scratch / "build/share/applications/sacmerge.desktop");

    EXPECT_EQ(errorLogFolder(bare), bare);
    EXPECT_EQ(errorLogFolder(app), app);
    EXPECT_FALSE(std::filesystem::exists(scratch / "data/sacmerge"));
}

}  // namespace
