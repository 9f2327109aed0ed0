#pragma once
// The preview of a dry run, built from the plans the merge run hands its observer: for each
// work folder, the file that will hold each output trace with the files joined into it in
// order, every gap filled (and with what) or overlap cut back, the resulting npts and time
// span, and the files that stay as they are; then a summary. As text for a person, or as
// tab-separated lines, one per join, for scripts. Each folder is written once its plan is
// complete, so a long run's preview comes folder by folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "merge/MergePlan.h"

enum class PlanFormat { Text, Tsv };

// The columns of the tab-separated form, in order.
extern const char* const kPlanTsvHeading;

class PlanReport final : public RunObserver {
  public:
    using Write = std::function<void(const std::string&)>;
    // interruptedMergeIn tells whether an earlier run left an unfinished commit in a
    // folder, which the real run completes before it plans.
    PlanReport(PlanFormat format, Write write,
               std::function<bool(const std::string&)> interruptedMergeIn = {});

    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;
    void planReady(const FolderPlan& plan) override;

    // Writes the last folder and the summary; with a failure, the text says where and why
    // the run stops.
    void finish(const std::optional<std::string>& failure = std::nullopt);

    struct Totals {
        std::int64_t filesNow = 0, filesAfter = 0, samplesFilled = 0, samplesCutBack = 0;
    };
    const Totals& totals() const { return totals_; }

  private:
    struct Folder {
        std::string path;
        bool discovered = false;
        int sacFiles = 0;
        bool planned = false;
        bool interrupted = false;
        std::vector<KnownFile> files;  // as the last part of its plan left them
        std::vector<PlannedJoin> joins;
    };
    void writeFolder(const std::optional<std::string>& failure);
    void writeHeadingOnce();

    PlanFormat format_;
    Write write_;
    std::function<bool(const std::string&)> interruptedMergeIn_;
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
