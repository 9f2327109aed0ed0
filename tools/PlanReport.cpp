/*
 * Gathers the events of a dry run folder by folder and prints them as text or tsv, and also words
 * the result lines of a real run and its files not taken. folderStarted opens a folder,
 * folderDiscovered and planReady fill it, and the next folderStarted, endFolder or finish has it
 * written. writeFolder adds to the totals, turns files and joins into sorted items, has tsvOf or
 * textOf word them, and passes the text to writeWhole. FolderTally counts files and samples by the
 * same rules but prints nothing.
 */
#include "tools/PlanReport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "merge/FolderListing.h"
#include "merge/MergeArithmetic.h"
#include "merge/MergingPass.h"
#include "merge/Numbers.h"
#include "merge/OutputTraces.h"
#include "os/Failure.h"
#include "os/Paths.h"
#include "sac/SegmentStartTime.h"
#include "sac/zTestSACorNOT.h"

// Thirteen columns. tsvOf writes its rows by hand, so a column added here has to be added to the
// join rows and to the count of tabs in the folder's own row.
const char* const kPlanTsvHeading =
    "folder\toutput\toutput_npts\toutput_start\toutput_end\tinto\tabsorbed\tpass\tgap_samples\t"
    "fill\tnpts_before\tnpts_after\tstatus\n";

// Takes milliseconds since the start of 1970 and writes them as date and time, with the separator
// between the two: a blank for people, "T" for tsv.
std::string formatMilliseconds(std::int64_t ms, char separator) {
    using namespace std::chrono;
    const std::int64_t dayMs = 86'400'000;
    long long days = ms / dayMs, rest = ms % dayMs;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1 the rest
    // becomes 86399999 and the day -1, which gives 1969-12-31 23:59:59.999.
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
    // Without a precision, to_chars writes the fewest digits that read back as the same float,
    // whatever the locale: 0.1f gives "0.1". The 32 characters are ample for that.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Keeps a field within its column and line. The backslash is doubled too, so that a name holding a
// backslash and a "t" can be told from one holding a tab.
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

std::string samples(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

namespace {

// An output trace, or a file that stays as it is (a single segment without a join).
struct Item {
    // Index into the folder's files: the file whose header stands for the whole item, and for a
    // joined trace the one that will hold it.
    int file;
    // A file that stays has one segment with a null join, so more than one segment is the mark of
    // a joined trace.
    std::vector<TraceSegment> segments;
    std::string trace;    // station and component as the ordering sorts them
    std::string station;  // station and component, all 16 bytes as stored
    std::optional<DateTime> startSecond;
    // Stays empty when startSecond is empty; such items are shown without a time span.
    std::optional<std::int64_t> startMs;
};

std::optional<DateTime> startSecondOf(const KnownFile& file) {
    // A copy, so the reading of the time cannot touch the header kept for the preview.
    SacHeaderRecord header = file.header.record();
    try {
        return SegmentStartTime(header, file.path());
    } catch (const Failure&) {
        // A header without a valid time must not end the preview: the file is still listed, with
        // "no valid start time".
        return std::nullopt;
    }
}

// The time of the last sample, as many sample intervals after the start as the trace holds
// samples after its first.
std::optional<std::int64_t> endOf(const HeaderFields& header, std::int64_t startMs) {
    const std::int32_t npts = header[sac::npts];
    // Without a sample there is no last one to give a time for.
    if (npts < 1) return std::nullopt;
    // With 101 samples at an interval of 0.01 s the span is 100 intervals, so the end is 1000 ms
    // after the start.
    const double span = (double(npts) - 1) * shortestDecimal(header[sac::delta]) * 1000;
    // An interval that is not finite, or a huge one, gives no end. The limit also keeps the
    // rounded span, and its sum with the start, within 64 bits.
    if (!std::isfinite(span) || std::fabs(span) > 1e15) return std::nullopt;
    return startMs + std::llround(span);
}

// The output traces and the files that stay, in the order of the segment ordering:
// station and component, start, path. A trace's segments come in the order their
// samples follow one another.
std::vector<Item> itemsOf(const std::vector<KnownFile>& files,
                          const std::vector<PlannedJoin>& joins) {
    const OutputTraces view(joins, files.size());
    std::vector<Item> items;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const KnownFile& file = files[k];
        // An absorbed file shows up as a segment of the trace that takes it in, so it gets no item
        // of its own.
        if (!file.sac || file.absorbed) continue;
        Item item{static_cast<int>(k),
                  {},
                  stationComponentKey(file.header.record()),
                  file.header.text(sac::kstnm) + file.header.text(sac::kcmpnm),
                  startSecondOf(file),
                  std::nullopt};
        if (item.startSecond)
            item.startMs = startMilliseconds(file.header.record(), *item.startSecond);
        // rootedAt gives null for a file that no planned join builds on; it then gets the single
        // segment that marks it as staying.
        if (const OutputTrace* trace = view.rootedAt(item.file))
            item.segments = segmentsInOrder(*trace);
        else
            item.segments = {{item.file, nullptr}};
        items.push_back(std::move(item));
    }
    // An empty start sorts before all times, so files without a valid start come first within
    // their station and component. The path settles equal starts, which keeps the output the same
    // from run to run.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        return std::make_tuple(a.trace, a.startMs, files[a.file].path()) <
               std::make_tuple(b.trace, b.startMs, files[b.file].path());
    });
    return items;
}

