#pragma once

// The local files this side offers to the peer, as one flat list: one entry
// per file or folder, folders walked depth-first, each with the record sent
// to the peer and, for a file, the file opened while the list was built.
// Contents are later read through that descriptor, never through the path,
// and symbolic links are never followed. Building is all or nothing.
//
// Threading: the builders block on the file system (run them on the
// "clipboard-files" runner). A built list never changes, so its operations
// may run on any thread at once; an entry's file closes with the last copy
// of the list or of the entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x20;

struct ClipFileEntry {
    std::string name;  // relative, "\" separated; equals descriptor.file_name()
    qz_pb::ClipboardFileDescriptor descriptor;
    std::shared_ptr<int> file;  // open regular file; empty for a folder
};

class ClipFileDescriptor {
public:
    static constexpr size_t kMaxEntries = 100000;
    static constexpr int kMaxDepth = 64;
    static constexpr uint32_t kMaxReadBytes = 512000;

    explicit ClipFileDescriptor(uint32_t id) : id(id) {}

    bool entryAt(uint32_t index, ClipFileEntry& entry) const;
    // Visits min(maximum, size - first) entries from `first`; returns the count.
    uint32_t forEachDescriptor(uint32_t first, uint32_t maximum,
                               const std::function<void(const ClipFileEntry&)>& visitor) const;
    // At most kMaxReadBytes from `offset`; fewer (or none) at the end.
    bool readRange(uint32_t index, uint64_t offset, uint32_t length, std::string& out) const;

    const uint32_t id;
    std::vector<ClipFileEntry> entries;
};

using ClipFileDescriptorPtr = std::shared_ptr<ClipFileDescriptor>;

// From the copied-files text ("copy"/"cut" lines and comments skipped).
ClipFileDescriptorPtr buildDescriptorsFromUriList(uint32_t id, std::string_view text);
// From absolute paths (a trailing "/" names the folder itself).
ClipFileDescriptorPtr buildDescriptorsFromPaths(uint32_t id, const std::vector<std::filesystem::path>& paths);

// Owns `fd`: the pointer closes it with its last copy.
std::shared_ptr<int> ownDescriptor(int fd);
// Opens the path's last component, walking from "/" without following any
// link; -1 with errno set.
int openPathNoFollow(const std::string& path, size_t entryCount);
// Adds the object open as `fd` (taken over) and, for a folder, everything below.
bool appendDescriptorTree(ClipFileDescriptor& list, int fd, const std::string& name, int depth);
// Raises the soft limit of open files once (at least doubling, +256 or more).
bool raiseOpenFileLimit(size_t entryCount);

}  // namespace client_core::clipboard
