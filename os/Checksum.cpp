/*
 * Sums a byte stream in stripes of 32 bytes, one 8-byte word to each of four lanes, and holds an
 * unfinished stripe in pending_ until later bytes complete it. The result folds lanes, length and
 * leftover bytes together without changing them, so it can be asked for midway and adding can go
 * on. The text functions carry the sum as fixed-width hexadecimal.
 */
#include "os/Checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;

std::uint64_t rotated(std::uint64_t x, int bits) {
    // bits must stay within 1 to 63: a shift by 64 is undefined.
    return (x << bits) | (x >> (64 - bits));
}

// Little-endian whatever the machine, so that a file's sum is the same everywhere.
std::uint64_t word(const unsigned char* bytes) {
    std::uint64_t x = 0;
    for (int k = 7; k >= 0; --k) x = (x << 8) | bytes[k];
    return x;
}

std::uint64_t mixed(std::uint64_t lane, std::uint64_t input) {
    return rotated(lane + input * kPrime2, 31) * kPrime1;
}

}  // namespace

void Checksum::addStripe(const unsigned char* stripe) {
    for (std::size_t lane = 0; lane < 4; ++lane)
        lanes_[lane] = mixed(lanes_[lane], word(stripe + 8 * lane));
}

void Checksum::add(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    total_ += count;
    // An open stripe is filled first, so stripes fall at the same stream positions however the
    // bytes are split. With 20 pending and 50 given, 12 complete the stripe, 32 go straight in and
    // 6 stay pending.
    if (pendingBytes_ > 0) {
        const std::size_t taken = std::min(count, kStripe - pendingBytes_);
        std::memcpy(pending_.data() + pendingBytes_, bytes, taken);
        pendingBytes_ += taken;
        bytes += taken;
        count -= taken;
        // Going on from here would reset pendingBytes_ to 0 and lose the bytes just stored.
        if (pendingBytes_ < kStripe) return;
        addStripe(pending_.data());
        pendingBytes_ = 0;
    }
    for (; count >= kStripe; bytes += kStripe, count -= kStripe) addStripe(bytes);
    std::memcpy(pending_.data(), bytes, count);
    pendingBytes_ = count;
}

std::uint64_t Checksum::value() const {
    std::uint64_t sum = rotated(lanes_[0], 1) + rotated(lanes_[1], 7) + rotated(lanes_[2], 12) +
                        rotated(lanes_[3], 18);
    for (std::uint64_t lane : lanes_) sum = (sum ^ mixed(0, lane)) * kPrime1;
    sum ^= total_;
    // The bytes of a stripe begun but not finished, one at a time.
    for (std::size_t k = 0; k < pendingBytes_; ++k)
        sum = rotated(sum ^ (pending_[k] * kPrime2), 11) * kPrime1;
    // Multiplication carries only upwards; these shifts bring high bits down to the low ones.
    sum ^= sum >> 33;
    sum *= kPrime2;
    sum ^= sum >> 29;
    return sum;
}

std::string checksumText(std::uint64_t checksum) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(checksum));
    return text;
}

bool parseChecksum(const std::string& text, std::uint64_t& checksum) {
    // On failure checksum keeps its old value.
    if (text.size() != 16) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    checksum = value;
    return true;
}
