/*
 * Wraps the thread id call and the reentrant calendar functions, and builds a UUID from 16 random
 * bytes by fixing the version and variant bits before writing them as hex.
 */
#include "utils/system/process_utils.h"

#include <array>

#include <openssl/rand.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace utils {

std::int64_t currentThreadId() { return static_cast<std::int64_t>(::syscall(SYS_gettid)); }

bool toLocalTm(std::int64_t seconds, std::tm& out) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    return ::localtime_r(&time, &out) != nullptr;
}

bool toUtcTm(std::int64_t seconds, std::tm& out) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    return ::gmtime_r(&time, &out) != nullptr;
}

std::wstring generateUuid() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return {};
    }
    // The high half of byte 6 becomes 4, the version: 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, the variant: 0xFF turns into 0xBF, so the first digit is 8, 9, a
    // or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen goes in before each of these bytes, which makes 32 digits and 4 hyphens.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back(L'-');
        }
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace utils
