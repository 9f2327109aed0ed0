#pragma once
// The fields of a SAC header that planning a merge reads and its reports show, kept for
// every file of a folder in place of the whole 632-byte header: the names of the trace
// (kstnm, kcmpnm, knetwk, khole), delta, b, npts, the reference time (nzyear to nzmsec) and
// depmen, from which a mean fill level is taken. Any other field is not there to read:
// asking for one is a logic_error.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "sac/SacHeaderRecord.h"

// kstnm, kcmpnm, knetwk and khole as stored, 8 bytes each.
using TraceTexts = std::array<char, 32>;

// Hands out one shared copy of each set of texts it is given, so that the files of one
// trace keep their texts once. Past a bound it keeps no more, and hands out copies of their
// own, so that a folder whose every file names another station costs no more than that.
class TextsPool {
  public:
    std::shared_ptr<const TraceTexts> shared(const TraceTexts& texts);

  private:
    struct Hash {
        std::size_t operator()(const TraceTexts& texts) const;
    };
    std::unordered_map<TraceTexts, std::shared_ptr<const TraceTexts>, Hash> kept_;
};

class HeaderFields {
  public:
    HeaderFields() = default;
    // The texts come from the pool where one is given.
    explicit HeaderFields(const SacHeaderRecord& header, TextsPool* pool = nullptr);

    float& operator[](sac::Float field) { return floats_[slotOf(field)]; }
    float operator[](sac::Float field) const { return floats_[slotOf(field)]; }
    std::int32_t& operator[](sac::Int field) { return ints_[slotOf(field)]; }
    std::int32_t operator[](sac::Int field) const { return ints_[slotOf(field)]; }
    // The field's full 8 bytes, trailing blanks and NUL characters included.
    std::string text(sac::Text field) const;

    // A whole header that holds these fields and zero in every other: for the routines that
    // take a whole header.
    SacHeaderRecord record() const;

  private:
    static std::size_t slotOf(sac::Float field);
    static std::size_t slotOf(sac::Int field);
    static std::size_t slotOf(sac::Text field);

    std::array<float, 3> floats_{};
    std::array<std::int32_t, 7> ints_{};
    std::shared_ptr<const TraceTexts> texts_;  // none: all NUL
};

// A digest of a header's 632 bytes, to tell whether a file still holds the header it was
// planned on without keeping that header. Headers that differ in one 8-byte word always
// differ in their digests; headers changed in several have the same one with a chance of
// about one in 2^64, unless the change is contrived to that end.
std::uint64_t headerDigest(const HeaderBytes& bytes);