std::string nameIn(const std::string& folder, const std::string& path) {
    // As the run names the folder's files, a root's with a doubled separator.
    const std::string prefix = joinPath(folder, "");
    // A path that does not begin with the folder is returned whole.
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
}

std::string fillText(const PlannedJoin& join) {
    // Only a gap has a fill: adjoining and overlapping segments leave the tsv column empty.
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
    // The sign of gapSamples carries the case: above 0 that many samples are filled in, at 0 the
    // segments adjoin, and below 0 they overlap. For -3 the text is "overlap of 3 samples cut back
    // from the trace before it".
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
            // A value rule can still come from a mean level; the value is then known and is shown
            // with those words before it.
            with = (join.meanLevel ? "the mean level " : "") + shortestText(join.fillValue);
            break;
    }
    return "gap of " + samples(join.gapSamples) + " filled with " + with;
}

std::string spanText(const KnownFile& file, const std::optional<std::int64_t>& startMs) {
    // The header's npts is the length with the planned joins counted in; the length a file had
    // when it was read is nptsAsRead, which textOf shows for the segments.
    const std::int32_t npts = file.header[sac::npts];
    std::string text = samples(npts);
    if (!startMs) return text + ", no valid start time";
    const auto end = endOf(file.header, *startMs);
    text += ", " + formatMilliseconds(*startMs);
    if (end) text += " to " + formatMilliseconds(*end);
    return text;
}

// A code as the preview names it: without its trailing blanks and NUL characters, "blank"
// or "undefined" for those, and other bytes that do not print as \xNN. Two codes that
// differ only there are shown whole, in quotes, with NUL characters as \0.
std::string codeText(const std::string& code, const std::string& other) {
    const auto printable = [](unsigned char ch) { return ch >= 0x20 && ch < 0x7f; };
    const auto shown = [&](const std::string& text) {
        std::string out;
        for (unsigned char ch : text) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(ch));
            out += printable(ch) ? std::string(1, char(ch)) : std::string(escaped);
        }
        return out;
    };
    const auto trimmed = [&](const std::string& text) {
        // The length 2 is needed: without it the NUL would end the literal and only blanks would
        // be trimmed.
        const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
        const std::string kept = end == std::string::npos ? "" : text.substr(0, end + 1);
        if (kept.empty()) return std::string("blank");
        if (kept == "-12345") return std::string("undefined");
        return shown(kept);
    };
    // Codes that trim to different texts are shown trimmed. "AB" followed by a blank and "AB"
    // followed by a NUL both trim to "AB", which would read "AB, not AB", so those go on to the
    // quoted form with all their bytes.
    if (trimmed(code) != trimmed(other)) return trimmed(code);
    std::string whole;
    for (unsigned char ch : code)
        whole += ch == 0 ? std::string("\\0") : shown(std::string(1, char(ch)));
    return "\"" + whole + "\"";
}

std::string secondsText(float value) {
    // Minus zero is written as 0, and NaN gets no unit.
    return std::isnan(value) ? "NaN" : shortestText(value == 0 ? 0.0f : value) + " s";
}

