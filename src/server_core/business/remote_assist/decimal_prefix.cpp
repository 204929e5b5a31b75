#include "server_core/business/remote_assist/decimal_prefix.h"

#include <cctype>

namespace host {

std::optional<int64_t> readDecimalPrefix(std::string_view text, int64_t minimum, int64_t maximum) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t firstDigit = at;
    // Accumulated as a negative number, whose range holds INT64_MIN.
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (at == firstDigit) return std::nullopt;
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

}  // namespace host
