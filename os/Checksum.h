#pragma once
// A 64-bit checksum of a byte stream, to tell whether a file still holds what was written
// to it. Four lanes of 8 bytes each take a multiply and a rotation per step, so a long
// trace is summed at the speed it is read; the bytes may come in pieces of any length and
// give the sum of the whole. Not a defence against a forger who reads the file: it catches
// a file cut short, emptied, or holding other bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Checksum {
  public:
    void add(const void* bytes, std::size_t count);
    std::uint64_t value() const;  // of everything added so far

  private:
    static constexpr std::size_t kStripe = 32;
    void addStripe(const unsigned char* stripe);

    std::array<std::uint64_t, 4> lanes_{0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu,
                                        0x165667B19E3779F9u, 0x85EBCA77C2B2AE63u};
    std::array<unsigned char, kStripe> pending_{};
    std::size_t pendingBytes_ = 0;
    std::uint64_t total_ = 0;
};

// The checksum as 16 lower-case hexadecimal digits, and back; false for anything else.
std::string checksumText(std::uint64_t checksum);
bool parseChecksum(const std::string& text, std::uint64_t& checksum);