// Why a file stays apart from the one before it of the same station and component, when
// the two are of different traces.
std::string otherTraceText(const SacHeaderRecord& file, const SacHeaderRecord& before) {
    const auto code = [&](const char* what, sac::Text field) {
        // codeText is called both ways round, so the two codes come out in the same form: both
        // trimmed or both whole.
        return std::string("another ") + what + " (" +
               codeText(file.text(field), before.text(field)) + ", not " +
               codeText(before.text(field), file.text(field)) + ")";
    };
    const auto seconds = [](const char* what, float value, float beforeValue) {
        return std::string("another ") + what + " (" + secondsText(value) + ", not " +
               secondsText(beforeValue) + ")";
    };
    // Stays empty when the two files do not differ in a trace field; textOf takes that as the sign
    // to look for another reason.
    std::string text;
    for (TraceField field : traceFieldsApart(file, before)) {
        if (!text.empty()) text += ", ";
        switch (field) {
            case TraceField::Network:
                text += code("network code", sac::knetwk);
                break;
            case TraceField::Location:
                text += code("location code", sac::khole);
                break;
            case TraceField::SamplingInterval:
                text += seconds("sampling interval", file[sac::delta], before[sac::delta]);
                break;
            case TraceField::OffsetB:
                text += seconds("offset b", countedOffsetB(file), countedOffsetB(before));
                break;
        }
    }
    return text;
}

// A work folder as the preview shows it.
struct FolderShown {
    // References and not copies: the Folder behind them has to live as long as this view is in
    // use.
    const std::string& path;
    bool discovered;
    int sacFiles;
    bool interrupted;
    const std::vector<KnownFile>& files;
    const std::vector<PlannedJoin>& joins;
};

// One line per join, then the folder's own line.
std::string tsvOf(const FolderShown& folder, const std::vector<Item>& items,
                  const std::optional<std::string>& failure) {
    std::string out;
    for (const Item& item : items) {
        // A file that stays gets no row here; it counts only in the text form.
        if (item.segments.size() < 2) continue;
        const KnownFile& root = folder.files[item.file];
        const auto end = item.startMs ? endOf(root.header, *item.startMs) : std::nullopt;
        // The first five columns describe the output trace and are repeated in the row of each of
        // its joins, so a row can be read without its neighbours.
        const std::string output = tsvField(folder.path) + "\t" + tsvField(root.path()) + "\t" +
                                   std::to_string(root.header[sac::npts]) + "\t" +
                                   (item.startMs ? formatMilliseconds(*item.startMs, 'T') : "") +
                                   "\t" + (end ? formatMilliseconds(*end, 'T') : "");
        for (const TraceSegment& segment : item.segments) {
            // A segment that carries no join has nothing to put in a row.
            if (!segment.join) continue;
            const PlannedJoin& join = *segment.join;
            out += output + "\t" + tsvField(folder.files[join.into].path()) + "\t" +
                   tsvField(folder.files[join.absorbed].path()) + "\t" + std::to_string(join.pass) +
                   "\t" + std::to_string(join.gapSamples) + "\t" + fillText(join) + "\t" +
                   std::to_string(join.nptsBefore) + "\t" + std::to_string(join.nptsAfter) +
                   "\tjoin\n";
        }
    }
    // The folder's own line: what the joins above cannot say.
    std::string status = folder.interrupted ? "interrupted" : "";
    // Both may hold at once, giving "interrupted; fails: " and the reason.
    if (failure) status += (status.empty() ? "" : "; ") + ("fails: " + tsvField(*failure));
    // Twelve tabs put the status into the thirteenth column and leave the eleven between it and
    // the folder empty.
    out += tsvField(folder.path) + std::string(12, '\t') + (status.empty() ? "ok" : status) + "\n";
    return out;
}

