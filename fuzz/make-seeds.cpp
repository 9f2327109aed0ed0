// Writes the seed corpus of the fuzz targets, made by the project itself: valid segments,
// pairs that touch, leave a gap or overlap, traces of several segments, traces of one
// station and component told apart by network, location code, delta or b, odd and lying
// npts, short files, and headers at the edges of the recognition and start-time rules.
//
//   make-seeds OUTPUT-FOLDER
//
// makes OUTPUT-FOLDER/header, /recognition, /samples and /merge-run.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sac/sacHeader.h"
#include "testing/MergeInput.h"
#include "tools/SegmentWriter.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace stdfs = std::filesystem;

// Distinct, rising values show where each sample of a merged trace came from: ramp(3, 10) gives
// 10, 11, 12. The count must not be negative, as it becomes the vector's size.
std::vector<float> ramp(int n, float first, float step = 1.0f) {
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) samples[static_cast<std::size_t>(k)] = first + step * k;
    return samples;
}

SegmentSpec segment(const std::string& station, int n, float first, long long offsetSeconds = 0,
                    int msec = 0, float delta = 1.0f) {
    SegmentSpec spec;
    spec.station = station;
    spec.year = 2020;
    spec.jday = 1;
    spec.msec = msec;
    spec.delta = delta;
    spec.samples = ramp(n, first);
    // Moves the date set above, so it has to come after the year and day. Ten one-second samples
    // from offset 0 end at second 9, so a segment at offset 10 continues them without a gap.
    advanceStart(spec, offsetSeconds);
    return spec;
}

Bytes bytesOf(const SegmentSpec& spec) {
    return encodeTrace(segmentHeader(spec), spec.samples);
}

// Works on a copy, so one segment can serve as the base of many damaged variants and calls can be
// nested. The other fields and the samples stay as they are, which is how npts is made to disagree
// with the data.
Bytes withInt(Bytes bytes, sac::Int field, std::int32_t value) {
    encodeInt32(value, &bytes[sac::offsetOf(field)]);
    return bytes;
}

// A text field set to the text, padded with blanks to its width.
Bytes withText(Bytes bytes, sac::Text field, std::string text) {
    // The resize also cuts text longer than the field, so the copy cannot run into the next field.
    text.resize(sac::widthOf(field), ' ');
    std::copy(text.begin(), text.end(), bytes.begin() + sac::offsetOf(field));
    return bytes;
}

SegmentSpec withB(SegmentSpec spec, float b) {
    spec.b = b;
    return spec;
}

// The size must not exceed what is there: a larger one would append zero bytes instead of cutting.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Every 4-byte word of the header and samples in the other byte order.
Bytes swapped(Bytes bytes) {
    // Stops at the text fields, whose characters have no byte order; the second loop resumes at
    // the samples. Bytes 1 2 3 4 become 4 3 2 1, and a tail of fewer than four bytes is left
    // alone.
    for (std::size_t k = 0; k + 4 <= bytes.size() && k < sac::kFirstTextOffset; k += 4)
        std::swap(bytes[k], bytes[k + 3]), std::swap(bytes[k + 1], bytes[k + 2]);
    for (std::size_t k = sac::kHeaderBytes; k + 4 <= bytes.size(); k += 4)
        std::swap(bytes[k], bytes[k + 3]), std::swap(bytes[k + 1], bytes[k + 2]);
    return bytes;
}

class Corpus {
  public:
    Corpus(const stdfs::path& root, const std::string& target) : folder_(root / target) {
        // Accepts a folder that already exists, so seeds can be written again; files of other
        // names in it stay there.
        stdfs::create_directories(folder_);
    }
    void add(const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened is noticed here too, since its stream is already in a
        // failed state. Nothing in this program catches the exception, so seeding stops at that
        // file.
        if (!out) throw std::runtime_error("cannot write " + (folder_ / name).string());
        ++count_;
    }
    int count() const { return count_; }

  private:
    stdfs::path folder_;
    int count_ = 0;
};

