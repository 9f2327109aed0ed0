/*
 * Audits a merge run step by step as it changes an in-memory folder, and aborts through FUZZ_CHECK
 * at the first step that breaks a rule. The file system's hooks call in before a rename or
 * deletion takes effect, so the old state can still be read. The rename that puts a journal in
 * place opens a batch: the parsed journal plus a snapshot of the folder's visible files. Later
 * replacements and deletions in that folder are judged against both, sample by sample, until the
 * journal's own deletion closes the batch. From a folder's start to its discovery, steps are
 * recorded without being judged.
 */
#include "fuzz/JoinAudit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "os/Checksum.h"
#include "os/Failure.h"
#include "os/Paths.h"
#include "sac/SacHeaderRecord.h"
#include "sac/SegmentStartTime.h"
#include "sac/StagedTrace.h"

// The result is spelled as joinPath gives it, so the checks below pass it through normalised
// before they compare it with a path from the file system.
std::string journalPathIn(const std::string& folder) {
    return joinPath(folder, ".sacmerge-journal");
}

namespace {

using Bytes = std::vector<unsigned char>;

bool isHidden(const std::string& path) {
    const std::string name = nameOfPath(path);
    return !name.empty() && name[0] == '.';
}

// The delta as the shortest decimal that reads back as the same float: the step the joins
// place a segment by.
double decimalStep(float delta) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(delta));
        // For 0.01f one digit is enough: "0.01" reads back as the same float, so the step is the
        // double 0.01. The float merely widened is about 0.0099999998, which over 250,000 s counts
        // 25,000,000.56 steps in place of 25,000,000 and would put a segment one sample off.
        if (std::strtof(text, nullptr) == delta) return std::strtod(text, nullptr);
    }
    // Nine significant digits bring back any float that equals itself, so what arrives here is a
    // NaN.
    return delta;
}

// One file of a batch read as a trace.
struct Segment {
    std::string path;
    // Borrowed, not owned: the vector must outlive the segment and keep its storage. The callers
    // point it at the batch's snapshot or at a copy they hold while they compare.
    const Bytes* bytes = nullptr;
    std::int64_t n = -1;  // npts when the file holds a whole trace, else -1
    // Milliseconds; empty when the header's fields name no valid start.
    std::optional<std::int64_t> startMs;
    // Seconds per sample. It may be zero, negative or NaN, as the header has it, so placementsIn
    // tests it before dividing.
    double step = 0;
    std::string identity;  // the trace it belongs to (see segmentOf)

    // The stored bytes of sample k, counted from 0. There is no range check: k must be below n.
    const unsigned char* sample(std::int64_t k) const {
        return bytes->data() + sac::kHeaderBytes + 4 * k;
    }
    float value(std::int64_t k) const { return decodeFloat(sample(k)); }
    // A segment without a whole trace or without a start can be neither placed nor compared, so
    // callers ask this before they dereference startMs.
    bool usable() const { return n >= 1 && startMs.has_value(); }
};

