#pragma once
// The preview of a dry run, built from the plans the merge run hands its observer: for each
// work folder, the file that will hold each output trace with the files joined into it in
// order, every gap filled (and with what) or overlap cut back, the resulting npts and time
// span, and the files that stay as they are; then a summary. As text for a person, or as
// tab-separated lines, one per join and one per folder, for scripts. Each folder is written
// once its plan is complete, so a long run's preview comes folder by folder, and in as few
// writes as lets it land whole beside the output of other runs writing to the same place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "merge/MergePlan.h"

enum class PlanFormat { Text, Tsv };

// The columns of the tab-separated form, in order.
extern const char* const kPlanTsvHeading;

struct PlanReportOptions {
    bool heading = true;  // the tab-separated form's heading line
    // The longest text written in one piece. A folder's text that is longer goes out line
    // by line, each line of the text form then beginning with the folder.
    std::size_t wholeWrite = std::size_t(-1);
};

class PlanReport final : public RunObserver {
  public:
    using Write = std::function<void(const std::string&)>;
    // interruptedMergeIn tells whether an earlier run left an unfinished commit in a
    // folder, which the real run completes before it plans.
    PlanReport(PlanFormat format, Write write,
               std::function<bool(const std::string&)> interruptedMergeIn = {},
               PlanReportOptions options = {});

    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;
    void planReady(const FolderPlan& plan) override;

    // Writes the folder at hand: as planned, or, with a failure, up to where and why the run
    // would stop in it.
    void endFolder(const std::optional<std::string>& failure = std::nullopt);
    // Writes the folder at hand and the summary; with a failure, the run ends at it.
    void finish(const std::optional<std::string>& failure = std::nullopt);

    struct Totals {
        std::int64_t filesNow = 0, filesAfter = 0, samplesFilled = 0, samplesCutBack = 0;
        int folders = 0, foldersFailing = 0;
    };
    const Totals& totals() const { return totals_; }

  private:
    struct Folder {
        std::string path;
        bool discovered = false;
        int sacFiles = 0;
        bool planned = false;
        bool interrupted = false;
        std::vector<KnownFile> files;              // as the last part of its plan left them
        std::shared_ptr<const FolderNames> names;  // theirs
        std::vector<PlannedJoin> joins;
    };
    void writeFolder(const std::optional<std::string>& failure);
    void writeHeadingOnce();
    void writeWhole(const std::string& text, const std::string& folder);

    PlanFormat format_;
    Write write_;
    std::function<bool(const std::string&)> interruptedMergeIn_;
    PlanReportOptions options_;
    std::optional<Folder> folder_;
    bool headingWritten_ = false;
    Totals totals_;
};

// A time in milliseconds from 1970-01-01 00:00:00 as "yyyy-mm-dd hh:mm:ss.mmm", with the
// given separator between date and time.
std::string formatMilliseconds(std::int64_t ms, char separator = ' ');

// The shortest decimal that reads back as the same float: "2.5", "-1", "1e-07".
std::string shortestText(float value);

// Backslash, tab, carriage return and line feed escaped as \\, \t, \r and \n, so that a
// path always stays within its column.
std::string tsvField(const std::string& text);

// "1 sample", "12 samples".
std::string samples(std::int64_t count);

// What a real run did in a folder: the files and samples its joins changed, counted from
// the plans it carried out.
class FolderTally final : public RunObserver {
  public:
    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;
    void planReady(const FolderPlan& plan) override;
    const PlanReport::Totals& folder() const { return folder_; }

  private:
    PlanReport::Totals folder_;
};

// "FOLDER: merged: 14 SAC files before, 4 after; 3000 samples filled, 0 samples cut back."
std::string mergedLine(const std::string& folder, const PlanReport::Totals& counts);
// "FOLDER: failed: REASON"
std::string failedLine(const std::string& folder, const std::string& reason);
// The end of a run of several folders.
std::string runSummary(int folders, int merged, int failed, const PlanReport::Totals& counts);

// A file of a work folder that the run leaves out, and why.
struct NotTaken {
    std::string name;
    std::string why;
    bool suspect;  // a file the user may have meant to merge, not merely one of another kind
};
// The folder's files that are not taken for SAC files: every one, with why. A file that
// would be a SAC file were its numbers stored the other way round is big-endian SAC.
std::vector<NotTaken> filesNotTaken(const std::string& folder, const std::vector<KnownFile>& files,
                                    int currentYear);
// "FOLDER: 3 files not taken: a.sac (empty), ..." for the suspect ones, or for all of them;
// empty when there is nothing to say.
std::string notTakenNote(const std::string& folder, const std::vector<NotTaken>& notTaken,
                         bool all);