// Headers at the edges of the start-time rules, each as a whole small segment.
std::vector<std::pair<std::string, Bytes>> edgeSegments() {
    const Bytes plain = bytesOf(segment("STA", 10, 1.0f));
    // Each entry changes only what its name tells. The years 1970 and 1971 lie on either side of
    // the lower limit in looksLikeSac, and 2027 is one above the targets' fixed year 2026. That
    // rule does not read the seconds, so second 60 and second -1 pass it and only matter to code
    // that computes a start time. The end-of-year entry goes 365 days on from day 1 of 2020, to
    // day 366 of a leap year, and then one second short of another day.
    std::vector<std::pair<std::string, Bytes>> out = {
        {"plain", plain},
        {"leap-day-2004", withInt(withInt(plain, sac::nzyear, 2004), sac::nzjday, 60)},
        {"day-366-common-year", withInt(withInt(plain, sac::nzyear, 2005), sac::nzjday, 366)},
        {"day-366-leap-year", withInt(withInt(plain, sac::nzyear, 2000), sac::nzjday, 366)},
        {"hour-24", withInt(plain, sac::nzhour, 24)},
        {"second-60", withInt(plain, sac::nzsec, 60)},
        {"minute-60", withInt(plain, sac::nzmin, 60)},
        {"two-digit-year", withInt(plain, sac::nzyear, 96)},
        {"year-1969", withInt(plain, sac::nzyear, 1969)},
        {"year-1970", withInt(plain, sac::nzyear, 1970)},
        {"year-1971", withInt(plain, sac::nzyear, 1971)},
        {"year-next", withInt(plain, sac::nzyear, 2027)},
        {"jday-0", withInt(plain, sac::nzjday, 0)},
        {"jday-huge", withInt(plain, sac::nzjday, 40000)},
        {"negative-second", withInt(plain, sac::nzsec, -1)},
        {"end-of-year", bytesOf(segment("STA", 10, 1.0f, 365LL * 86400 + 86399))},
        {"big-endian", swapped(plain)},
    };
    SegmentSpec named = segment("NUL", 4, 0.5f);
    SacHeaderRecord head = segmentHeader(named);
    // The explicit length keeps the NULs in the string; without it the text would end after "AB".
    // This replaces the station name given above.
    setText(head, sac::kstnm, std::string("AB\0\0\0\0\0\0", 8));
    // Exactly 16 characters, so the field is full and has no padding.
    setText(head, sac::kevnm, "event with 16 ch");
    out.push_back({"nul-padded-station", encodeTrace(head, named.samples)});
    return out;
}

void makeHeaderAndRecognitionSeeds(const stdfs::path& root) {
    Corpus header(root, "header"), recognition(root, "recognition");
    for (const auto& [name, bytes] : edgeSegments()) {
        // The same segments feed both corpora, here without their samples.
        header.add(name, cut(bytes, sac::kHeaderBytes));
        recognition.add(name, bytes);
    }
    const Bytes plain = bytesOf(segment("STA", 10, 1.0f));
    // The date and time integers end at byte 296. 283 stops inside the first of them and 284 right
    // after it, 295 misses the last byte, 296 is the shortest file that can be recognised, and 631
    // is one byte short of a whole header.
    for (std::size_t size : {0, 100, 283, 284, 288, 295, 296, 631})
        recognition.add("cut-" + std::to_string(size), cut(plain, size));
}

void makeSampleSeeds(const stdfs::path& root) {
    Corpus samples(root, "samples");
    // 632 header bytes and ten samples of 4 bytes make 672 bytes, the size the cuts and false npts
    // values below are set against.
    const Bytes ten = bytesOf(segment("STA", 10, 1.0f));
    samples.add("ten-samples", ten);
    samples.add("one-sample", bytesOf(segment("STA", 1, 7.0f)));
    samples.add("odd-npts-of-257", bytesOf(segment("STA", 257, -3.0f)));
    samples.add("header-only", cut(ten, sac::kHeaderBytes));
    samples.add("inside-header", cut(ten, 400));
    // 668 bytes are left while npts still says 10, which needs 672.
    samples.add("one-sample-short", cut(ten, ten.size() - 4));
    samples.add("npts-0", withInt(ten, sac::npts, 0));
    samples.add("npts-negative", withInt(ten, sac::npts, -1));
    // The size this npts asks for, 632 + 4 × 2147483647, is 2^33 + 628. Summed in 32 bits it would
    // wrap to 628 and seem to fit the file, so the check needs 64 bits.
    samples.add("npts-lies-huge", withInt(ten, sac::npts, 0x7fffffff));
    // Eleven samples need 676 bytes, one sample more than the file holds.
    samples.add("npts-lies-a-little", withInt(ten, sac::npts, 11));
    // A smaller npts is valid: three samples are read and the last 28 bytes are ignored.
    samples.add("npts-below-file", withInt(ten, sac::npts, 3));
    // 670 bytes end in the middle of the tenth sample.
    samples.add("npts-odd-bytes", cut(ten, ten.size() - 2));
}

