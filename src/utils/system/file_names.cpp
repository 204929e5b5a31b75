/*
 * Screens names by their text and joins relative paths to a base folder. The relative-path check
 * splits its input and puts each component through the single-name check, so both follow one set
 * of rules. The resolver stands apart: it applies none of those name rules itself and tests only
 * that the joined, normalised result stays within the base.
 */
#include "utils/system/file_names.h"

#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"

#include <array>
#include <string_view>

namespace utils {
namespace {

constexpr std::string_view kForbiddenCharacters = "\\/:<>\"|?*";

bool hasForbiddenByte(std::string_view name) {
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xd0 would be negative and count as a control
        // byte without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || kForbiddenCharacters.find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Names that Windows maps to devices; a peer on such a system must never be
// asked to create them, whatever extension follows.
bool isReservedDeviceStem(std::string_view stem) {
    switch (stem.size()) {
    case 3: {
        static constexpr std::array<std::string_view, 4> kNames{"CON", "PRN", "AUX", "NUL"};
        for (const std::string_view reserved : kNames) {
            if (string::equalsIgnoreCase(stem, reserved)) {
                return true;
            }
        }
        return false;
    }
    case 4:
        return (string::equalsIgnoreCase(stem.substr(0, 3), "COM") ||
                string::equalsIgnoreCase(stem.substr(0, 3), "LPT")) &&
               stem[3] >= '1' && stem[3] <= '9';
    case 6:
        return string::equalsIgnoreCase(stem, "CLOCK$");
    default:
        return false;
    }
}

}  // namespace

bool isSafeFileName(const std::filesystem::path& name) {
    if (name.empty() || name.has_root_path()) {
        return false;
    }
    const std::string& text = name.native();
    // For "a/b" filename() is "b" and for "dir/" it is empty, so only a single component equals
    // its own filename.
    if (text != name.filename().native() || !string::isValidUtf8(text)) {
        return false;
    }
    if (text == "." || text == ".." || hasForbiddenByte(text)) {
        return false;
    }
    // Cut at the first dot, not the last: "aux.tar.gz" gives "aux". Without a dot, find returns
    // npos and the whole name is the stem.
    const std::string_view view(text);
    return !isReservedDeviceStem(view.substr(0, view.find('.')));
}

bool isSafeRelativePath(const std::filesystem::path& path) {
    if (path.empty() || path.has_root_path()) {
        return false;
    }
    std::string text = path.native();
    // Looked for in the raw text, since path iteration merges repeated separators and the loop
    // below would not see them.
    if (!string::isValidUtf8(text) || text.find("//") != std::string::npos) {
        return false;
    }
    // Iterating "dir/sub/" would yield an empty last element, which isSafeFileName rejects.
    if (text.back() == '/') {
        text.pop_back();
        if (text.empty()) {
            return false;
        }
    }
    for (const std::filesystem::path& component : std::filesystem::path(text)) {
        if (!isSafeFileName(component)) {
            return false;
        }
    }
    return true;
}

bool resolvePathWithin(const std::filesystem::path& base, const std::filesystem::path& relative,
                       std::filesystem::path& out) {
    std::filesystem::path normalBase = absoluteNormalPath(base);
    if (normalBase.empty()) {
        return false;
    }
    // A base written as "dir/" ends in an empty element, which no path below
    // it shares; the folder is meant.
    if (!normalBase.has_filename() && normalBase.has_relative_path()) {
        normalBase = normalBase.parent_path();
    }
    // An absolute `relative` replaces the base in operator/, so "/etc/passwd" comes out unchanged
    // and is left to the containment check.
    const std::filesystem::path candidate = absoluteNormalPath(normalBase / relative);
    if (candidate.empty() || !isPathWithin(normalBase, candidate)) {
        return false;
    }
    out = candidate;
    return true;
}

}  // namespace utils
