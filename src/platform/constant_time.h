#pragma once

#include <cstddef>

namespace utils::crypto {

// Compares two byte strings in time that depends only on their length, never
// on where they differ, so that MACs and derived keys can be checked without
// leaking how many leading bytes an attacker guessed right. Two empty strings
// are equal whatever their pointers; a null pointer with a non-zero length
// equals nothing. Thread-safe.
bool constantTimeEquals(const void* a, std::size_t aLength, const void* b, std::size_t bLength);

}  // namespace utils::crypto
