/*
 * Turns a peer's list of file descriptors into a map of inodes for one task directory and what
 * lies below it. buildTaskTree goes through the list once, checks names and numbers, resolves the
 * folder part of a name against entries already placed, and links the new entry into its parent.
 * One refused descriptor discards the whole map, so a caller gets a complete tree or nothing.
 */
#include "client_core/clipboard/model/clipboard_file_tree.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>

#include <utf8.h>

namespace client_core::clipboard {
namespace {

constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint32_t kReadOnlyAttribute = 0x1;
constexpr uint32_t kHiddenAttribute = 0x2;
constexpr uint32_t kNormalAttribute = 0x80;

bool acceptableName(const std::string& name) {
    return !name.empty() && name.front() != '/' && name.back() != '/' && name.find('\0') == std::string::npos &&
           name.find(':') == std::string::npos && utf8::is_valid(name.begin(), name.end());
}

}  // namespace

struct stat makeAttr(uint64_t inode, mode_t mode, nlink_t links, uint64_t size, int64_t mtime) {
    struct stat attr {};
    attr.st_ino = inode;
    attr.st_mode = mode;
    attr.st_nlink = links;
    attr.st_uid = ::getuid();
    attr.st_gid = ::getgid();
    attr.st_size = off_t(size);
    attr.st_mtim.tv_sec = mtime;
    return attr;
}

mode_t permissionsOf(const qz_pb::ClipboardFileDescriptor& descriptor) {
    if (descriptor.has_unix_mode()) return descriptor.unix_mode();
    const uint32_t attributes = descriptor.file_attributes();
    // The normal attribute counts only when it stands alone: 0x80 gives 0755, but 0x81 falls
    // through to the read-only test and gives 0444.
    if (attributes == kNormalAttribute || (attributes & kDirectoryAttribute)) return 0755;
    if (attributes & kReadOnlyAttribute) return 0444;
    if (attributes & kHiddenAttribute) return 0400;
    return 0644;
}

std::optional<std::map<uint64_t, InodeEntry>> buildTaskTree(uint32_t taskId, uint64_t first,
                                                            const std::vector<qz_pb::ClipboardFileDescriptor>& list) {
    std::map<uint64_t, InodeEntry> tree;
    tree[first] = InodeEntry{first, kRootInode, taskId, 0, makeAttr(first, S_IFDIR | 0500, 2, 0, 0)};
    std::set<std::string> names;
    for (size_t i = 0; i < list.size(); ++i) {
        const qz_pb::ClipboardFileDescriptor& descriptor = list[i];
        std::string name = descriptor.file_name();
        std::replace(name.begin(), name.end(), '\\', '/');
        // A size above INT64_MAX would turn negative as off_t, and a mode above 0777 would mix
        // special or file type bits into st_mode.
        if (!acceptableName(name) || !names.insert(name).second || descriptor.file_size() > uint64_t(INT64_MAX) ||
            (descriptor.has_unix_mode() && descriptor.unix_mode() > 0777)) {
            return std::nullopt;
        }
        uint64_t parent = first;
        size_t start = 0;
        std::string component;
        while (true) {
            const size_t slash = name.find('/', start);
            component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (component.empty() || component == "." || component == "..") return std::nullopt;
            if (slash == std::string::npos) break;
            // parent is a key of the tree at this point, so operator[] finds an entry and inserts
            // none.
            const auto child = tree[parent].children.find(component);
            if (child == tree[parent].children.end() || !S_ISDIR(tree[child->second].attr.st_mode)) return std::nullopt;
            parent = child->second;
            start = slash + 1;
        }
        if (tree[parent].children.count(component)) return std::nullopt;
        // The number depends on the list position alone: with first = 100, the descriptor at i = 1
        // becomes inode 102.
        const uint64_t inode = first + i + 1;
        const bool directory = descriptor.file_attributes() & kDirectoryAttribute;
        tree[inode] = InodeEntry{inode, parent, taskId, uint32_t(i),
                                 makeAttr(inode, (directory ? S_IFDIR : S_IFREG) | permissionsOf(descriptor),
                                          directory ? 2 : 1, descriptor.file_size(),
                                          int64_t(descriptor.last_write_time()))};
        // Both maps of the parent change together, so that a lookup by name and one by inode
        // agree.
        tree[parent].children[component] = inode;
        tree[parent].childNames[inode] = component;
    }
    return tree;
}

}  // namespace client_core::clipboard
