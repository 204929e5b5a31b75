#include "client_core/session_demo/hostile_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shared/business/file_transfer/ftp_list_reader.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"

namespace session_demo {
namespace {

// The lists of the hostile rounds that must be accepted: the desktop's list
// reader takes every entry, each with the path it was built with.
TEST(HostileLists, ListsAtTheBoundsAreReadWholeByTheDesktop) {
    std::string deepName = "a";
    for (int i = 1; i < 60; ++i) deepName += "/a";
    const struct {
        const char* name;
        std::string list;
        std::size_t entries;
        std::string path;
    } cases[] = {
        {"the entry bound of one-letter names", compressedFileList(qz_pb::kFileTransferMaxListEntries, "a"),
         qz_pb::kFileTransferMaxListEntries, "a"},
        {"the entry bound of names leaving the folder", compressedFileList(qz_pb::kFileTransferMaxListEntries, "../a"),
         qz_pb::kFileTransferMaxListEntries, "../a"},
        {"names of 60 components", deepNamesFileList(), 270'000, deepName},
        {"entries without a name", compressedFileList(3, ""), 3, ""},
    };
    for (const auto& c : cases) {
        std::size_t entries = 0;
        bool allNamed = true;
        const auto read = shared::file_transfer::readFileList(
            c.list, [](std::size_t) {},
            [&](qz_pb::FileInfo& file) {
                ++entries;
                allNamed = allNamed && file.rel_path() == c.path;
            });
        EXPECT_EQ(read, shared::file_transfer::ListRead::Read) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_TRUE(allNamed) << c.name;
    }
}

}  // namespace
}  // namespace session_demo
