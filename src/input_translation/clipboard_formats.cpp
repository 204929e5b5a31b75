#include "input_translation/clipboard_formats.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "input_translation/device_kind.h"

namespace {

// Registered formats have no fixed number on Windows; the peers agree on these.
constexpr int32_t kCfText = 1;
constexpr int32_t kCfDib = 8;
constexpr int32_t kCfUnicodeText = 13;
constexpr int32_t kHtmlFormatId = 5000;
constexpr int32_t kFileGroupDescriptorId = 5001;
constexpr int32_t kFileContentsId = 5002;

constexpr std::string_view kFileGroupDescriptor = "FileGroupDescriptorW";
constexpr std::string_view kFileContents = "FileContents";
constexpr std::string_view kMacFileUrl = "public.file-url";

using FormatTable = std::unordered_map<std::string, ClipboardFormatList>;

const FormatTable& windowsToMacTable() {
    static const FormatTable table = {
        {"CF_UNICODETEXT", {{"public.utf16-plain-text", 0}, {"public.utf8-plain-text", 0}}},
        {"predefined_13", {{"public.utf16-plain-text", 0}, {"public.utf8-plain-text", 0}}},
        {"CF_TEXT", {{"public.plain-text", 0}}},
        {"predefined_1", {{"public.plain-text", 0}}},
        {"CF_DIB", {{"public.tiff", 0}}},
        {"predefined_8", {{"public.tiff", 0}}},
        {"HTML Format", {{"public.html", 0}}},
        {"FileGroupDescriptorW", {{"public.file-url", 0}}},
        {"FileContents", {{"public.file-url", 0}}},
    };
    return table;
}

const FormatTable& macToWindowsTable() {
    static const FormatTable table = {
        {"public.utf16-plain-text", {{"CF_UNICODETEXT", kCfUnicodeText}}},
        {"public.utf8-plain-text", {{"CF_UNICODETEXT", kCfUnicodeText}}},
        {"public.plain-text", {{"CF_TEXT", kCfText}}},
        {"public.tiff", {{"CF_DIB", kCfDib}}},
        {"public.html", {{"HTML Format", kHtmlFormatId}}},
        {"public.file-url", {{"FileGroupDescriptorW", kFileGroupDescriptorId}, {"FileContents", kFileContentsId}}},
    };
    return table;
}

void appendNew(ClipboardFormatList& result, const ClipboardFormatItem& item) {
    const bool present = std::any_of(result.begin(), result.end(),
                                     [&](const ClipboardFormatItem& have) { return have.name == item.name; });
    if (!present) result.push_back(item);
}

void appendMapped(ClipboardFormatList& result, const FormatTable& table, const std::string& key) {
    const auto row = table.find(key);
    if (row == table.end()) return;
    for (const ClipboardFormatItem& item : row->second) appendNew(result, item);
}

ClipboardFormatList macToWindows(const ClipboardFormatList& formats) {
    ClipboardFormatList result;
    for (const ClipboardFormatItem& item : formats) appendMapped(result, macToWindowsTable(), item.name);
    return result;
}

// A file offer becomes a file URL only when both halves of the Windows file
// transfer formats are there: one without the other cannot be pasted.
ClipboardFormatList windowsToMac(const ClipboardFormatList& formats) {
    ClipboardFormatList result;
    bool sawDescriptor = false;
    bool sawContents = false;
    for (const ClipboardFormatItem& item : formats) {
        if (item.name == kFileGroupDescriptor) {
            sawDescriptor = true;
            continue;
        }
        if (item.name == kFileContents) {
            sawContents = true;
            continue;
        }
        const std::string key = item.name.empty() ? "predefined_" + std::to_string(item.id) : item.name;
        appendMapped(result, windowsToMacTable(), key);
    }
    if (sawDescriptor && sawContents) appendNew(result, {std::string(kMacFileUrl), 0});
    return result;
}

}  // namespace

ClipboardFormatList ClipboardFormatMapper::mapFormats(int32_t fromKind, int32_t toKind,
                                                      const ClipboardFormatList& formats) const {
    if (fromKind == toKind) return formats;
    if (fromKind == kDeviceKindMac && toKind == kDeviceKindWindows) return macToWindows(formats);
    if (fromKind == kDeviceKindWindows && toKind == kDeviceKindMac) return windowsToMac(formats);
    return {};
}

ClipboardFormatList ClipboardFormatMapper::supportedFormats(int32_t kind) const {
    switch (kind) {
        case kDeviceKindWindows:
            return {{"CF_UNICODETEXT", kCfUnicodeText},
                    {"CF_TEXT", kCfText},
                    {"CF_DIB", kCfDib},
                    {"HTML Format", kHtmlFormatId},
                    {"FileGroupDescriptorW", kFileGroupDescriptorId},
                    {"FileContents", kFileContentsId}};
        case kDeviceKindMac:
            return {{"public.utf16-plain-text", 0},
                    {"public.utf8-plain-text", 0},
                    {"public.plain-text", 0},
                    {"public.tiff", 0},
                    {"public.html", 0},
                    {"public.file-url", 0}};
        default:
            return {};
    }
}
