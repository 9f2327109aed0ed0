// Fuzz target: the recognition test over the input as a file.
// Properties: the answer is the plausibility rule applied to the four integers at offsets
// 280 to 292 (a file too short to hold them is no SAC file); a readable file writes nothing
// to the error log and leaves no handle open; the file itself is not changed.

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/RecognitionRule.h"
#include "os/Clock.h"
#include "os/Folder.h"
#include "sac/zTestSACorNOT.h"
#include "testing/MemoryFileSystem.h"
#include "testing/PatternRegionalSettings.h"

namespace {
constexpr int kCurrentYear = 2026;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> file(data, data + size);
    MemoryFileSystem fs;
    fs.addFolder("/data");
    fs.addFolder("/program");
    fs.addFile("/data/input.sac", file);
    FixedClock clock({kCurrentYear, 6, 30, 23, 59, 59});
    PatternRegionalSettings regional;
    const ErrorLog log{"/program", &fs, &clock, &regional};

    Folder folder;
    FUZZ_CHECK(Folder::open(fs, "/data", folder).ok(), "the folder of the input cannot be opened");
    const bool answer = zTestSACorNOT(folder, "input.sac", clock, log);
    FUZZ_CHECK(answer == looksLikeSac(file, kCurrentYear), "answered %d for a file of %zu bytes",
               answer, size);
    folder.closeQuietly();
    FUZZ_CHECK(fs.openHandles() == 0, "%zu handles left open", fs.openHandles());
    FUZZ_CHECK(!fs.contents("/program/Zerror.txt"), "a readable file was logged as a failure");
    FUZZ_CHECK(fs.contents("/data/input.sac") == file, "the recognition test changed the file");
    return 0;
}
