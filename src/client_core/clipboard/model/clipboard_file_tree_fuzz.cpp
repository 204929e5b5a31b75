// Descriptor lists from the peer (a serialised descriptor segment) against
// the clipboard file system's tree: whatever is accepted is a proper tree
// inside its task directory.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client_core/clipboard/model/clipboard_file_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz_pb::ClipboardFileDescriptorSegment segment;
    if (!segment.ParseFromArray(data, int(size))) return 0;
    const std::vector<qz_pb::ClipboardFileDescriptor> list(segment.file_descs().begin(), segment.file_descs().end());
    constexpr uint64_t kFirst = 2;
    const auto tree = client_core::clipboard::buildTaskTree(7, kFirst, list);
    if (!tree) return 0;
    if (tree->size() != list.size() + 1) __builtin_trap();
    for (const auto& [inode, entry] : *tree) {
        if (inode < kFirst || inode > kFirst + list.size()) __builtin_trap();
        if (inode == kFirst) continue;
        const auto parent = tree->find(entry.parent);
        if (parent == tree->end() || !S_ISDIR(parent->second.attr.st_mode) || parent->first >= inode) __builtin_trap();
        const std::string& name = parent->second.childNames.at(inode);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
        if ((entry.attr.st_mode & 07777) > 0777) __builtin_trap();
    }
    return 0;
}
