// Fuzz target: a whole merge run over a folder and its sub-folder holding the input's two to
// four files (see MergeInput.h for how an input is split), on an in-memory file system.
// Properties, besides no crash, no undefined behaviour, no leak and no runaway allocation:
// every appended segment's samples were in its base before its file went (JoinAudit);
// files that are no SAC files are left as they were; every file the run changed holds a
// whole trace, exactly 632 + 4 × npts bytes; no temporary file and no open handle is left;
// a completed run says "All Done.", a failed one shows its reason and logs it once after
// "Jundal".

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/JoinAudit.h"
#include "fuzz/MemoryFileSystem.h"
#include "fuzz/MergeInput.h"
#include "fuzz/RecognitionRule.h"
#include "os/Clock.h"
#include "log/RegionalSettings.h"
#include "log/WriteErrorLog.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "merge/Numbers.h"
#include "sac/SacHeaderRecord.h"
#include "sac/zUpdateHeader.h"

namespace {

constexpr int kCurrentYear = 2026;
const char* const kTop = "/data";
const std::string kSub = std::string(kTop) + "/" + std::string(kSubFolderName);

bool isHidden(const std::string& path) {
    return path[path.find_last_of('/') + 1] == '.';
}

bool isTemporaryNameOfAnother(const std::string& path,
                              const std::map<std::string, std::vector<unsigned char>>& files) {
    for (const auto& entry : files)
        if (entry.first != path && rewriteTemporaryPath(entry.first) == path) return true;
    return false;
}

std::string lastLine(const std::string& text) {
    if (text.size() < 2) return text;
    const auto start = text.rfind("\r\n", text.size() - 3);
    return start == std::string::npos ? text : text.substr(start + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MergeInput input = parseMergeInput(data, size);
    MemoryFileSystem fs;
    fs.addFolder("/program");
    fs.addFolder(kTop);
    fs.addFolder(kSub);
    for (const auto& file : input.files)
        fs.addFile((file.inSubFolder ? kSub : std::string(kTop)) + "/" + file.name, file.bytes);
    const auto before = fs.files();

    std::optional<float> fill;
    if (!input.mean) fill = readLeadingNumber(input.fill);
    JoinAudit audit(fs, fill);

    FixedClock clock({kCurrentYear, 6, 30, 23, 59, 59});
    PatternRegionalSettings regional("yyyy.MM.dd", "HH:mm:ss");
    MergeServices services{fs, clock, {"/program", &fs, &clock, &regional}};
    MemoryForm form(fs);
    form.TxtMaxGapSize.setText(input.maxGap);
    form.TxtGapFill.setText(input.fill);
    form.ChkFillVal.setValue(input.mean ? 1 : 0);
    form.List3.addItem(kTop);
    form.List3.addItem(kSub);
    MergeControls controls = form.controls();
    const bool completed = JundalZ(controls, services);

    FUZZ_CHECK(fs.openHandles() == 0, "%zu handles left open", fs.openHandles());
    const std::string logPath = errorLogPath(services.log);
    const auto after = fs.files();
    int deleted = 0;
    for (const auto& [path, bytes] : after)
        FUZZ_CHECK(before.count(path) || path == logPath, "the run left %s behind", path.c_str());
    for (const auto& [path, bytes] : before) {
        const auto now = after.find(path);
        if (isHidden(path)) {
            // Never listed, so never touched; only a leftover temporary file of a file that
            // was rewritten or appended may go, taken over by the new temporary file or
            // cleared with its segment.
            if (now == after.end())
                FUZZ_CHECK(isTemporaryNameOfAnother(path, before), "the hidden file %s was deleted",
                           path.c_str());
            else
                FUZZ_CHECK(now->second == bytes, "the hidden file %s was changed", path.c_str());
            continue;
        }
        if (!looksLikeSac(bytes, kCurrentYear)) {
            FUZZ_CHECK(now != after.end() && now->second == bytes,
                       "%s is no SAC file, yet the run changed it", path.c_str());
            continue;
        }
        if (now == after.end()) {
            ++deleted;
            continue;
        }
        if (now->second == bytes) continue;
        FUZZ_CHECK(now->second.size() >= sac::kHeaderBytes, "the rewritten %s holds %zu bytes",
                   path.c_str(), now->second.size());
        const std::int64_t npts = decodeInt32(&now->second[sac::offsetOf(sac::npts)]);
        FUZZ_CHECK(npts >= 1 && now->second.size() == sac::kHeaderBytes + 4 * std::uint64_t(npts),
                   "the rewritten %s holds %zu bytes for npts %lld", path.c_str(),
                   now->second.size(), static_cast<long long>(npts));
    }
    FUZZ_CHECK(deleted == audit.joins(), "%d files went, %d of them appended", deleted,
               audit.joins());

    const std::string caption = form.Label1.caption();
    const auto log = fs.contents(logPath);
    const std::string logText = log ? std::string(log->begin(), log->end()) : "";
    if (completed) {
        FUZZ_CHECK(caption == "All Done.", "a completed run shows \"%s\"", caption.c_str());
        FUZZ_CHECK(form.List3.count() == 0, "a completed run kept its folders");
    } else {
        FUZZ_CHECK(!caption.empty(), "a failed run shows no reason");
        FUZZ_CHECK(form.List3.count() == 2, "a failed run dropped its folders");
        const std::string expected = "Jundal" + caption + " -> 2026.06.30 -> 23:59:59\r\n";
        FUZZ_CHECK(lastLine(logText) == expected, "the log ends \"%s\", not \"%s\"",
                   lastLine(logText).c_str(), expected.c_str());
    }
    return 0;
}
