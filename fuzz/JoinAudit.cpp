#include "fuzz/JoinAudit.h"

#include <cmath>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "sac/SacHeaderRecord.h"

namespace {

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

SacHeaderRecord headerOf(const std::vector<unsigned char>& file) {
    HeaderBytes bytes{};
    std::memcpy(bytes.data(), file.data(), bytes.size());
    return decodeHeader(bytes);
}

// Sample k (from 0) as its four bytes.
const unsigned char* sampleAt(const std::vector<unsigned char>& file, std::int64_t k) {
    return file.data() + sac::kHeaderBytes + 4 * k;
}

// The trace part a file holds for its npts, or -1 when the file is shorter than that.
std::int64_t samplesHeld(const std::vector<unsigned char>& file) {
    if (file.size() < sac::kHeaderBytes) return -1;
    const std::int64_t n = headerOf(file)[sac::npts];
    if (n < 1 || file.size() < sac::kHeaderBytes + 4 * std::uint64_t(n)) return -1;
    return n;
}

bool sameValue(float a, float b) {
    return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

JoinAudit::JoinAudit(MemoryFileSystem& fs, std::optional<float> fill) : fs_(fs), fill_(fill) {
    fs_.beforeRename = [this](const std::string& from, const std::string& to) {
        replaced(from, to);
    };
    fs_.beforeUnlink = [this](const std::string& path) { deleting(path); };
}

JoinAudit::~JoinAudit() {
    fs_.beforeRename = nullptr;
    fs_.beforeUnlink = nullptr;
}

void JoinAudit::replaced(const std::string& from, const std::string& to) {
    FUZZ_CHECK(nameOf(from)[0] == '.', "%s was renamed to %s: only temporary files are renamed",
               from.c_str(), to.c_str());
    auto before = fs_.contents(to);
    FUZZ_CHECK(before.has_value(), "%s replaced %s, which was not there", from.c_str(), to.c_str());
    pending_ = Rewrite{to, std::move(*before)};
}

void JoinAudit::deleting(const std::string& path) {
    if (nameOf(path)[0] == '.') return;  // a temporary file cleared away
    FUZZ_CHECK(pending_.has_value(), "%s was deleted, but no base was rewritten before",
               path.c_str());
    const Rewrite rewrite = std::move(*pending_);
    pending_.reset();
    const char* base = rewrite.base.c_str();
    FUZZ_CHECK(rewrite.base != path && parentFolder(rewrite.base) == parentFolder(path),
               "%s was deleted after %s was rewritten", path.c_str(), base);

    const std::vector<unsigned char> candidate = *fs_.contents(path);
    const std::vector<unsigned char> merged = *fs_.contents(rewrite.base);
    const std::vector<unsigned char>& old = rewrite.before;
    const std::int64_t nCandidate = samplesHeld(candidate), nOld = samplesHeld(old);
    FUZZ_CHECK(nCandidate >= 1, "%s was appended, but it holds no whole trace", path.c_str());
    FUZZ_CHECK(nOld >= 1, "the base %s was merged, but it held no whole trace", base);
    FUZZ_CHECK(merged.size() >= sac::kHeaderBytes, "the merged %s is shorter than a header", base);
    const SacHeaderRecord head = headerOf(merged), oldHead = headerOf(old),
                          nextHead = headerOf(candidate);
    const std::int64_t n = head[sac::npts];
    FUZZ_CHECK(n >= 1 && merged.size() == sac::kHeaderBytes + 4 * std::uint64_t(n),
               "the merged %s holds %zu bytes for npts %lld", base, merged.size(),
               static_cast<long long>(n));
    const std::int64_t kept = n - nCandidate;
    FUZZ_CHECK(kept >= 1, "the merged %s (npts %lld) cannot hold the %lld samples of %s", base,
               static_cast<long long>(n), static_cast<long long>(nCandidate), path.c_str());

    FUZZ_CHECK(std::memcmp(sampleAt(merged, kept), sampleAt(candidate, 0), 4 * nCandidate) == 0,
               "the samples of %s are not at the end of %s", path.c_str(), base);
    const std::int64_t common = kept < nOld ? kept : nOld;
    FUZZ_CHECK(std::memcmp(sampleAt(merged, 0), sampleAt(old, 0), 4 * common) == 0,
               "the first %lld samples of %s changed", static_cast<long long>(common), base);
    const float fill =
        fill_ ? *fill_
              : static_cast<float>((double(nextHead[sac::depmen]) + double(oldHead[sac::depmen])) /
                                   2);
    for (std::int64_t k = nOld; k < kept; ++k)
        FUZZ_CHECK(sameValue(decodeFloat(sampleAt(merged, k)), fill),
                   "fill sample %lld of %s is %g, expected %g", static_cast<long long>(k + 1), base,
                   decodeFloat(sampleAt(merged, k)), fill);

    for (int f = 0; f < sac::kFloatEnd; ++f) {
        if (f == sac::depmin || f == sac::depmax || f == sac::e || f == sac::depmen) continue;
        const float a = head[static_cast<sac::Float>(f)], b = oldHead[static_cast<sac::Float>(f)];
        FUZZ_CHECK(std::memcmp(&a, &b, 4) == 0, "float word %d of %s changed in the merge", f,
                   base);
    }
    for (int i = 0; i < sac::kIntEnd; ++i)
        FUZZ_CHECK(i == sac::npts || head.ints[i] == oldHead.ints[i],
                   "integer word %d of %s changed from %d to %d", 70 + i, base, oldHead.ints[i],
                   head.ints[i]);
    FUZZ_CHECK(head.texts == oldHead.texts, "the text fields of %s changed", base);
    FUZZ_CHECK(head.text(sac::kstnm) == nextHead.text(sac::kstnm) &&
                   head.text(sac::kcmpnm) == nextHead.text(sac::kcmpnm),
               "%s of another trace was appended to %s", path.c_str(), base);
    ++joins_;
}
