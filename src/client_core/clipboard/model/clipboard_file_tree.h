#pragma once

// The tree of one clipboard task as the clipboard file system shows it,
// built from the peer's descriptor list: a directory per task, entries
// numbered after it in list order, folders before their contents.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

inline constexpr uint64_t kRootInode = 1;

struct InodeEntry {
    uint64_t inode = 0;
    uint64_t parent = 0;
    uint32_t taskId = 0;
    uint32_t index = 0;  // position of the entry's descriptor in the list
    struct stat attr {};
    std::map<std::string, uint64_t> children;
    std::map<uint64_t, std::string> childNames;
};

struct stat makeAttr(uint64_t inode, mode_t mode, nlink_t links, uint64_t size, int64_t mtime);
mode_t permissionsOf(const qz_pb::ClipboardFileDescriptor& descriptor);

// The task directory (inode `first`) and descriptor i as inode first + i + 1;
// nothing when any name could leave the task, repeats, or comes before its
// folder, or a size or mode is out of range.
std::optional<std::map<uint64_t, InodeEntry>> buildTaskTree(uint32_t taskId, uint64_t first,
                                                            const std::vector<qz_pb::ClipboardFileDescriptor>& list);

}  // namespace client_core::clipboard
