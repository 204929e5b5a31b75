#include "client_core/clipboard/model/paste_report.h"

#include <unordered_map>

namespace client_core::clipboard {
namespace {

constexpr uint32_t kFolderAttributes = 0x10;
constexpr size_t kMaxExtensionChars = 10;

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return "unknown";
    return name.substr(dot + 1, kMaxExtensionChars);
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
