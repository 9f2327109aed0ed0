#pragma once
// Shared pieces of the tests: a scratch folder that removes itself, the real SAC files of
// the shared data folder, and a merge harness with in-memory controls, a fixed clock and
// its own program folder for the error log.

#include <memory>
#include <string>
#include <vector>

#include "merge/FolderListing.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "os/Clock.h"
#include "os/Paths.h"
#include "testing/ListItems.h"
#include "testing/PatternRegionalSettings.h"
#include "tools/SegmentWriter.h"

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    // Joined as the merge run joins a folder and a name.
    std::string operator/(const std::string& name) const { return joinPath(path_, name); }
    std::string mkdir(const std::string& name) const;  // with its parents

  private:
    std::string path_;
};

// The folder of real SAC files, or empty when it is not there.
std::string realSacFolder();
// Skips the calling test with a clear message when the real SAC files are not there.
#define REQUIRE_REAL_SAC()                                                                    \
    do {                                                                                      \
        if (realSacFolder().empty())                                                          \
            GTEST_SKIP() << "the shared real SAC files (../shared/data/real-sac) are absent"; \
    } while (0)

// Paths are UTF-8, as inside the program.
bool pathExists(const std::string& path);
// One folder made or removed, also where its path is longer than std::filesystem takes on
// Windows.
void makeFolder(const std::string& path);
void removeFolder(const std::string& path);
std::vector<std::string> fileNames(const std::string& folder);  // sorted, all entries
std::vector<unsigned char> fileBytes(const std::string& path);
std::string readText(const std::string& path);
void copyFile(const std::string& from, const std::string& to);
// Copies every file and folder under from into the folder to, which exists.
void copyTree(const std::string& from, const std::string& to);

// A copy of the merge-run driver in a scratch folder of its own: the error log it writes
// beside itself lands there and goes with the folder, never into the build tree.
class ScratchDriver {
  public:
    ScratchDriver();
    const std::string& path() const { return path_; }
    std::string errorLog() const;  // "" when there is none

  private:
    ScratchFolder folder_;
    std::string path_;
};

// Mode bits as the system keeps them: all of them, or on Windows only whether the file may
// be written (0444 or 0666).
unsigned keptPermissions(unsigned mode);
unsigned permissionsOf(const std::string& path);
void setPermissionsOf(const std::string& path, unsigned mode);
// Lets others than the owner read (0044) and write (0022) the file or not, the owner keeping
// both: as mode bits 0600 with them, or on Windows as an access list that lets the owner do
// everything and Everyone what the bits say.
void setOthersAccess(const std::string& path, unsigned bits);
// The longest file name the folder's file system takes, in characters.
std::size_t longestFileName(const std::string& folder);
// Whether a read-only file refuses this process: root's (or Wine's as root) does not.
bool permissionsBindUs();

class FaultyFileSystem;

// A merge run over in-memory controls and a fault-injecting file system. The file system is
// held apart, so that a test that sets no fault does not depend on the seam's calls; one
// that does includes testing/FaultyFileSystem.h.
struct MergeHarness {
    MergeHarness();
    ~MergeHarness();
    std::unique_ptr<FaultyFileSystem> faulty;
    FaultyFileSystem& fs;  // *faulty, over the real file system
    FixedClock clock{{2026, 12, 22, 10, 30, 15}};
    PatternRegionalSettings regional{"yyyy.MM.dd", "HH:mm:ss"};
    ScratchFolder programFolder;
    MergeServices services;
    MemoryForm form;

    // Puts the folders in List3 and runs; true when the run completed.
    bool run(const std::vector<std::string>& folders);
    std::string errorLog() const;  // "" when there is none
    std::vector<std::string> log() const { return itemsOf(form.List1); }
};

// A segment of n samples counting up from first, starting `second` seconds after
// 2020-001 00:00:00.
SegmentSpec rampSegment(const std::string& station, int n, float first, long long second = 0,
                        int msec = 0, float delta = 1.0f);
