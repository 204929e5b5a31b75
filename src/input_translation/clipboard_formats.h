#pragma once

// Clipboard format names of the Windows and Mac device kinds and the rules
// that map a list of offered formats from one kind to the other. Stateless;
// any thread.

#include <cstdint>
#include <string>
#include <vector>

struct ClipboardFormatItem {
    std::string name;  // Windows: may be empty for a predefined format known by number
    int32_t id = 0;    // Windows clipboard format number; 0 for Mac formats
    bool operator==(const ClipboardFormatItem&) const = default;
};

using ClipboardFormatList = std::vector<ClipboardFormatItem>;

class ClipboardFormatMapper {
public:
    // Rewrites `formats` offered by a `fromKind` device for a `toKind` device.
    // Same kind: an unchanged copy. Windows and Mac in either direction:
    // each target format once, in the order the sources ask for them. Any
    // other pair: empty.
    ClipboardFormatList mapFormats(int32_t fromKind, int32_t toKind, const ClipboardFormatList& formats) const;

    // The formats a device of `kind` offers; empty for Android and iOS.
    ClipboardFormatList supportedFormats(int32_t kind) const;
};
