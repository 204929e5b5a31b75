#include "client_core/clipboard/model/paste_report.h"

#include <unordered_map>

#include <utf8.h>

namespace client_core::clipboard {
namespace {

constexpr uint32_t kFolderAttributes = 0x10;
constexpr size_t kMaxExtensionChars = 10;

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return "unknown";
    const std::string extension = name.substr(dot + 1);
    if (!utf8::is_valid(extension.begin(), extension.end())) return extension.substr(0, kMaxExtensionChars);
    // Cut at a character, never inside one: the report is UTF-8 text.
    auto end = extension.begin();
    for (size_t taken = 0; taken < kMaxExtensionChars && end != extension.end(); ++taken) {
        utf8::next(end, extension.end());
    }
    return std::string(extension.begin(), end);
}

}  // namespace

PasteReport makePasteReport(const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors) {
    int64_t folders = 0;
    std::unordered_map<std::string, int64_t> extensions;
    for (const qz_pb::ClipboardFileDescriptor& descriptor : descriptors) {
        const std::string& name = descriptor.file_name();
        if (name.empty() || name.find_first_of("/\\") != std::string::npos) continue;
        if (descriptor.file_attributes() == kFolderAttributes) {
            ++folders;
        } else {
            ++extensions[extensionOf(name)];
        }
    }
    PasteReport report;
    report.count = folders;
    if (folders > 0) report.typeString = "folder:" + std::to_string(folders);
    for (const auto& [extension, count] : extensions) {
        report.count += count;
        if (!report.typeString.empty()) report.typeString += ", ";
        report.typeString += extension + ":" + std::to_string(count);
    }
    return report;
}

}  // namespace client_core::clipboard