// The text for a person: every name in it shown with its control characters escaped.
std::string textOf(const FolderShown& folder, const std::vector<Item>& items,
                   const std::optional<std::string>& failure) {
    auto name = [&](int file) { return shownName(nameIn(folder.path, folder.files[file].path())); };
    // A join takes away one file: 5 files with 2 joins leave 3.
    const std::int64_t after = folder.sacFiles - std::int64_t(folder.joins.size());
    std::string out = shownName(folder.path);
    if (!folder.discovered)
        out += ":\n";
    else if (folder.sacFiles == 0)
        out += ": no SAC files\n";
    else if (failure)
        // How many files stay is known only of a run that gets to the end of the folder.
        out += ": " + std::to_string(folder.sacFiles) + " SAC files now; the run stops in it\n";
    else
        out += ": " + std::to_string(folder.sacFiles) + " SAC files now, " + std::to_string(after) +
               " after the merge\n";
    if (folder.interrupted)
        out +=
            "  An earlier run was interrupted here: the run first completes its merge, which "
            "this preview does not show.\n";
    // The previous file of each station and component, to say why the files that stay
    // apart do: another trace, or how far apart they are.
    std::map<std::string, const Item*> previous;
    for (const Item& item : items) {
        const bool joined = item.segments.size() > 1;
        // Skipped before the map is touched, so a file left out here is not used as the neighbour
        // of a later one.
        if (failure && !joined) continue;  // the run stops before it is done with the rest
        const KnownFile& file = folder.files[item.file];
        out += "  " + name(item.file) + (joined ? " will hold " : " stays as it is: ") +
               spanText(file, item.startMs) + (joined ? ":\n" : "\n");
        if (joined) {
            for (const TraceSegment& segment : item.segments) {
                out += "    " + name(segment.file) + ": " +
                       samples(folder.files[segment.file].nptsAsRead);
                if (segment.join) out += ", " + joinText(*segment.join);
                out += "\n";
            }
        }
        // A reference to the map's own slot: null at the first file of a station, and set to this
        // item at the end of the loop. The items are not changed meanwhile, so the pointers stay
        // valid.
        const Item*& before = previous[item.station];
        std::string apart = before ? otherTraceText(file.header.record(),
                                                    folder.files[before->file].header.record())
                                   : "";
        // Reasons are tried in order: another trace first, then owners, and only when neither
        // holds the distance in time. The order matters, as a distance would mislead where the
        // files could not be joined anyway.
        if (before && apart.empty()) {
            const std::string owners =
                ownersKeepApart(folder.files[before->file].status, file.status);
            if (!owners.empty()) apart = owners + ", and a merge moves no data between owners";
        }
        if (!apart.empty()) {
            out += "    apart from " + name(before->file) + ": " + apart + "\n";
        } else if (before && before->startSecond && item.startSecond) {
            const KnownFile& earlier = folder.files[before->file];
            try {
                const std::int32_t gap = gapSeconds(earlier.header.record(), *before->startSecond,
                                                    *item.startSecond, earlier.path());
                // The sign chooses the word and the number is shown without it: -5 gives "starts 5
                // s before it ends", 90 gives "starts 90 s after it ends".
                out += "    apart from " + name(before->file) + ": starts " +
                       std::to_string(std::abs(gap)) + " s " + (gap < 0 ? "before" : "after") +
                       " it ends\n";
            } catch (const Failure&) {
                // Too far apart to count in seconds: nothing to add.
            }
        }
        before = &item;
    }
    // Goes over the files themselves and not the items, since itemsOf leaves out files that are
    // not taken as SAC.
    for (std::size_t k = 0; k < folder.files.size(); ++k)
        if (folder.files[k].link && !failure)
            out += "  " + name(static_cast<int>(k)) + ": a symbolic link: left as it is\n";
    if (failure) out += "  The run stops here: " + shownName(*failure) + "\n";
    return out;
}

}  // namespace

PlanReport::PlanReport(PlanFormat format, Write write,
                       std::function<bool(const std::string&)> interruptedMergeIn,
                       PlanReportOptions options)
    : format_(format),
      write_(std::move(write)),
      interruptedMergeIn_(std::move(interruptedMergeIn)),
      options_(options) {}

void PlanReport::writeHeadingOnce() {
    if (format_ == PlanFormat::Tsv && options_.heading && !headingWritten_) write_(kPlanTsvHeading);
    // Set in the text form too, where there is no heading to write.
    headingWritten_ = true;
}

void PlanReport::writeWhole(const std::string& text, const std::string& folder) {
    // wholeWrite is the largest text handed over in one write.
    if (text.size() <= options_.wholeWrite) {
        write_(text);
        return;
    }
    // Too long to land whole beside what other runs write to the same pipe: a line at a
    // time, and each line of the text form names its folder, so that it can be told apart.
    const std::string prefix = folder + ": ";
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline makes find return npos; the minimum then picks the last
        // character, so the line ends at the end of the text and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        // The folder's own first line already begins with its name, and tsv rows carry it in their
        // first column, so neither gets the prefix. A line "  a.sac ..." of folder "day1" goes out
        // as "day1:   a.sac ...".
        if (format_ == PlanFormat::Text && line.compare(0, prefix.size(), prefix) != 0 &&
            line != folder + ":\n")
            write_(prefix + line);
        else
            write_(line);
    }
}

