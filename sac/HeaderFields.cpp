/*
 * Keeps a small subset of a SAC header for each file and can build a header record back from it.
 * Numbers are copied field by field, while the four texts are packed into one block that files
 * with equal texts can share through a TextsPool. The slotOf overloads fix where a field lives and
 * reject fields outside the subset. Separately, headerDigest reduces the raw header bytes to 64
 * bits for telling headers apart.
 */
#include "sac/HeaderFields.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

constexpr sac::Float kFloats[] = {sac::delta, sac::b, sac::depmen};
constexpr sac::Int kInts[] = {sac::nzyear, sac::nzjday, sac::nzhour, sac::nzmin,
                              sac::nzsec,  sac::nzmsec, sac::npts};
// A text added here also needs a slot in slotOf, or the constructor throws, and eight more
// characters of room in TraceTexts.
constexpr sac::Text kTexts[] = {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole};
constexpr std::size_t kTextWidth = 8;

[[noreturn]] void notKept(const char* kind, int field) {
    throw std::logic_error(std::string("the ") + kind + " header field " + std::to_string(field) +
                           " is not kept for each file");
}

std::size_t textOffset(sac::Text field) {
    return sac::offsetOf(field) - sac::kFirstTextOffset;
}

// Each step can be undone, the multipliers being odd, so different inputs keep different results.
std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::size_t HeaderFields::slotOf(sac::Float field) {
    switch (field) {
        case sac::delta:
            return 0;
        case sac::b:
            return 1;
        case sac::depmen:
            return 2;
        default:
            notKept("float", field);
    }
}

std::size_t HeaderFields::slotOf(sac::Int field) {
    // The enum value doubles as the slot, which relies on these six being numbered 0 to 5, just
    // below the 6 of npts.
    if (field >= sac::nzyear && field <= sac::nzmsec) return static_cast<std::size_t>(field);
    if (field == sac::npts) return 6;
    notKept("integer", field);
}

std::size_t HeaderFields::slotOf(sac::Text field) {
    switch (field) {
        case sac::kstnm:
            return 0;
        case sac::kcmpnm:
            return 1;
        case sac::knetwk:
            return 2;
        case sac::khole:
            return 3;
        default:
            notKept("text", field);
    }
}

std::size_t TextsPool::Hash::operator()(const TraceTexts& texts) const {
    return std::hash<std::string_view>{}(std::string_view(texts.data(), texts.size()));
}

std::shared_ptr<const TraceTexts> TextsPool::shared(const TraceTexts& texts) {
    constexpr std::size_t kKeptAtMost = 1 << 16;
    if (auto found = kept_.find(texts); found != kept_.end()) return found->second;
    auto copy = std::make_shared<const TraceTexts>(texts);
    // Once 65536 blocks are kept, new texts still get a valid copy, but it isn't remembered and
    // later equal texts won't share it.
    if (kept_.size() < kKeptAtMost) kept_.emplace(texts, copy);
    return copy;
}

HeaderFields::HeaderFields(const SacHeaderRecord& header, TextsPool* pool) {
    for (sac::Float field : kFloats) (*this)[field] = header[field];
    for (sac::Int field : kInts) (*this)[field] = header[field];
    TraceTexts texts;
    for (sac::Text field : kTexts)
        std::copy_n(header.texts.begin() + textOffset(field), kTextWidth,
                    texts.begin() + kTextWidth * slotOf(field));
    texts_ = pool ? pool->shared(texts) : std::make_shared<const TraceTexts>(texts);
}

std::string HeaderFields::text(sac::Text field) const {
    // Looked up first, so a field that isn't kept throws even when there are no texts.
    const std::size_t slot = slotOf(field);
    if (!texts_) return std::string(kTextWidth, '\0');
    // All eight characters are returned, padding included; khole, slot 3, is characters 24 to 31.
    return std::string(texts_->data() + kTextWidth * slot, kTextWidth);
}

// Fields outside the subset stay as a new SacHeaderRecord sets them, so this doesn't reproduce the
// full original header.
SacHeaderRecord HeaderFields::record() const {
    SacHeaderRecord header;
    for (sac::Float field : kFloats) header[field] = (*this)[field];
    for (sac::Int field : kInts) header[field] = (*this)[field];
    if (texts_)
        for (sac::Text field : kTexts)
            std::copy_n(texts_->begin() + kTextWidth * slotOf(field), kTextWidth,
                        header.texts.begin() + textOffset(field));
    return header;
}

std::uint64_t headerDigest(const HeaderBytes& bytes) {
    // The loop copies whole 8-byte words, so a remainder would make the last memcpy read past the
    // end.
    static_assert(sac::kHeaderBytes % 8 == 0);
    // Each step maps the digest so far one to one for a given word, and different words to
    // different digests, so that a change of one word always shows.
    std::uint64_t digest = 0x243F6A8885A308D3ull;
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t word;
        // Words are taken in the machine's own byte order, so digests compare only between
        // machines that share it.
        std::memcpy(&word, bytes.data() + at, 8);
        digest = std::rotl(digest ^ word, 29) * 0x9E3779B97F4A7C15ull;
    }
    return mixed(digest);
}
