/*
 * Checks permissionsOf against a table of attribute and mode pairs, and buildTaskTree on a small
 * mixed list and on lists at the edge of what it accepts. The descriptors come from the fixture's
 * descriptorEntry, called with a name, attributes and, where a case needs them, a size and a mode.
 * The numbering test reads single inodes out of the result, while the limit tests look only at
 * whether there is a result.
 */
#include "client_core/clipboard/model/clipboard_file_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>

#include "client_core/clipboard/model/descriptor_entry_fixture.h"

namespace client_core::clipboard {
namespace {

// A peer's own mode wins; else the attributes decide, a folder or a plain
// "normal" entry first, then read-only before hidden.
TEST(ClipboardFileTreeTest, PermissionsFollowTheModeOrTheAttributes) {
    // The last case has a mode of 0, which is present and so must win over the folder attribute;
    // only nullopt leaves the choice to the attributes.
    const struct {
        uint32_t attributes;
        std::optional<uint32_t> mode;
        mode_t permissions;
    } cases[] = {
        {0x01, 0640, 0640}, {0x80, std::nullopt, 0755}, {0x10, std::nullopt, 0755}, {0x11, std::nullopt, 0755},
        {0x01, std::nullopt, 0444}, {0x21, std::nullopt, 0444}, {0x03, std::nullopt, 0444},
        {0x81, std::nullopt, 0444}, {0x02, std::nullopt, 0400}, {0x22, std::nullopt, 0400},
        {0x20, std::nullopt, 0644}, {0x00, std::nullopt, 0644}, {0x10, 0, 0},
    };
    for (const auto& c : cases) {
        // A failure prints both values in hexadecimal, so a case without a mode shows as fff.
        EXPECT_EQ(permissionsOf(descriptorEntry("x", c.attributes, 0, c.mode)), c.permissions)
            << std::hex << c.attributes << " " << c.mode.value_or(07777);
    }
}

// The list mixes both separators and puts "b" between two entries of "dir", so numbers must follow
// the list and not the folder: "dir" holds 102 and 104.
TEST(ClipboardFileTreeTest, EntriesAreNumberedAfterTheTaskInListOrder) {
    const auto tree = buildTaskTree(7, 100,
                                    {descriptorEntry("dir", 0x10), descriptorEntry("dir\\a.txt", 0x20, 5),
                                     descriptorEntry("b", 0x01, 9), descriptorEntry("dir/sub", 0x10, 0, 0750)});
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->size(), 5u);
    const InodeEntry& task = tree->at(100);
    EXPECT_EQ(std::make_tuple(task.inode, task.parent, task.taskId), std::make_tuple(uint64_t(100), kRootInode, 7u));
    EXPECT_EQ(task.attr.st_mode, mode_t(S_IFDIR | 0500));
    EXPECT_EQ(task.attr.st_nlink, nlink_t(2));
    EXPECT_EQ(task.children, (std::map<std::string, uint64_t>{{"b", 103}, {"dir", 101}}));
    EXPECT_EQ(task.childNames, (std::map<uint64_t, std::string>{{101, "dir"}, {103, "b"}}));

    const InodeEntry& dir = tree->at(101);
    EXPECT_EQ(std::make_tuple(dir.parent, dir.index, dir.attr.st_ino), std::make_tuple(uint64_t(100), 0u, ino_t(101)));
    EXPECT_EQ(dir.attr.st_mode, mode_t(S_IFDIR | 0755));
    EXPECT_EQ(dir.attr.st_nlink, nlink_t(2));
    EXPECT_EQ(dir.children, (std::map<std::string, uint64_t>{{"a.txt", 102}, {"sub", 104}}));

    const InodeEntry& file = tree->at(102);
    // The index counts from 0 without the task directory, so inode 102 has index 1: 100 + 1 + 1.
    EXPECT_EQ(std::make_tuple(file.parent, file.taskId, file.index), std::make_tuple(uint64_t(101), 7u, 1u));
    EXPECT_EQ(file.attr.st_mode, mode_t(S_IFREG | 0644));
    EXPECT_EQ(file.attr.st_nlink, nlink_t(1));
    EXPECT_EQ(file.attr.st_size, 5);
    EXPECT_EQ(file.attr.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(file.attr.st_uid, ::getuid());
    EXPECT_EQ(file.attr.st_gid, ::getgid());

    EXPECT_EQ(tree->at(103).attr.st_mode, mode_t(S_IFREG | 0444));
    EXPECT_EQ(tree->at(103).attr.st_size, 9);
    EXPECT_EQ(tree->at(104).attr.st_mode, mode_t(S_IFDIR | 0750));
    EXPECT_EQ(tree->at(104).parent, 101u);
}

// Limits are tried in pairs, the last accepted value and the first refused one: 0777 passes and
// 01000 does not.
TEST(ClipboardFileTreeTest, SizesAndModesAtTheirLimits) {
    EXPECT_TRUE(buildTaskTree(1, 10, {descriptorEntry("a", 0x20, uint64_t(INT64_MAX))}));
    EXPECT_FALSE(buildTaskTree(1, 10, {descriptorEntry("a", 0x20, uint64_t(INT64_MAX) + 1)}));
    EXPECT_TRUE(buildTaskTree(1, 10, {descriptorEntry("a", 0x20, 0, 0777)}));
    EXPECT_FALSE(buildTaskTree(1, 10, {descriptorEntry("a", 0x20, 0, 01000)}));
    EXPECT_FALSE(buildTaskTree(1, 10, {descriptorEntry("a", 0x20), descriptorEntry("a/b", 0x20)}))
        << "a file is no folder";
    EXPECT_FALSE(
        buildTaskTree(1, 10, {descriptorEntry("a", 0x10), descriptorEntry("a/b", 0x20), descriptorEntry("a\\b", 0x20)}))
        << "either separator names the same entry";
    for (const char* name : {".", "..", "a/.", "a/.."}) {
        EXPECT_FALSE(buildTaskTree(1, 10, {descriptorEntry("a", 0x10), descriptorEntry(name, 0x20)}))
            << name << " as the last part";
    }
    // An empty list still gives a tree, which holds the task directory alone.
    EXPECT_TRUE(buildTaskTree(1, 10, {}));
}

}  // namespace
}  // namespace client_core::clipboard