// Reads a file without ever refusing it: what cannot be read stays at its default. A file shorter
// than the header comes back with n = -1, no start and an empty identity, and usable() is then
// false.
Segment segmentOf(const std::string& path, const Bytes& bytes) {
    Segment s;
    s.path = path;
    s.bytes = &bytes;
    if (bytes.size() < sac::kHeaderBytes) return s;
    HeaderBytes head;
    std::memcpy(head.data(), bytes.data(), head.size());
    SacHeaderRecord header = decodeHeader(head);
    const std::int64_t n = header[sac::npts];
    // Extra bytes after the samples are allowed here: npts 100 needs at least 632 + 400 = 1032
    // bytes. The exact length is demanded of merged traces alone, in checkReplacement.
    if (n >= 1 && bytes.size() >= sac::kHeaderBytes + 4 * std::uint64_t(n)) s.n = n;
    try {
        const std::int32_t msec = header[sac::nzmsec];
        // SegmentStartTime counts whole seconds and leaves nzmsec out, so it is added here: second
        // 5 with nzmsec 250 gives 5250. The call may also expand a two-digit nzyear, which changes
        // this local header and not the file's bytes.
        s.startMs = SegmentStartTime(header, path) * 1000 + msec;
    } catch (const Failure&) {
    }
    s.step = decimalStep(header[sac::delta]);
    // One trace: kstnm, kcmpnm, knetwk and khole, all 8 bytes of each as stored; delta and b
    // as equal floats, an undefined b (-12345) counting as 0. A delta or b that is not a
    // number equals nothing, so such a file is a trace of its own.
    for (sac::Text field : {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole})
        s.identity.append(reinterpret_cast<const char*>(bytes.data() + sac::offsetOf(field)),
                          sac::widthOf(field));
    float delta = header[sac::delta], b = header[sac::b];
    if (b == -12345.0f) b = 0;
    if (std::isnan(delta) || std::isnan(b)) {
        // The path makes the identity unique, so a NaN delta or b matches no other file but the
        // file still matches itself when it is read again.
        s.identity += "\n" + path;
    } else {
        char numbers[80];
        // %a writes the exact value in hexadecimal, so equal text means equal floats. Minus zero
        // is turned into zero first, because the two compare equal but print differently.
        std::snprintf(numbers, sizeof numbers, " %a %a", delta == 0 ? 0.0 : double(delta),
                      b == 0 ? 0.0 : double(b));
        s.identity += numbers;
    }
    return s;
}

// Compares bits, not values: two NaNs with the same payload match, while 0 and -0 do not.
bool sameSample(const unsigned char* a, const unsigned char* b) {
    return std::memcmp(a, b, 4) == 0;
}

// A header word that holds a sample as it comes back from a double: its bytes, except that a
// signalling NaN (all exponent bits, a payload, the quiet bit clear) is there made quiet.
bool sampleThroughDouble(const unsigned char* word, const unsigned char* sample) {
    unsigned char quiet[4];
    std::memcpy(quiet, sample, 4);
    // The bytes are little-endian: byte 3 holds the sign and seven exponent bits, the top bit of
    // byte 2 is the last exponent bit, and 0x40 in byte 2 is the quiet bit. So 7f800001 becomes
    // 7fc00001, while an infinity, 7f800000, has no payload and stays as it is.
    const bool nan = (quiet[3] & 0x7f) == 0x7f && (quiet[2] & 0x80) &&
                     ((quiet[2] & 0x7f) || quiet[1] || quiet[0]);
    if (nan) quiet[2] |= 0x40;
    return sameSample(word, quiet);
}

// Where each segment's first sample may lie in the merged trace of `root`: the root's at 0;
// any other's at a place of a segment that starts before it, plus its start's distance from
// that segment's start in that segment's steps, to the nearest sample either way.
using Placements = std::map<std::string, std::set<std::int64_t>>;

// Every member must be usable, since its start is dereferenced. The list is taken by value, so
// sorting it leaves the caller's order, root first, untouched.
Placements placementsIn(std::vector<const Segment*> members, const Segment& root) {
    // In order of start, the places of each earlier segment are complete before a later one builds
    // on them.
    std::stable_sort(members.begin(), members.end(),
                     [](const Segment* a, const Segment* b) { return *a->startMs < *b->startMs; });
    Placements at;
    at[root.path] = {0};
    for (const Segment* v : members) {
        if (v == &root) continue;
        // This creates an entry even when no place is found, which the later at.at() lookups rely
        // on. References into a std::map stay valid while other entries are added.
        std::set<std::int64_t>& places = at[v->path];
        for (const Segment* u : members) {
            // Strictly earlier, so segments with the same start do not place each other. A step
            // that is not positive and finite gives no distance in samples.
            if (!(*u->startMs < *v->startMs) || !(u->step > 0) || !std::isfinite(u->step)) continue;
            // A start 10,000 ms later at a step of 0.01 s gives 10000 / 10 = 1000 samples.
            const double x = static_cast<double>(*v->startMs - *u->startMs) / (1000.0 * u->step);
            // npts is a 32-bit integer, so no merged trace reaches that far. Written this way
            // round, the test also turns away an infinite or NaN x before it is cast to an
            // integer.
            if (!(x < 4e9)) continue;
            // Half a sample, plus room for rounding that grows with the distance. With x = 1000.3
            // only 1000 is near enough; with x = 1000.5 both 1000 and 1001 are accepted.
            const double slack = 0.5 + 1e-6 + 1e-12 * x;
            for (double k : {std::floor(x), std::ceil(x)}) {
                if (std::fabs(k - x) > slack) continue;
                // Each possible place of the earlier segment carries on: if it may lie at 100 or
                // 101 and this one is 50 samples later, 150 and 151 both go in. The set drops
                // repeats, as when x is whole and floor and ceil agree.
                for (std::int64_t p : at[u->path]) places.insert(p + static_cast<std::int64_t>(k));
            }
        }
    }
    return at;
}

