/*
 * Joins two 32-bit draws into one 64-bit number and prints it zero-padded to a fixed width.
 */
#include "os/Random.h"

#include <cstdio>
#include <random>

std::uint64_t randomNumber() {
    std::random_device source;
    return (std::uint64_t(source()) << 32) ^ source();
}

std::string randomDigits() {
    // Sixteen digits and the closing null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(randomNumber()));
    return text;
}
