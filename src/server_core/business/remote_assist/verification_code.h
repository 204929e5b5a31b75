#pragma once

// The remote-assistance verification code: one letter, one digit and
// further letters or digits from a 33-character alphabet without I, O and
// 0, in shuffled order, drawn from a Mersenne Twister seeded with 624 words
// of secure randomness. Without secure randomness (the crypto pool and the
// system's random device both failing) no code is made: a generator seeded
// from the clock would make codes an attacker can guess.
//
// Threading: pure; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kCodeDigits = "123456789";
inline constexpr std::size_t kVerificationCodeLength = 8;

struct CodeRandomSources {
    // Fills the buffer from the crypto pool; false on failure.
    std::function<bool(void*, std::size_t)> secure;
    // `count` words of the system's non-deterministic random device; empty
    // when it is unavailable or reports no entropy.
    std::function<std::optional<std::vector<uint32_t>>(std::size_t count)> device;
};

CodeRandomSources defaultCodeRandomSources();

// Empty when no secure seed could be had (logged).
std::optional<std::mt19937> seedVerificationCodeRng(const CodeRandomSources& sources);

// Empty for a length below 3 or without a secure seed (both logged).
std::string generateVerificationCode(std::size_t length, const CodeRandomSources& sources = defaultCodeRandomSources());

}  // namespace host