// A merged trace with the segments joined into it.
struct MergedTrace {
    Segment merged;
    // Pointers to segments the caller keeps alive. Each one's path needs an entry in `at`, or the
    // lookup throws.
    std::vector<const Segment*> members;  // the root's old version first
    Placements at;

    // True when sample i of the merged trace is sample i - q of a member other than
    // `except`, for some place q of that member.
    bool heldByMember(std::int64_t i, const Segment* except) const {
        // The root counts as a member too, and a match at any one of a member's places is enough.
        for (const Segment* e : members) {
            if (e == except) continue;
            for (std::int64_t q : at.at(e->path)) {
                const std::int64_t k = i - q;
                if (k >= 0 && k < e->n && sameSample(merged.sample(i), e->sample(k))) return true;
            }
        }
        return false;
    }

    // The first sample of v that is not accounted for when v's first sample lies at p: v's
    // samples from its first on, then, where a member overlaps v and v was cut back, that
    // member's. v->n when every sample is accounted for.
    std::int64_t firstUnaccounted(const Segment& v, std::int64_t p) const {
        // j carries over from the first loop to the second. If v has 1000 samples and the first
        // 600 are there, samples 600 to 999 must each be held by another member; if sample 700 is
        // not, the result is 700. After the first mismatch v's own later matches no longer count,
        // so a gap in the middle of v is not excused by its tail.
        std::int64_t j = 0;
        while (j < v.n && p + j < merged.n && sameSample(merged.sample(p + j), v.sample(j))) ++j;
        for (; j < v.n; ++j)
            if (p + j >= merged.n || !heldByMember(p + j, &v)) return j;
        return v.n;
    }

    std::string whatIsAt(std::int64_t i) const {
        if (i >= merged.n) return "nothing: the merged trace ends before it";
        char text[64];
        std::snprintf(text, sizeof text, "%g", merged.value(i));
        return text;
    }
};

// ok is cleared on a bad escape and never set, so one flag can gather the outcome of several
// fields.
std::string unescaped(const std::string& text, bool& ok) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            out += text[k];
            continue;
        }
        // A backslash at the very end yields '\0', which matches no escape and so clears ok.
        const char next = k + 1 < text.size() ? text[++k] : '\0';
        if (next == '\\')
            out += '\\';
        else if (next == 't')
            out += '\t';
        else if (next == 'n')
            out += '\n';
        else
            ok = false;
    }
    return out;
}

// Splits before unescaping, so a tab inside a name, written as \t, does not divide the field.
// Empty fields are kept, and even an empty line gives one part, so parts[0] exists.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char ch : line) {
        if (ch == '\t')
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

}  // namespace

// The hooks capture this object's address, so it must stay where it is while they are set, and the
// file system must outlive it because the destructor clears them.
JoinAudit::JoinAudit(MemoryFileSystem& fs, std::optional<float> fill) : fs_(fs), fill_(fill) {
    fs_.beforeRename = [this](const std::string& from, const std::string& to) {
        renaming(from, to);
    };
    fs_.beforeUnlink = [this](const std::string& path) { deleting(path); };
}

JoinAudit::~JoinAudit() {
    fs_.beforeRename = nullptr;
    fs_.beforeUnlink = nullptr;
}

// Until the folder is discovered, renames and deletions are taken as the completion of a journal
// found there. No snapshot exists to judge them by, so their paths only go into touched_.
void JoinAudit::folderStarted(int, int, const std::string&) {
    completingJournal_ = true;
}

