#pragma once
// Numbers nobody can foretell, for names another user must not guess.

#include <cstdint>
#include <string>

// From the system's source of randomness at each call: one seen tells nothing of the next.
std::uint64_t randomNumber();

// 16 lower-case hexadecimal digits of a random number.
std::string randomDigits();
