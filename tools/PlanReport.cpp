#include "tools/PlanReport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "merge/FolderListing.h"
#include "merge/MergeArithmetic.h"
#include "merge/Numbers.h"
#include "os/Failure.h"
#include "sac/SegmentStartTime.h"

const char* const kPlanTsvHeading =
    "folder\toutput\toutput_npts\toutput_start\toutput_end\tinto\tabsorbed\tpass\tgap_samples\t"
    "fill\tnpts_before\tnpts_after\n";

std::string formatMilliseconds(std::int64_t ms, char separator) {
    using namespace std::chrono;
    const std::int64_t dayMs = 86'400'000;
    long long days = ms / dayMs, rest = ms % dayMs;
    if (rest < 0) {
        rest += dayMs;
        --days;
    }
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02lld:%02lld:%02lld.%03lld",
                  int(date.year()), unsigned(date.month()), unsigned(date.day()), separator,
                  rest / 3'600'000LL, rest / 60'000 % 60, rest / 1000 % 60, rest % 1000);
    return text;
}

std::string shortestText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string tsvField(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

namespace {

// A segment of an output trace and the join that appended it (none for the first).
struct Segment {
    int file;
    const PlannedJoin* join;
};

// An output trace, or a file that stays as it is (a single segment without a join).
struct Item {
    int file;
    std::vector<Segment> segments;
    std::string trace;     // station and component as the ordering sorts them
    std::string identity;  // station and component as the passes compare them
    std::optional<DateTime> startSecond;
    std::optional<std::int64_t> startMs;
};

std::optional<DateTime> startSecondOf(const KnownFile& file) {
    SacHeaderRecord header = file.header.record();
    try {
        return SegmentStartTime(header, file.path());
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The time of the last sample, as many sample intervals after the start as the trace holds
// samples after its first.
std::optional<std::int64_t> endOf(const HeaderFields& header, std::int64_t startMs) {
    const std::int32_t npts = header[sac::npts];
    if (npts < 1) return std::nullopt;
    const double span = (double(npts) - 1) * shortestDecimal(header[sac::delta]) * 1000;
    if (!std::isfinite(span) || std::fabs(span) > 1e15) return std::nullopt;
    return startMs + std::llround(span);
}

// The output traces and the files that stay, in the order of the segment ordering:
// station and component, start, path. A trace's segments come in the order their
// samples follow one another: each join appends the absorbed file's trace to the end of
// the absorbing one.
std::vector<Item> itemsOf(const std::vector<KnownFile>& files,
                          const std::vector<PlannedJoin>& joins) {
    std::map<int, std::vector<const PlannedJoin*>> joinsInto;
    for (const PlannedJoin& join : joins) joinsInto[join.into].push_back(&join);
    std::vector<Item> items;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const KnownFile& file = files[k];
        if (!file.sac || file.absorbed) continue;
        Item item{static_cast<int>(k),
                  {},
                  stationComponentKey(file.header.record()),
                  traceIdentity(file.header),
                  startSecondOf(file),
                  std::nullopt};
        if (item.startSecond)
            item.startMs = startMilliseconds(file.header.record(), *item.startSecond);
        // Depth first, each file's joins in plan order; a stack, as a chain may be long.
        std::vector<Segment> stack{{item.file, nullptr}};
        while (!stack.empty()) {
            const Segment segment = stack.back();
            stack.pop_back();
            item.segments.push_back(segment);
            if (auto found = joinsInto.find(segment.file); found != joinsInto.end())
                for (auto join = found->second.rbegin(); join != found->second.rend(); ++join)
                    stack.push_back({(*join)->absorbed, *join});
        }
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        return std::make_tuple(a.trace, a.startMs, files[a.file].path()) <
               std::make_tuple(b.trace, b.startMs, files[b.file].path());
    });
    return items;
}

std::string nameIn(const std::string& folder, const std::string& path) {
    // As the run names the folder's files, a root's with a doubled separator.
    const std::string prefix = joinPath(folder, "");
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
}

std::string samples(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

std::string fillText(const PlannedJoin& join) {
    if (join.gapSamples <= 0) return "";
    switch (join.rule) {
        case FillRule::MeanLevel:
            return "mean";
        case FillRule::EarlierMeanLevel:
            return "earlier-mean";
        case FillRule::Value:
            break;
    }
    return shortestText(join.fillValue);
}

std::string joinText(const PlannedJoin& join) {
    if (join.gapSamples == 0) return "no gap";
    if (join.gapSamples < 0)
        return "overlap of " + samples(-std::int64_t(join.gapSamples)) +
               " cut back from the trace before it";
    std::string with;
    switch (join.rule) {
        case FillRule::MeanLevel:
            with = "the mean level of the traces it joins";
            break;
        case FillRule::EarlierMeanLevel:
            with = "the level an earlier mean-level join leaves";
            break;
        case FillRule::Value:
            with = (join.meanLevel ? "the mean level " : "") + shortestText(join.fillValue);
            break;
    }
    return "gap of " + samples(join.gapSamples) + " filled with " + with;
}

std::string spanText(const KnownFile& file, const std::optional<std::int64_t>& startMs) {
    const std::int32_t npts = file.header[sac::npts];
    std::string text = samples(npts);
    if (!startMs) return text + ", no valid start time";
    const auto end = endOf(file.header, *startMs);
    text += ", " + formatMilliseconds(*startMs);
    if (end) text += " to " + formatMilliseconds(*end);
    return text;
}

}  // namespace

PlanReport::PlanReport(PlanFormat format, Write write,
                       std::function<bool(const std::string&)> interruptedMergeIn)
    : format_(format),
      write_(std::move(write)),
      interruptedMergeIn_(std::move(interruptedMergeIn)) {}

void PlanReport::writeHeadingOnce() {
    if (format_ == PlanFormat::Tsv && !headingWritten_) write_(kPlanTsvHeading);
    headingWritten_ = true;
}

void PlanReport::folderStarted(int, int, const std::string& folder) {
    writeHeadingOnce();
    if (folder_) writeFolder(std::nullopt);
    folder_ = Folder{};
    folder_->path = folder;
    folder_->interrupted = interruptedMergeIn_ && interruptedMergeIn_(folder);
}

void PlanReport::folderDiscovered(int files, std::uint64_t) {
    if (!folder_) return;
    folder_->discovered = true;
    folder_->sacFiles = files;
}

void PlanReport::planReady(const FolderPlan& plan) {
    if (!folder_ || plan.files == nullptr) return;
    folder_->planned = true;
    folder_->files = *plan.files;
    folder_->joins.insert(folder_->joins.end(), plan.joins.begin(), plan.joins.end());
}

void PlanReport::finish(const std::optional<std::string>& failure) {
    writeHeadingOnce();
    if (folder_) writeFolder(failure);
    folder_.reset();
    if (format_ == PlanFormat::Tsv) return;
    const Totals& t = totals_;
    write_(std::string(failure ? "Summary up to the failure: " : "Summary: ") +
           std::to_string(t.filesNow) + " SAC files now, " + std::to_string(t.filesAfter) +
           " after; " + samples(t.samplesFilled) + " filled, " + samples(t.samplesCutBack) +
           " cut back.\n");
}

void PlanReport::writeFolder(const std::optional<std::string>& failure) {
    const Folder& folder = *folder_;
    const std::vector<Item> items = itemsOf(folder.files, folder.joins);
    const std::int64_t after = folder.sacFiles - std::int64_t(folder.joins.size());
    totals_.filesNow += folder.sacFiles;
    totals_.filesAfter += after;
    for (const PlannedJoin& join : folder.joins)
        (join.gapSamples > 0 ? totals_.samplesFilled : totals_.samplesCutBack) +=
            std::abs(std::int64_t(join.gapSamples));

    auto name = [&](int file) { return nameIn(folder.path, folder.files[file].path()); };
    std::string out;
    if (format_ == PlanFormat::Tsv) {
        for (const Item& item : items) {
            if (item.segments.size() < 2) continue;
            const KnownFile& root = folder.files[item.file];
            const auto end = item.startMs ? endOf(root.header, *item.startMs) : std::nullopt;
            const std::string output =
                tsvField(folder.path) + "\t" + tsvField(root.path()) + "\t" +
                std::to_string(root.header[sac::npts]) + "\t" +
                (item.startMs ? formatMilliseconds(*item.startMs, 'T') : "") + "\t" +
                (end ? formatMilliseconds(*end, 'T') : "");
            for (const Segment& segment : item.segments) {
                if (!segment.join) continue;
                const PlannedJoin& join = *segment.join;
                out += output + "\t" + tsvField(folder.files[join.into].path()) + "\t" +
                       tsvField(folder.files[join.absorbed].path()) + "\t" +
                       std::to_string(join.pass) + "\t" + std::to_string(join.gapSamples) + "\t" +
                       fillText(join) + "\t" + std::to_string(join.nptsBefore) + "\t" +
                       std::to_string(join.nptsAfter) + "\n";
            }
        }
        if (!out.empty()) write_(out);
        return;
    }

    out = folder.path;
    if (!folder.discovered)
        out += ":\n";
    else if (folder.sacFiles == 0)
        out += ": no SAC files\n";
    else
        out += ": " + std::to_string(folder.sacFiles) + " SAC files now, " + std::to_string(after) +
               " after the merge\n";
    if (folder.interrupted)
        out +=
            "  An earlier run was interrupted here: the run first completes its merge, which "
            "this preview does not show.\n";
    // The previous file of each trace, to say how far apart the files that stay apart are.
    std::map<std::string, const Item*> previous;
    for (const Item& item : items) {
        const bool joined = item.segments.size() > 1;
        if (failure && !joined) continue;  // the run stops before it is done with the rest
        const KnownFile& file = folder.files[item.file];
        out += "  " + name(item.file) + (joined ? " will hold " : " stays as it is: ") +
               spanText(file, item.startMs) + (joined ? ":\n" : "\n");
        if (joined) {
            for (const Segment& segment : item.segments) {
                out += "    " + name(segment.file) + ": " +
                       samples(folder.files[segment.file].nptsAsRead);
                if (segment.join) out += ", " + joinText(*segment.join);
                out += "\n";
            }
        }
        const Item*& before = previous[item.identity];
        if (before && before->startSecond && item.startSecond) {
            const KnownFile& earlier = folder.files[before->file];
            try {
                const std::int32_t gap = gapSeconds(earlier.header.record(), *before->startSecond,
                                                    *item.startSecond, earlier.path());
                out += "    apart from " + name(before->file) + ": starts " +
                       std::to_string(std::abs(gap)) + " s " + (gap < 0 ? "before" : "after") +
                       " it ends\n";
            } catch (const Failure&) {
                // Too far apart to count in seconds: nothing to add.
            }
        }
        before = &item;
    }
    if (failure) out += "  The run stops here: " + *failure + "\n";
    write_(out);
}