// The window's settings of a seeded run.
struct Settings {
    // Kept as text because a run puts it into the window's text boxes, so malformed numbers can be
    // seeded as well.
    std::string maxGap = "1800", fill = "0";
    bool mean = false;
    std::string placement;                // "s" at k: file k in the sub-folder
    std::vector<std::string> names = {};  // empty: a.sac, b.sac, ...
};

// Builds a run from well-formed segments, with settings of its choice. A placement shorter than
// the list leaves the remaining files in the top folder.
void addRun(Corpus& corpus, const std::string& name, const std::vector<SegmentSpec>& specs,
            const Settings& settings = {}) {
    MergeInput input;
    input.maxGap = settings.maxGap;
    input.fill = settings.fill;
    input.mean = settings.mean;
    for (std::size_t k = 0; k < specs.size(); ++k)
        input.files.push_back({bytesOf(specs[k]),
                               k < settings.placement.size() && settings.placement[k] == 's',
                               k < settings.names.size() ? settings.names[k] : ""});
    corpus.add(name, formatMergeInput(input));
}

// Takes finished bytes, so files can be damaged or be no SAC files at all. The settings stay at
// the defaults of MergeInput, and all files go into the top folder.
void addRawRun(Corpus& corpus, const std::string& name, const std::vector<Bytes>& files,
               const std::vector<std::string>& names = {}) {
    MergeInput input;
    for (std::size_t k = 0; k < files.size(); ++k)
        input.files.push_back({files[k], false, k < names.size() ? names[k] : ""});
    corpus.add(name, formatMergeInput(input));
}