void PlanReport::folderStarted(int, int, const std::string& folder) {
    writeHeadingOnce();
    // A folder still open when the next one starts came through without a failure; one that failed
    // has to be closed by endFolder with its reason before this.
    if (folder_) writeFolder(std::nullopt);
    folder_ = Folder{};
    folder_->path = folder;
    // An empty function is allowed and means that no folder counts as interrupted.
    folder_->interrupted = interruptedMergeIn_ && interruptedMergeIn_(folder);
}

void PlanReport::folderDiscovered(int files, std::uint64_t) {
    // Events that arrive while no folder is open are ignored.
    if (!folder_) return;
    folder_->discovered = true;
    folder_->sacFiles = files;
}

void PlanReport::planReady(const FolderPlan& plan) {
    if (!folder_ || plan.files == nullptr) return;
    folder_->planned = true;
    // Copied, because the folder is written only later. A further plan for the same folder
    // replaces the files but adds to the joins, so the indices in earlier joins must still mean
    // the same files.
    folder_->files = *plan.files;
    folder_->names = plan.names;
    folder_->joins.insert(folder_->joins.end(), plan.joins.begin(), plan.joins.end());
}

void PlanReport::endFolder(const std::optional<std::string>& failure) {
    // Written here as well, so that a run which ends before its first folder still gives the tsv
    // heading.
    writeHeadingOnce();
    if (folder_) writeFolder(failure);
    // Closes the folder, so that neither finish nor the next folderStarted writes it a second
    // time.
    folder_.reset();
}

void PlanReport::finish(const std::optional<std::string>& failure) {
    endFolder(failure);
    // The tsv form ends with its last row; a summary sentence would not fit the columns.
    if (format_ == PlanFormat::Tsv) return;
    const Totals& t = totals_;
    std::string summary = std::string(failure ? "Summary up to the failure: " : "Summary: ") +
                          std::to_string(t.filesNow) + " SAC files now, " +
                          std::to_string(t.filesAfter) + " after; " + samples(t.samplesFilled) +
                          " filled, " + samples(t.samplesCutBack) + " cut back";
    // When a failure ends the run the summary already says so at its start, so the count of
    // failing folders is left out.
    if (!failure && t.foldersFailing > 0)
        summary += "; " + std::to_string(t.foldersFailing) +
                   (t.foldersFailing == 1 ? " folder" : " folders") + " would fail";
    write_(summary + ".\n");
}

// Needs an open folder; the callers check folder_ first.
void PlanReport::writeFolder(const std::optional<std::string>& failure) {
    const Folder& folder = *folder_;
    const std::vector<Item> items = itemsOf(folder.files, folder.joins);
    const std::int64_t after = folder.sacFiles - std::int64_t(folder.joins.size());
    ++totals_.folders;
    if (failure) ++totals_.foldersFailing;
    totals_.filesNow += folder.sacFiles;
    totals_.filesAfter += after;
    // The choice picks the total to add to, and the size is added without its sign: gaps of 10, -3
    // and 0 samples make 10 filled and 3 cut back.
    for (const PlannedJoin& join : folder.joins)
        (join.gapSamples > 0 ? totals_.samplesFilled : totals_.samplesCutBack) +=
            std::abs(std::int64_t(join.gapSamples));

    // Refers to the open folder, so the text has to be written before folder_ is reset or
    // replaced.
    const FolderShown shown{folder.path,        folder.discovered, folder.sacFiles,
                            folder.interrupted, folder.files,      folder.joins};
    writeWhole(
        format_ == PlanFormat::Tsv ? tsvOf(shown, items, failure) : textOf(shown, items, failure),
        folder.path);
}

void FolderTally::folderStarted(int, int, const std::string&) {
    // Starts again from zero, so the tally holds one folder at a time and has to be read before
    // the next one starts.
    folder_ = PlanReport::Totals{};
    folder_.folders = 1;
}

void FolderTally::folderDiscovered(int files, std::uint64_t) {
    folder_.filesNow = files;
    // Begins at the number found, and planReady counts down from it. This call must come first,
    // since it would overwrite a count already lowered.
    folder_.filesAfter = files;
}

