/*
 * Feeds decodePresetCache small JSON texts and checks which elements survive, which ones spoil the
 * whole list and what values the numbers and texts take. The first two tests walk tables of cases
 * and name the running case with SCOPED_TRACE, so a failure shows the JSON it came from. The last
 * one sends items through encodePresetCache and back, which ties the writer to what the reader
 * accepts.
 */
#include "client_core/file_transfer/model/remote_data/preset_cache.h"

#include <gtest/gtest.h>

namespace file_transfer {
namespace {

TEST(PresetCache, ReadsItemsAndSkipsUnreadableOnes) {
    struct Case {
        const char* text;
        // No value means the text is refused as a whole; 0 means a readable array of which no
        // element was kept.
        std::optional<std::size_t> items;
    };
    // In the second row only the first element is kept: 5 and "text" are no objects, -1 is
    // negative, "12x" has a letter and [] is no text. The third row's number is one above the
    // 32-bit limit.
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
        // Presence is compared first, so *c.items below is read only when it holds a count.
        ASSERT_EQ(items.has_value(), c.items.has_value());
        if (items) { EXPECT_EQ(items->size(), *c.items); }
    }
}

// Each field alone: a wrong type skips the item, a null keeps the default,
// and the numbers stop at their largest value, given as text or not.
TEST(PresetCache, EachFieldIsReadWithinItsTypeAndRange) {
    const struct {
        const char* element;
        bool kept;
        // This number and the next are compared only for kept rows; the zeros of skipped rows are
        // fillers.
        std::int32_t fileType;
        std::uint64_t modified;
    } cases[] = {
        {R"({"displayName":[]})", false, 0, 0},
        {R"({"filePath":{}})", false, 0, 0},
        {R"({"iconType":[]})", false, 0, 0},
        {R"({"typeName":{}})", false, 0, 0},
        {R"({"displayName":null,"iconType":null,"fileType":null,"modifiedTimestamp":null})", true, 0, 0},
        {R"({"fileType":"7"})", true, 7, 0},
        {R"({"fileType":"+7"})", true, 7, 0},
        {R"({"fileType":4294967295})", true, -1, 0},
        {R"({"fileType":"4294967295"})", true, -1, 0},
        {R"({"fileType":"4294967296"})", false, 0, 0},
        {R"({"fileType":1.5})", false, 0, 0},
        {R"({"fileType":true})", false, 0, 0},
        {R"({"fileType":-0})", true, 0, 0},
        {R"({"modifiedTimestamp":18446744073709551615})", true, 0, ~std::uint64_t{0}},
        {R"({"modifiedTimestamp":"18446744073709551615"})", true, 0, ~std::uint64_t{0}},
        {R"({"modifiedTimestamp":"18446744073709551616"})", false, 0, 0},
        {R"({"modifiedTimestamp":"00000000000000000017"})", true, 0, 17},
        {R"({"modifiedTimestamp":"000000000000000000017"})", false, 0, 0},
        {R"({"modifiedTimestamp":"+"})", false, 0, 0},
        {R"({"modifiedTimestamp":""})", false, 0, 0},
        {R"({"modifiedTimestamp":"-1"})", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const auto items = decodePresetCache(std::string("[") + c.element + "]");
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), c.kept ? 1u : 0u);
        // A skipped element leaves the list empty, and front() on an empty vector is undefined.
        if (!c.kept) continue;
        EXPECT_EQ(items->front().fileType, c.fileType);
        EXPECT_EQ(items->front().modifiedTimestamp, c.modified);
    }
    const auto texts = decodePresetCache(R"([{"displayName":true,"typeName":12,"iconType":"ico"}])");
    ASSERT_TRUE(texts && texts->size() == 1);
    EXPECT_EQ(texts->front().displayName, L"true");
    EXPECT_EQ(texts->front().typeName, L"12");
    EXPECT_EQ(texts->front().iconType, L"ico");
}

TEST(PresetCache, WrittenItemsReadBackTheSame) {
    FileItem high;
    high.displayName = L"ünïcode";
    high.filePath = L"/srv/share";
    high.fileType = -1;  // read from a cache that said 4294967295
    high.iconType = L"folder";
    high.typeName = L"folder";
    // Twenty digits when written as text, the longest the reader takes.
    high.modifiedTimestamp = ~std::uint64_t{0};
    FileItem plain;
    plain.displayName = L"C:";
    plain.filePath = L"C:";
    // For this type the reader refuses the whole list if the path is empty, so filePath has to be
    // set.
    plain.fileType = 2;
    const auto items = decodePresetCache(encodePresetCache({high, plain}));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FileItem& wrote = i == 0 ? high : plain;
        EXPECT_EQ((*items)[i].displayName, wrote.displayName);
        EXPECT_EQ((*items)[i].filePath, wrote.filePath);
        EXPECT_EQ((*items)[i].fileType, wrote.fileType);
        EXPECT_EQ((*items)[i].iconType, wrote.iconType);
        EXPECT_EQ((*items)[i].typeName, wrote.typeName);
        EXPECT_EQ((*items)[i].modifiedTimestamp, wrote.modifiedTimestamp);
    }
}

}  // namespace
}  // namespace file_transfer
