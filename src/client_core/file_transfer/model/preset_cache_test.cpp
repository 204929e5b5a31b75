#include "client_core/file_transfer/model/remote_data/preset_cache.h"

#include <gtest/gtest.h>

namespace file_transfer {
namespace {

TEST(PresetCache, ReadsItemsAndSkipsUnreadableOnes) {
    struct Case {
        const char* text;
        std::optional<std::size_t> items;
    };
    const Case cases[] = {
        {R"([{"displayName":"Desktop","filePath":"/home/a/Desktop","fileType":1,"modifiedTimestamp":"17"}])", 1},
        {R"([{"displayName":"a"},5,"text",{"fileType":-1},{"modifiedTimestamp":"12x"},{"filePath":[]}])", 1},
        {R"([{"fileType":4294967296}])", 0},
        {R"([{"fileType":2,"filePath":""}])", std::nullopt},  // a drive without a path
        {R"({"displayName":"a"})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto items = decodePresetCache(c.text);
        ASSERT_EQ(items.has_value(), c.items.has_value());
        if (items) { EXPECT_EQ(items->size(), *c.items); }
    }
}

TEST(PresetCache, WrittenItemsReadBackTheSame) {
    FileItem high;
    high.displayName = L"ünïcode";
    high.filePath = L"/srv/share";
    high.fileType = -1;  // read from a cache that said 4294967295
    high.iconType = L"folder";
    high.typeName = L"folder";
    high.modifiedTimestamp = ~std::uint64_t{0};
    FileItem plain;
    plain.displayName = L"C:";
    plain.filePath = L"C:";
    plain.fileType = 2;
    const auto items = decodePresetCache(encodePresetCache({high, plain}));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FileItem& wrote = i == 0 ? high : plain;
        EXPECT_EQ((*items)[i].displayName, wrote.displayName);
        EXPECT_EQ((*items)[i].filePath, wrote.filePath);
        EXPECT_EQ((*items)[i].fileType, wrote.fileType);
        EXPECT_EQ((*items)[i].modifiedTimestamp, wrote.modifiedTimestamp);
    }
}

}  // namespace
}  // namespace file_transfer
