// Fuzz target: a whole merge run over a folder and its sub-folder holding the input's two to
// four files (see MergeInput.h for how an input is split), on an in-memory file system.
// Properties, besides no crash, no undefined behaviour, no leak and no runaway allocation:
// every batch commit keeps every sample (JoinAudit); files that are no SAC files, and hidden
// files, are left as they were; every file the run changed holds a whole trace, exactly
// 632 + 4 × npts bytes; no temporary file, no journal and no open handle is left; a
// completed run says "All Done.", a failed one shows its reason and logs it once after
// "Jundal". Then the same input goes through the pair-by-pair reference engine, on a store
// of its own, and the two runs must agree (see agreeWithReference).

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/JoinAudit.h"
#include "fuzz/RecognitionRule.h"
#include "log/WriteErrorLog.h"
#include "merge/JundalZ.h"
#include "merge/MemoryControls.h"
#include "merge/Numbers.h"
#include "os/Clock.h"
#include "os/Paths.h"
#include "sac/SacHeaderRecord.h"
#include "sac/StagedTrace.h"
#include "testing/ListItems.h"
#include "testing/MemoryFileSystem.h"
#include "testing/MergeInput.h"
#include "testing/PatternRegionalSettings.h"
#include "testing/ReferenceEngine.h"

namespace {

constexpr int kCurrentYear = 2026;
const char* const kTop = "/data";
const std::string kSub = std::string(kTop) + "/" + std::string(kSubFolderName);

using Store = std::map<std::string, std::vector<unsigned char>>;

bool isHidden(const std::string& path) {
    return nameOfPath(path)[0] == '.';
}

// The journal, the file it is written as before it is put in place, and staged traces:
// what the run keeps for itself in a folder, removes where an interrupted run left them, and
// the reference engine knows nothing of.
bool isRunFile(const std::string& path) {
    return nameOfPath(path).rfind(nameOfPath(journalPathIn(kTop)), 0) == 0 ||
           isStagedName(nameOfPath(path));
}

std::string lastLine(const std::string& text) {
    if (text.size() < 2) return text;
    const auto start = text.rfind("\r\n", text.size() - 3);
    return start == std::string::npos ? text : text.substr(start + 2);
}

void fillStore(MemoryFileSystem& fs, const MergeInput& input) {
    fs.addFolder("/program");
    fs.addFolder(kTop);
    fs.addFolder(kSub);
    for (const auto& file : input.files)
        fs.addFile((file.inSubFolder ? kSub : std::string(kTop)) + "/" + file.name, file.bytes);
}

// What a run leaves that the user sees or keeps.
struct Outcome {
    bool completed = false;
    std::string caption;
    std::vector<std::string> progress;  // List1
    Store folders;                      // every file under the top folder but the journals
    std::string logPath, log;
};

// A merge run on a fresh store holding the input, through `engine`.
template <class Engine>
Outcome runOn(MemoryFileSystem& fs, const MergeInput& input, Engine engine) {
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
    Outcome outcome;
    outcome.completed = engine(controls, services);
    outcome.caption = form.Label1.caption();
    outcome.progress = itemsOf(form.List1);
    FUZZ_CHECK(fs.openHandles() == 0, "%zu handles left open", fs.openHandles());
    if (outcome.completed) {
        FUZZ_CHECK(outcome.caption == "All Done.", "a completed run shows \"%s\"",
                   outcome.caption.c_str());
        FUZZ_CHECK(form.List3.count() == 0, "a completed run kept its folders");
    } else {
        FUZZ_CHECK(!outcome.caption.empty(), "a failed run shows no reason");
        FUZZ_CHECK(form.List3.count() == 2, "a failed run dropped its folders");
    }
    outcome.logPath = normalised(errorLogPath(services.log));  // as the store spells it
    for (const auto& [path, bytes] : fs.files()) {
        if (path == outcome.logPath)
            outcome.log.assign(bytes.begin(), bytes.end());
        else if (path.rfind(std::string(kTop) + "/", 0) == 0 && !isRunFile(path))
            outcome.folders[path] = bytes;
    }
    return outcome;
}

// Ends that depend on how much room or memory a run takes at once: this engine stages every
// merged trace of a folder before it commits them, the reference rewrites one pair at a
// time, so either may run out where the other does not.
bool endedForWantOfRoom(const Outcome& outcome) {
    return !outcome.completed &&
           (outcome.caption.find(describe(std::errc::no_space_on_device)) != std::string::npos ||
            outcome.caption.rfind("not enough memory", 0) == 0);
}

std::string firstDifference(const Store& ours, const Store& reference) {
    for (const auto& [path, bytes] : ours) {
        const auto other = reference.find(path);
        if (other == reference.end()) return path + " is there only after this engine's run";
        const std::vector<unsigned char>& theirs = other->second;
        if (theirs == bytes) continue;
        const auto at = std::mismatch(bytes.begin(), bytes.end(), theirs.begin(), theirs.end());
        const std::size_t offset = static_cast<std::size_t>(at.first - bytes.begin());
        std::string where = "byte " + std::to_string(offset);
        if (offset < sac::kHeaderBytes)
            where += " (header word " + std::to_string(offset / 4) + ")";
        if (offset >= sac::kHeaderBytes && offset + 4 <= std::min(bytes.size(), theirs.size())) {
            const std::size_t k = (offset - sac::kHeaderBytes) / 4;
            const std::size_t first = sac::kHeaderBytes + 4 * k;
            where = "sample " + std::to_string(k + 1) + " (" +
                    std::to_string(decodeFloat(&bytes[first])) + " against " +
                    std::to_string(decodeFloat(&theirs[first])) + ")";
        }
        return path + " holds " + std::to_string(bytes.size()) + " bytes here and " +
               std::to_string(theirs.size()) + " after the reference; they differ from " + where;
    }
    for (const auto& entry : reference)
        if (!ours.count(entry.first)) return entry.first + " is there only after the reference";
    return "";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "\n    " + line;
    return out;
}

// The planning engine must leave what the pair-by-pair reference leaves: the same files in
// the folders, byte for byte (hidden ones included, the journal aside), the same progress
// lines, the same status text and the same error log, whether the run completes or fails.
// A failure comes from the headers (the plan) in both, and the joins planned before it are
// carried out first, as the reference had carried them out one by one. Only a run that ran
// out of room or memory may end otherwise; a journal that an earlier run left, which the
// reference knows nothing of, is completed by this engine alone.
void agreeWithReference(const Outcome& ours, const Outcome& reference) {
    if (endedForWantOfRoom(ours) || endedForWantOfRoom(reference)) return;
    FUZZ_CHECK(ours.completed == reference.completed,
               "this engine %s, the reference %s: \"%s\" against \"%s\"",
               ours.completed ? "completed" : "failed",
               reference.completed ? "completed" : "failed", ours.caption.c_str(),
               reference.caption.c_str());
    FUZZ_CHECK(ours.caption == reference.caption,
               "the status reads \"%s\" here and \"%s\" after the reference", ours.caption.c_str(),
               reference.caption.c_str());
    const std::string difference = firstDifference(ours.folders, reference.folders);
    FUZZ_CHECK(difference.empty(), "the runs leave different files: %s", difference.c_str());
    FUZZ_CHECK(ours.progress == reference.progress,
               "List1 reads%s\nhere, and after the reference%s", joined(ours.progress).c_str(),
               joined(reference.progress).c_str());
    FUZZ_CHECK(ours.log == reference.log,
               "the error log reads\n%s\nhere, and\n%s\nafter the reference", ours.log.c_str(),
               reference.log.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MergeInput input = parseMergeInput(data, size);
    MemoryFileSystem fs;
    fillStore(fs, input);
    const Store before = fs.files();
    bool earlierJournal = false;
    for (const auto& entry : before)
        earlierJournal |= entry.first == normalised(journalPathIn(parentFolder(entry.first)));

    std::optional<float> fill;
    if (!input.mean) fill = readLeadingNumber(input.fill);
    JoinAudit audit(fs, fill);
    const Outcome ours = runOn(fs, input, [&](MergeControls& controls, MergeServices& services) {
        return JundalZ(controls, services, RunOptions{false, &audit});
    });

    // What completing an earlier run's journal renamed or removed is that journal's doing.
    const std::set<std::string>& touched = audit.touchedByEarlierJournal();
    const Store after = fs.files();
    for (const auto& [path, bytes] : after)
        FUZZ_CHECK(before.count(path) || touched.count(path) || path == ours.logPath,
                   "the run left %s behind", path.c_str());
    for (const auto& [path, bytes] : before) {
        if (touched.count(path)) continue;
        const auto now = after.find(path);
        if (isHidden(path)) {
            // Never listed, so never touched; only what an interrupted run left may go, before
            // the folder is listed.
            if (now == after.end())
                FUZZ_CHECK(isRunFile(path), "the hidden file %s was deleted", path.c_str());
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
            FUZZ_CHECK(audit.absorbed().count(path), "%s is gone, but no commit absorbed it",
                       path.c_str());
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
    if (!ours.completed) {
        const std::string expected = "Jundal" + ours.caption + " -> 2026.06.30 -> 23:59:59\r\n";
        FUZZ_CHECK(lastLine(ours.log) == expected, "the log ends \"%s\", not \"%s\"",
                   lastLine(ours.log).c_str(), expected.c_str());
    }

    if (earlierJournal) return 0;
    MemoryFileSystem referenceFs;
    fillStore(referenceFs, input);
    const Outcome reference = runOn(referenceFs, input, reference::referenceJundalZ);
    agreeWithReference(ours, reference);
    return 0;
}