// From here on, steps in the folder are the run's own merging and are checked.
void JoinAudit::folderDiscovered(int, std::uint64_t) {
    completingJournal_ = false;
}

void JoinAudit::renaming(const std::string& from, const std::string& to) {
    if (completingJournal_) {
        touched_.insert(from);
        touched_.insert(to);
        return;
    }
    const std::string folder = parentFolder(to);
    FUZZ_CHECK(parentFolder(from) == folder && isHidden(from),
               "%s was renamed to %s: only a hidden file of the same folder is renamed",
               from.c_str(), to.c_str());
    if (to == normalised(journalPathIn(folder))) {
        const std::string writing = nameOfPath(from), start = nameOfPath(to) + ".",
                          end = ".writing";
        // The name must be ".sacmerge-journal.", 16 characters and ".writing", 42 in all. The
        // length is compared first, so the prefix and suffix cannot overlap.
        FUZZ_CHECK(writing.size() == start.size() + 16 + end.size() &&
                       writing.rfind(start, 0) == 0 &&
                       writing.compare(writing.size() - end.size(), end.size(), end) == 0,
                   "%s was renamed into place as the journal", from.c_str());
        openBatch(folder, from);
        return;
    }
    FUZZ_CHECK(!isHidden(to), "%s was renamed over the hidden file %s", from.c_str(), to.c_str());
    auto batch = batches_.find(folder);
    FUZZ_CHECK(batch != batches_.end(), "%s replaced %s with no journal in place", from.c_str(),
               to.c_str());
    const auto& replacements = batch->second.journal.replacements;
    // Temporary and target must match as a pair: a staged trace moved over another entry's target
    // fails here even though the journal names both paths.
    auto named = std::find_if(replacements.begin(), replacements.end(),
                              [&](const auto& r) { return r.temporary == from && r.target == to; });
    FUZZ_CHECK(named != replacements.end(), "%s replaced %s, which the journal does not name",
               from.c_str(), to.c_str());
    // This set also tells deleting() how far the batch has come: its size is compared with the
    // number of replacements before any absorbed file may go.
    FUZZ_CHECK(batch->second.replaced.insert(to).second, "%s was replaced twice in one batch",
               to.c_str());
    // The rename is still to come, so the merged bytes are read under the temporary name. The
    // target's old bytes are taken from the batch's snapshot.
    const Bytes merged = *fs_.contents(from);
    FUZZ_CHECK(merged.size() == named->size, "%s holds %zu bytes, the journal says %llu",
               from.c_str(), merged.size(), static_cast<unsigned long long>(named->size));
    checkReplacement(batch->second, to, merged);
}

void JoinAudit::deleting(const std::string& path) {
    if (completingJournal_) {
        touched_.insert(path);
        return;
    }
    const std::string folder = parentFolder(path);
    auto batch = batches_.find(folder);
    if (isHidden(path)) {
        // A staged trace cleared after a failure, a journal that was never put in place, or
        // the leftover temporary file of an absorbed file; the run's end checks the rest.
        if (batch == batches_.end()) return;
        const Batch& open = batch->second;
        // A staged trace may be deleted once its target has been replaced. Before that, the
        // journal would point at a file that no longer exists and could not be completed.
        for (const auto& r : open.journal.replacements)
            FUZZ_CHECK(r.temporary != path || open.replaced.count(r.target),
                       "the staged %s was deleted while the journal names it", path.c_str());
        // Other hidden files need no further check; from here on it is the journal itself that is
        // being deleted.
        if (path != normalised(journalPathIn(folder))) return;
        FUZZ_CHECK(open.replaced.size() == open.journal.replacements.size(),
                   "the journal of %s was removed before every merged trace was in place",
                   folder.c_str());
        // While the journal stands an interrupted batch can still be completed, so it may go only
        // when nothing it lists is left to do.
        for (const std::string& gone : open.journal.removals)
            FUZZ_CHECK(isHidden(gone) || !fs_.contents(gone),
                       "the journal of %s was removed while %s is still there", folder.c_str(),
                       gone.c_str());
        // Closes the batch, so the folder's next journal can open a new one. `open` refers into
        // the erased entry and must not be used after this.
        batches_.erase(batch);
        return;
    }
    FUZZ_CHECK(batch != batches_.end(), "%s was deleted with no journal in place", path.c_str());
    const Batch& open = batch->second;
    const auto& removals = open.journal.removals;
    FUZZ_CHECK(std::find(removals.begin(), removals.end(), path) != removals.end(),
               "%s was deleted, but the journal does not name it", path.c_str());
    // Until the last replacement is in place, an absorbed file may hold the sole copy of its
    // samples.
    FUZZ_CHECK(open.replaced.size() == open.journal.replacements.size(),
               "%s was deleted before every merged trace of the batch was in place", path.c_str());
    // The hook runs before the deletion, so the file can still be compared with its snapshot and
    // with the merged traces.
    checkAbsorbed(open, path);
    absorbed_.insert(path);
}