void makeMergeSeeds(const stdfs::path& root) {
    Corpus runs(root, "merge-run");
    // Two segments of 10 one-second samples each; offsets in seconds from the first start.
    addRun(runs, "contiguous-pair", {segment("STA", 10, 0), segment("STA", 10, 10, 10)});
    // The first segment ends at second 9 and the second starts at 25, so the samples for seconds
    // 10 to 24 are missing.
    addRun(runs, "pair-with-gap", {segment("STA", 10, 0), segment("STA", 10, 100, 25)});
    // The next sample was due at second 10 and comes at 40, a gap of 30 seconds, the same as the
    // maximum set here.
    addRun(runs, "pair-gap-at-maximum", {segment("STA", 10, 0), segment("STA", 10, 100, 40)},
           {"30", "-1.5", false, "", {}});
    // Seconds 6 to 9 are in both files with different values, which shows whose samples are kept.
    addRun(runs, "pair-overlapping", {segment("STA", 10, 0), segment("STA", 10, 100, 6)});
    // The second segment covers seconds 5 to 7, wholly within the first one's 0 to 19.
    addRun(runs, "candidate-inside-base", {segment("STA", 20, 0), segment("STA", 3, 100, 5)});
    addRun(runs, "same-start", {segment("STA", 10, 0), segment("STA", 10, 100)});
    // Four samples at 0.5 s make the next one due at 2.0 s, but it comes at 3.25 s. The gap of
    // 1.25 s is 2.5 samples, halfway between two whole counts, so the rounding rule decides.
    addRun(runs, "milliseconds-tie",
           {segment("STA", 4, 0, 0, 0, 0.5f), segment("STA", 4, 100, 3, 250, 0.5f)});
    addRun(runs, "other-deltas",
           {segment("STA", 10, 0, 0, 0, 0.01f), segment("STA", 10, 100, 1, 0, 0.02f)});
    // The ramps 2 to 11 and 4 to 13 have means 6.5 and 8.5, so a fill taken from one side differs
    // from one taken from both.
    addRun(runs, "mean-fill", {segment("STA", 10, 2), segment("STA", 10, 4, 20)},
           {"1800", "0", true, "", {}});
    addRun(runs, "two-stations",
           {segment("AAA", 10, 0), segment("BBB", 10, 0, 10), segment("AAA", 10, 10, 10)});
    // The lengths 5, 7 and 3 make the next starts due at 5, 12 and 15, so the chain has no gap.
    addRun(runs, "four-in-a-row",
           {segment("STA", 5, 0), segment("STA", 7, 10, 5), segment("STA", 3, 20, 12),
            segment("STA", 9, 30, 15)});
    // The gap from second 10 to 4000 exceeds the default maximum of 1800, while the third file
    // directly continues the second.
    addRun(runs, "three-with-a-long-gap",
           {segment("STA", 10, 0), segment("STA", 10, 10, 4000), segment("STA", 10, 20, 4010)});
    // Both folders hold the same pair, so a join across folders or a mix-up between them would
    // show.
    addRun(runs, "sub-folder",
           {segment("STA", 10, 0), segment("STA", 10, 10, 10), segment("STA", 10, 0),
            segment("STA", 10, 10, 10)},
           {"1800", "0", false, "..ss", {}});
    addRun(runs, "odd-npts",
           {segment("STA", 1, 0), segment("STA", 257, 1, 1), segment("STA", 3, 2, 258)});
    // The first segment lasts only 0.01 s and the next starts at 2 s: a short gap in time, but
    // about 1990 missing samples.
    addRun(runs, "tiny-delta",
           {segment("STA", 10, 0, 0, 0, 1e-3f), segment("STA", 10, 1, 2, 0, 1e-3f)},
           {"5", "0", false, "", {}});
    // Blanks in front, a comma and trailing letters test how a number is read from text. The
    // two-second gap makes the fill value matter.
    addRun(runs, "fill-text-odd", {segment("STA", 10, 0), segment("STA", 10, 10, 12)},
           {"  90 s", "1,5e3x", false, "", {}});

    const Bytes first = bytesOf(segment("STA", 10, 0)),
                second = bytesOf(segment("STA", 10, 10, 10));
    addRawRun(runs, "candidate-npts-lies", {first, withInt(second, sac::npts, 0x7fffffff)});
    addRawRun(runs, "base-npts-zero", {withInt(first, sac::npts, 0), second});
    addRawRun(runs, "base-cut-short", {cut(first, first.size() - 4), second});
    // 600 bytes hold the date and time fields, so the file passes the recognition rule, yet its
    // header is incomplete.
    addRawRun(runs, "header-cut-short", {first, cut(second, 600)});
    addRawRun(runs, "not-sac-beside", {first, Bytes{'h', 'e', 'l', 'l', 'o'}, second});
    // Day 366 is within the range the recognition rule allows, but 2021 has only 365 days.
    addRawRun(runs, "bad-start-time",
              {first, withInt(withInt(second, sac::nzyear, 2021), sac::nzjday, 366)});
    addRawRun(runs, "one-file", {first});
    addRun(runs, "names-with-bang-and-case",
           {segment("STA", 10, 0), segment("STA", 10, 10, 10), segment("STA", 10, 20, 20)},
           {"1800", "0", false, "", {"X!b.sac", "x!A.sac", "x.sac"}});
    addRawRun(runs, "leftover-temporary-file", {first, second, Bytes(100, 7)},
              {"a.sac", "b.sac", ".b.sac.merging"});
    addRawRun(runs, "hidden-segment", {first, second}, {"a.sac", ".b.sac"});
    // Added without formatMergeInput, to reach the branch of parseMergeInput that takes the whole
    // input as one file.
    runs.add("no-separator", first);

    // Joins of joined traces: mean levels of merged traces, other deltas along a chain, a
    // later name that starts earlier in the same second, two runs of one trace in a folder.
    addRun(runs, "mean-fill-four-in-a-row",
           {segment("STA", 5, 0), segment("STA", 7, 10, 8), segment("STA", 3, 20, 17),
            segment("STA", 9, 30, 25)},
           {"1800", "0", true, "", {}});
    // Lasting 10, 5 and 20 seconds, the first three segments leave gaps of 2, 3 and 10 seconds,
    // and each neighbour has another delta.
    addRun(runs, "other-deltas-in-a-row",
           {segment("STA", 10, 0), segment("STA", 10, 10, 12, 0, 0.5f),
            segment("STA", 10, 20, 20, 0, 2.0f), segment("STA", 5, 30, 50)});
    // The second file starts at 10.9 s and the third at 10.1 s, so comparing whole seconds alone
    // would not put them in order.
    addRun(runs, "later-name-earlier-in-its-second",
           {segment("STA", 10, 0), segment("STA", 5, 10, 10, 900), segment("STA", 8, 20, 10, 100)});
    addRun(runs, "two-runs-of-one-trace",
           {segment("STA", 10, 0), segment("STA", 10, 10, 10), segment("STA", 10, 20, 4000),
            segment("STA", 10, 30, 4010)});
    // Failures of the plan: an overlap back to the base's first sample, and a candidate whose
    // npts lies after another trace's join was planned.
    addRun(runs, "overlap-to-the-first-sample",
           {segment("STA", 10, 0), segment("STA", 20, 100, 0, 400)});
    // The first pair can be joined; the second pair's candidate claims 11 samples but holds 10.
    addRawRun(runs, "failure-after-a-join",
              {first, second, bytesOf(segment("ZZZ", 10, 0)),
               withInt(bytesOf(segment("ZZZ", 10, 10, 10)), sac::npts, 11)});

    // Traces of one station and component told apart by network, location code, delta or
    // b, and the pairs that stay one trace: equal b, and an undefined b beside b 0.
    const auto located = [](const std::string& network, const std::string& location,
                            const SegmentSpec& spec) {
        return withText(withText(bytesOf(spec), sac::knetwk, network), sac::khole, location);
    };
    // The two traces overlap in time and alternate in the list, so only the location code shows
    // that file 1 belongs with 3 and file 2 with 4.
    addRawRun(runs, "two-location-codes-interleaved",
              {located("-12345", "00", segment("STA", 10, 0)),
               located("-12345", "10", segment("STA", 10, 100, 1)),
               located("-12345", "00", segment("STA", 10, 10, 10)),
               located("-12345", "10", segment("STA", 10, 110, 11))});
    addRawRun(runs, "two-networks-interleaved",
              {located("XX", "-12345", segment("STA", 10, 0)),
               located("YY", "-12345", segment("STA", 10, 100, 1)),
               located("XX", "-12345", segment("STA", 10, 10, 10)),
               located("YY", "-12345", segment("STA", 10, 110, 11))});
    // The empty text becomes a field of blanks, beside one left as segmentHeader writes it.
    addRawRun(runs, "blank-location-code-after-undefined",
              {bytesOf(segment("STA", 10, 0)), located("-12345", "", segment("STA", 10, 10, 10))});
    // All three share one reference time, so only b tells their starts apart.
    addRun(runs, "offsets-b-with-one-reference-time",
           {segment("STA", 10, 0), withB(segment("STA", 10, 10), 10),
            withB(segment("STA", 10, 20), 20)});
    addRun(runs, "offset-b-half-a-second-after-0",
           {segment("STA", 10, 0), withB(segment("STA", 10, 10, 10), 0.5f)});
    addRun(runs, "equal-offsets-b",
           {withB(segment("STA", 10, 0), 2.5f), withB(segment("STA", 10, 10, 10), 2.5f)});
    // -12345 is the SAC mark for an undefined value. -0.0 equals 0 as a number but has other bits,
    // so a bytewise comparison would tell them apart.
    addRun(runs, "undefined-offset-b-beside-0",
           {segment("STA", 10, 0), withB(segment("STA", 10, 10, 10), -12345),
            withB(segment("STA", 10, 20, 20), -0.0f)});
    // The bits 0x7fc00000, a quiet NaN, lowest byte first.
    const Bytes notANumber = {0x00, 0x00, 0xc0, 0x7f};
    Bytes nanB = bytesOf(segment("STA", 10, 10, 10));
    std::copy(notANumber.begin(), notANumber.end(), nanB.begin() + sac::offsetOf(sac::b));
    // The NaN file is given twice because a NaN is unequal even to itself: a plain comparison
    // would separate two files whose b fields are identical.
    addRawRun(runs, "offset-b-not-a-number", {bytesOf(segment("STA", 10, 0)), nanB, nanB});

    // A run stopped after its journal went in: the next run completes that commit first.
    const Bytes merged = bytesOf(segment("STA", 20, 0));
    // The replace line carries the merged trace's size, 632 + 4 × 20 = 712, computed from the
    // bytes so that the two cannot disagree.
    const std::string journal = "sacmerge journal 1\nreplace\t/data/.a.sac.merging\t/data/a.sac\t" +
                                std::to_string(merged.size()) +
                                "\nremove\t/data/b.sac\nremove\t/data/.b.sac.merging\nend\n";
    addRawRun(runs, "interrupted-commit",
              {first, second, merged, Bytes(journal.begin(), journal.end())},
              {"a.sac", "b.sac", ".a.sac.merging", ".sacmerge-journal"});
    addRawRun(runs, "journal-never-put-in-place", {first, second, Bytes(40, 'j')},
              {"a.sac", "b.sac", ".sacmerge-journal.writing"});
    addRawRun(runs, "lock-file-of-a-stopped-run", {first, second, Bytes()},
              {"a.sac", "b.sac", ".sacmerge-lock"});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-seeds OUTPUT-FOLDER\n", stderr);
        return 2;
    }
    const stdfs::path root = argv[1];
    makeHeaderAndRecognitionSeeds(root);
    makeSampleSeeds(root);
    makeMergeSeeds(root);
    // Reached only when no write failed, since a failed one throws.
    std::printf("seeds written to %s\n", root.string().c_str());
    return 0;
}