void FolderTally::planReady(const FolderPlan& plan) {
    for (const PlannedJoin& join : plan.joins) {
        --folder_.filesAfter;
        (join.gapSamples > 0 ? folder_.samplesFilled : folder_.samplesCutBack) +=
            std::abs(std::int64_t(join.gapSamples));
    }
}

namespace {

std::string countsText(const PlanReport::Totals& counts) {
    return std::to_string(counts.filesNow) + " SAC files before, " +
           std::to_string(counts.filesAfter) + " after; " + samples(counts.samplesFilled) +
           " filled, " + samples(counts.samplesCutBack) + " cut back";
}

std::string folders(int count) {
    return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

bool endsWithSac(const std::string& name) {
    // Without this test a shorter name would make the subtraction below wrap round.
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    // Makes ".SAC" and ".Sac" count too. The cast is needed because tolower is undefined for a
    // negative char.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".sac";
}

// The header's words with their bytes the other way round pass the recognition rule.
bool bigEndianSac(const KnownFile& file, int currentYear) {
    HeaderBytes bytes = encodeHeader(file.header.record());
    // Turns each four-byte word round, bytes 0 1 2 3 becoming 3 2 1 0, on a copy encoded from the
    // header.
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        std::swap(bytes[k], bytes[k + 3]);
        std::swap(bytes[k + 1], bytes[k + 2]);
    }
    return plausibleReferenceTime(bytes.data(), file.headerBytes, currentYear);
}

}  // namespace

std::string mergedLine(const std::string& folder, const PlanReport::Totals& counts) {
    return folder + ": merged: " + countsText(counts) + ".\n";
}

std::string failedLine(const std::string& folder, const std::string& reason) {
    return folder + ": failed: " + reason + "\n";
}

std::string runSummary(int folderCount, int merged, int failed, const PlanReport::Totals& counts) {
    std::string text =
        "Summary: " + std::to_string(merged) + " of " + folders(folderCount) + " merged";
    // Folders neither merged nor failed, as when a run stops early: of 5 folders with 2 merged and
    // 1 failed, 2 were not reached. A count of zero is not mentioned.
    const int notReached = folderCount - merged - failed;
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    if (notReached > 0) text += ", " + std::to_string(notReached) + " not reached";
    return text + "; " + countsText(counts) + ".\n";
}

std::vector<NotTaken> filesNotTaken(const std::string& folder, const std::vector<KnownFile>& files,
                                    int currentYear) {
    std::vector<NotTaken> notTaken;
    for (const KnownFile& file : files) {
        if (file.sac) continue;
        const std::string name = nameIn(folder, file.path());
        // The first reason that fits is the one given, so the order counts. A failed read comes
        // first, and big-endian data is looked for before the name, so that it is reported without
        // a .sac ending too. The last value of an entry marks files worth telling about even
        // without --verbose: an empty file is one only when its name ends in .sac.
        if (file.recognitionFailed)
            notTaken.push_back({name, "cannot be read", true});
        else if (file.status.size == 0)
            notTaken.push_back({name, "empty", endsWithSac(name)});
        else if (bigEndianSac(file, currentYear))
            notTaken.push_back({name, "big-endian SAC", true});
        else if (endsWithSac(name))
            notTaken.push_back({name,
                                file.headerBytes < sac::kHeaderBytes ? "too short for a SAC header"
                                                                     : "no SAC header",
                                true});
        else
            notTaken.push_back({name, "not SAC", false});
    }
    return notTaken;
}

std::string notTakenNote(const std::string& folder, const std::vector<NotTaken>& notTaken,
                         bool all) {
    constexpr std::size_t kNamed = 5;
    // Points into the caller's list, which stays unchanged while the note is built.
    std::vector<const NotTaken*> told;
    for (const NotTaken& file : notTaken)
        if (all || file.suspect) told.push_back(&file);
    // Empty text means there is nothing to say, and the caller gets no line at all.
    if (told.empty()) return "";
    std::string text = folder + ": " + std::to_string(told.size()) +
                       (told.size() == 1 ? " file" : " files") + " not taken: ";
    for (std::size_t k = 0; k < told.size() && (all || k < kNamed); ++k)
        text += (k > 0 ? ", " : "") + told[k]->name + " (" + told[k]->why + ")";
    // With 7 files to tell and no --verbose, five are named and the note ends with "and 2 more".
    if (!all && told.size() > kNamed)
        text +=
            ", and " + std::to_string(told.size() - kNamed) + " more (--verbose names them all)";
    return text + "\n";
}
