/*
 * Removes every `name=value` field from a space-separated text, each value ending at the next
 * space.
 */
#include "shared/business/input_diag/input_diag_fields.h"

namespace InputDiag {

std::string stripField(std::string_view body, std::string_view name) {
    const std::string needle = std::string(name) + "=";
    std::string out(body);
    size_t position = 0;
    while ((position = out.find(needle, position)) != std::string::npos) {
        // A match inside a longer word is skipped: stripping `id` leaves `uid=7` alone.
        if (position != 0 && out[position - 1] != ' ') {
            position += needle.size();
            continue;
        }
        const size_t space = out.find(' ', position + needle.size());
        out.erase(position, space == std::string::npos ? std::string::npos : space - position + 1);
    }
    return out;
}

}  // namespace InputDiag