void JoinAudit::openBatch(const std::string& folder, const std::string& writing) {
    // Asks both the audit's own record and the file system. This works because the hook runs
    // before the rename, when an older journal would still be under the final name.
    FUZZ_CHECK(!batches_.count(folder) && !fs_.contents(normalised(journalPathIn(folder))),
               "a journal went into %s while another was there", folder.c_str());
    const Bytes raw = *fs_.contents(writing);
    const std::string text(raw.begin(), raw.end());
    const std::string heading = "sacmerge journal 2\n", end = "end\n";
    // The size is tested first, so that heading and end are two separate pieces of the text and
    // the loop below can subtract end.size().
    FUZZ_CHECK(text.size() >= heading.size() + end.size() && text.rfind(heading, 0) == 0 &&
                   text.compare(text.size() - end.size(), end.size(), end) == 0,
               "the journal of %s has no heading or no end:\n%s", folder.c_str(), text.c_str());
    Batch batch;
    std::size_t at = heading.size();
    while (at < text.size() - end.size()) {
        // The text ends in a newline, so find always meets one, and each turn moves `at` past it.
        const std::size_t lineEnd = text.find('\n', at);
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const std::vector<std::string> parts = fields(line);
        bool ok = true;
        // The journal names files by their names in its folder alone; here they are paths
        // as the file system spells them.
        auto inFolder = [&](const std::string& field) {
            const std::string name = unescaped(field, ok);
            // A slash would let the name reach outside the folder.
            ok &= !name.empty() && name.find('/') == std::string::npos;
            return folder + "/" + name;
        };
        // Five fields: the word, the temporary name, the target name, the size in decimal digits
        // and the checksum as exactly 16 lower-case hex digits. The digits are tested here because
        // strtoull would also accept signs and leading spaces.
        if (parts[0] == "replace" && parts.size() == 5 && !parts[3].empty() &&
            parts[3].find_first_not_of("0123456789") == std::string::npos &&
            parts[4].size() == 16 &&
            parts[4].find_first_not_of("0123456789abcdef") == std::string::npos) {
            batch.journal.replacements.push_back({inFolder(parts[1]), inFolder(parts[2]),
                                                  std::strtoull(parts[3].c_str(), nullptr, 10),
                                                  std::strtoull(parts[4].c_str(), nullptr, 16)});
        } else if (parts[0] == "remove" && parts.size() == 2) {
            batch.journal.removals.push_back(inFolder(parts[1]));
        } else {
            ok = false;
        }
        FUZZ_CHECK(ok, "the journal of %s holds the line \"%s\"", folder.c_str(), line.c_str());
    }
    // Copied before the first replacement, since the merge then overwrites the targets. Later
    // checks take the old traces from this copy, and segments point into it.
    for (const auto& [path, bytes] : fs_.files())
        if (parentFolder(path) == folder && !isHidden(path)) batch.before[path] = bytes;

    std::set<std::string> targets;
    for (const auto& r : batch.journal.replacements) {
        const char* target = r.target.c_str();
        FUZZ_CHECK(
            parentFolder(r.target) == folder && !isHidden(r.target) && batch.before.count(r.target),
            "the journal of %s replaces %s, which is no file of the folder", folder.c_str(),
            target);
        FUZZ_CHECK(targets.insert(r.target).second, "the journal replaces %s twice", target);
        FUZZ_CHECK(isStagedNameOf(nameOfPath(r.temporary), nameOfPath(r.target)),
                   "the journal replaces %s with %s, which is not a name it stages it under",
                   target, r.temporary.c_str());
        // The staged file must already be complete when the journal goes in, since a completion
        // after an interruption has nothing else to take the trace from.
        const auto staged = fs_.contents(r.temporary);
        FUZZ_CHECK(staged && staged->size() == r.size,
                   "the journal replaces %s with %llu bytes of %s, which holds %zu", target,
                   static_cast<unsigned long long>(r.size), r.temporary.c_str(),
                   staged ? staged->size() : 0);
        Checksum checksum;
        checksum.add(staged->data(), staged->size());
        FUZZ_CHECK(checksum.value() == r.checksum,
                   "the journal gives %s the checksum %016llx, its bytes sum to %016llx",
                   r.temporary.c_str(), static_cast<unsigned long long>(r.checksum),
                   static_cast<unsigned long long>(checksum.value()));
    }
    std::set<std::string> removals;
    for (const std::string& path : batch.journal.removals) {
        FUZZ_CHECK(removals.insert(path).second, "the journal removes %s twice", path.c_str());
        FUZZ_CHECK(!targets.count(path), "the journal both replaces and removes %s", path.c_str());
        FUZZ_CHECK(!isHidden(path), "the journal of %s removes the hidden %s", folder.c_str(),
                   path.c_str());
        FUZZ_CHECK(parentFolder(path) == folder && batch.before.count(path),
                   "the journal of %s removes %s, which is no file of the folder", folder.c_str(),
                   path.c_str());
    }
    // Stored with an empty set of replaced targets, which the renames that follow fill.
    batches_[folder] = std::move(batch);
}

void JoinAudit::checkReplacement(const Batch& batch, const std::string& base,
                                 const Bytes& mergedBytes) const {
    const char* name = base.c_str();
    // openBatch has made sure that every target is in the snapshot, so at() finds it.
    const Bytes& old = batch.before.at(base);
    const Segment root = segmentOf(base, old);
    FUZZ_CHECK(root.usable(), "%s was merged, but it held no whole trace with a valid start", name);
    MergedTrace trace;
    trace.merged = segmentOf(base, mergedBytes);
    const Segment& merged = trace.merged;
    const std::int64_t n = mergedBytes.size() >= sac::kHeaderBytes
                               ? decodeInt32(mergedBytes.data() + sac::offsetOf(sac::npts))
                               : -1;
    // The length must match exactly here: npts 2000 means 632 + 8000 = 8632 bytes. The checks
    // below index the merged bytes by n without testing again.
    FUZZ_CHECK(n >= 1 && mergedBytes.size() == sac::kHeaderBytes + 4 * std::uint64_t(n),
               "the merged %s holds %zu bytes for npts %lld", name, mergedBytes.size(),
               static_cast<long long>(n));

    // The floats are the header's first words, so word f starts at byte 4 * f. The four skipped
    // words may change with the samples; the others must keep their bits, even where they hold a
    // NaN.
    for (int f = 0; f < sac::kFloatEnd; ++f) {
        if (f == sac::depmin || f == sac::depmax || f == sac::e || f == sac::depmen) continue;
        FUZZ_CHECK(std::memcmp(&mergedBytes[4 * f], &old[4 * f], 4) == 0,
                   "float word %d of %s changed in the merge", f, name);
    }
    for (int i = 0; i < sac::kIntEnd; ++i) {
        // The integers follow the 70 floats, hence 70 + i in the message. npts alone may change.
        const std::size_t at = sac::offsetOf(static_cast<sac::Int>(i));
        FUZZ_CHECK(i == sac::npts || std::memcmp(&mergedBytes[at], &old[at], 4) == 0,
                   "integer word %d of %s changed from %d to %d", 70 + i, name,
                   decodeInt32(&old[at]), decodeInt32(&mergedBytes[at]));
    }
    FUZZ_CHECK(std::memcmp(&mergedBytes[sac::kFirstTextOffset], &old[sac::kFirstTextOffset],
                           sac::kTextBytes) == 0,
               "the text fields of %s changed in the merge", name);

    // depmin, depmax and depmen of the samples: the first extreme in sample order, through a
    // double, and the mean summed in double precision.
    std::int64_t largest = 0, smallest = 0;
    double sum = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const float x = merged.value(k);
        // Strict comparisons keep the first of equal extremes, so of 0 and -0 the earlier one
        // counts. A NaN loses each comparison and is never picked, except at sample 0, where
        // nothing can then displace it.
        if (merged.value(largest) < x) largest = k;
        if (merged.value(smallest) > x) smallest = k;
        sum += x;
    }
    FUZZ_CHECK(
        sampleThroughDouble(&mergedBytes[sac::offsetOf(sac::depmax)], merged.sample(largest)) &&
            sampleThroughDouble(&mergedBytes[sac::offsetOf(sac::depmin)], merged.sample(smallest)),
        "depmin and depmax of the merged %s are not its samples' extremes", name);
    const float mean = static_cast<float>(sum / static_cast<double>(n));
    const float depmen = decodeFloat(&mergedBytes[sac::offsetOf(sac::depmen)]);
    // The bits must agree, which requires summing in sample order in double and narrowing once at
    // the end. If both are NaN, the payload does not matter.
    FUZZ_CHECK(std::memcmp(&mean, &depmen, 4) == 0 || (std::isnan(mean) && std::isnan(depmen)),
               "depmen of the merged %s is %g, its samples' mean %g", name, depmen, mean);

    // The segments that may be joined into it: its own old trace and the absorbed files of
    // the same station and component.
    std::vector<Segment> absorbed;
    absorbed.reserve(batch.journal.removals.size());
    for (const std::string& path : batch.journal.removals) {
        if (isHidden(path)) continue;
        Segment s = segmentOf(path, batch.before.at(path));
        // One batch may hold several traces, so removals of another identity are passed over here;
        // checkAbsorbed looks at each of them when it is deleted.
        if (s.identity == root.identity && s.usable()) absorbed.push_back(s);
    }
    trace.members.push_back(&root);
    // absorbed no longer grows, so pointers to its elements stay valid.
    for (const Segment& s : absorbed) trace.members.push_back(&s);
    trace.at = placementsIn(trace.members, root);

    // The root's first sample stays at 0, so it has that one place to be tried at.
    const std::int64_t kept = trace.firstUnaccounted(root, 0);
    FUZZ_CHECK(kept == root.n,
               "sample %lld of %s (of %lld) was lost in the merge: the merged trace holds %s "
               "there",
               static_cast<long long>(kept + 1), name, static_cast<long long>(root.n),
               trace.whatIsAt(kept).c_str());

    // Everything else is fill, in stretches where no joined segment's sample is.
    std::vector<char> held(static_cast<std::size_t>(n), 0);
    // Marks each merged sample that equals a member's sample at one of that member's possible
    // places. Whatever is left unmarked has to be fill.
    for (const Segment* e : trace.members)
        for (std::int64_t q : trace.at.at(e->path))
            for (std::int64_t k = std::max<std::int64_t>(0, -q); k < e->n && q + k < n; ++k)
                if (sameSample(merged.sample(q + k), e->sample(k)))
                    held[static_cast<std::size_t>(q + k)] = 1;
    std::optional<float> pairLevel;
    if (!fill_ && absorbed.size() == 1) {
        // Both headers' depmen are their traces' mean levels when the trace is one pair.
        const auto depmenOf = [](const Segment& s) {
            return static_cast<double>(decodeFloat(s.bytes->data() + sac::offsetOf(sac::depmen)));
        };
        // With depmen 2 and 4 the gap must hold 3. The root's value comes from its old header, as
        // the merged one already includes the joined samples and the fill.
        pairLevel = static_cast<float>((depmenOf(absorbed[0]) + depmenOf(root)) / 2);
    }
    for (std::int64_t i = 0; i < n;) {
        if (held[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        // Chosen anew for each stretch. With no fixed fill and more than one absorbed segment the
        // expected level is not known here, so the stretch need only be constant: its first sample
        // sets the level.
        const float level = fill_ ? *fill_ : pairLevel ? *pairLevel : merged.value(i);
        const std::int64_t first = i;
        for (; i < n && !held[static_cast<std::size_t>(i)]; ++i) {
            const float x = merged.value(i);
            FUZZ_CHECK(std::memcmp(&x, &level, 4) == 0,
                       "sample %lld of the merged %s is %g: no sample of a segment joined into "
                       "it at its time, nor the fill value %g (the stretch of fill begins at "
                       "sample %lld)",
                       static_cast<long long>(i + 1), name, x, level,
                       static_cast<long long>(first + 1));
        }
    }
}

void JoinAudit::checkAbsorbed(const Batch& batch, const std::string& path) const {
    const char* name = path.c_str();
    const Bytes& before = batch.before.at(path);
    // The comparisons below use the snapshot, so it must still be what the file holds; otherwise
    // they would say nothing about the bytes being deleted.
    FUZZ_CHECK(*fs_.contents(path) == before, "%s changed after the journal went in", name);
    const Segment gone = segmentOf(path, before);
    FUZZ_CHECK(gone.usable(), "%s was absorbed, but it holds no whole trace with a valid start",
               name);

    std::vector<Segment> absorbed;
    // Gathers the file's companions as well, since its place may depend on a segment joined before
    // it and its overlapped samples may be held by another. The file itself is among them:
    // deleting() has found it in the journal, and it is usable.
    for (const std::string& other : batch.journal.removals) {
        if (isHidden(other)) continue;
        Segment s = segmentOf(other, batch.before.at(other));
        if (s.identity == gone.identity && s.usable()) absorbed.push_back(s);
    }
    // The best* values serve the failure message alone: they describe the place that accounts for
    // the most samples before one is missing.
    std::int64_t bestCount = -1, bestPlace = 0;
    std::string bestTrace, bestHeld;
    bool placed = false;
    for (const auto& r : batch.journal.replacements) {
        const Segment root = segmentOf(r.target, batch.before.at(r.target));
        if (root.identity != gone.identity || !root.usable()) continue;
        // deleting() has checked that every replacement is done, so the target now holds the
        // merged trace. This copy must live as long as trace.merged, which points into it.
        const auto now = fs_.contents(r.target);
        FUZZ_CHECK(now.has_value(), "the merged %s is gone", r.target.c_str());
        MergedTrace trace;
        trace.merged = segmentOf(r.target, *now);
        trace.members.push_back(&root);
        const Segment* self = nullptr;
        for (const Segment& s : absorbed) {
            trace.members.push_back(&s);
            if (s.path == path) self = &s;
        }
        trace.at = placementsIn(trace.members, root);
        for (std::int64_t p : trace.at.at(self->path)) {
            placed = true;
            const std::int64_t count = trace.firstUnaccounted(*self, p);
            // One place in one merged trace that accounts for every sample is enough, and the
            // remaining candidates need no look.
            if (count == gone.n) return;
            if (count > bestCount) {
                bestCount = count;
                bestPlace = p;
                bestTrace = r.target;
                bestHeld = trace.whatIsAt(p + count);
            }
        }
    }
    // Places build up from the root at 0, so a file that starts no later than each merged trace of
    // its identity gets none.
    FUZZ_CHECK(placed,
               "%s was deleted, but no merged trace of its trace (network, station, location "
               "code, component, delta and b) has a segment that starts before it",
               name);
    // Reached only when every place fell short. With bestCount 600 and bestPlace 1000, the message
    // names sample 601 of the file and sample 1601 of the merged trace, both counted from 1.
    FUZZ_CHECK(false,
               "sample %lld of %s (of %lld) is lost: it belongs at sample %lld of the merged %s, "
               "which holds %s",
               static_cast<long long>(bestCount + 1), name, static_cast<long long>(gone.n),
               static_cast<long long>(bestPlace + bestCount + 1), bestTrace.c_str(),
               bestHeld.c_str());
}
