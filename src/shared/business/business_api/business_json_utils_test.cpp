/*
 * Checks the JSON readers on literal text, with no network, and then ConfigCache on real files in
 * temporary directories. The reader tests pin returned values, defaults for absent members and,
 * for replies and upload tokens, the exact error text. The cache tests save through one object and
 * read back through the same one, or plant a file by hand to see which entries are taken. Two of
 * them point the machine data directory at their own folder, which switches ConfigCache to its
 * stricter file handling, and put the setting back at the end.
 */
#include "shared/business/business_api/business_json_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/temp_dir.h"

namespace shared::business_api {
namespace {

// Gives the message of the error that parsing raised, or an empty text when parsing succeeded, so
// a body wrongly accepted shows up as a mismatch with the expected message. Only
// std::runtime_error is caught; an exception of another kind fails the test by itself.
std::string parseError(const std::string& body, CommonResponse& record) {
    try {
        parseCommonResponse(ZrbHttpResponse{200, body, {}}, record);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(BusinessJsonUtilsTest, EnvelopeParsing) {
    CommonResponse record;
    // A reply without "data" is still a good envelope: the parser returns null instead of raising
    // an error.
    const nlohmann::json data = parseCommonResponse(ZrbHttpResponse{200, R"({"code":0,"msg":"ok"})", {}}, record);
    EXPECT_EQ(record.http_code, 200);
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.msg, "ok");
    EXPECT_TRUE(data.is_null());
    // Only an object is handed on as data. The list [1] comes back as null, just as if the member
    // were absent.
    EXPECT_TRUE(parseCommonResponse(ZrbHttpResponse{200, R"({"code":0,"msg":"","data":[1]})", {}}, record).is_null());
    // Scalars of the other kind are converted: the text "200" becomes the number 200, and the
    // number 5 becomes the text "5".
    EXPECT_EQ(parseCommonResponse(ZrbHttpResponse{200, R"({"code":"200","msg":5,"data":{"a":1}})", {}}, record)["a"], 1);
    EXPECT_EQ(record.code, 200);
    EXPECT_EQ(record.msg, "5");

    struct Case {
        const char* body;
        const char* error;
    };
    // The code is first converted to 64 bits and then checked against the narrower target, hence
    // two different messages: an object fails the conversion, while 4294967296 (2 to the 32nd)
    // converts and then fails the range. Null is refused for both members here, although
    // readInt32Field takes null as 0.
    const Case cases[] = {
        {"<html>", "Failed to parse JSON"},
        {"[1]", "JSON root is not an object"},
        {R"({"code":4294967296,"msg":""})", "JSON field 'code' is outside the target integer range"},
        {R"({"msg":""})", "JSON field 'code' is missing"},
        {R"({"code":0})", "JSON field 'msg' is missing"},
        {R"({"code":{},"msg":""})", "JSON field 'code' cannot be converted to an int64"},
        {R"({"code":null,"msg":""})", "JSON field 'code' cannot be converted to an int64"},
        {R"({"code":0,"msg":{}})", "JSON field 'msg' is not a string"},
        {R"({"code":0,"msg":null})", "JSON field 'msg' is not a string"},
    };
    for (const Case& c : cases) {
        CommonResponse failed;
        failed.code = -1;
        EXPECT_EQ(parseError(c.body, failed), c.error) << c.body;
    }
}

TEST(BusinessJsonUtilsTest, TheResultCodeIsTheBusinessCodeElseTheHttpStatusUnless200) {
    struct Case {
        std::int32_t http;
        std::int32_t code;
        std::int32_t expected;
    };
    // A business code other than 0 wins whatever the HTTP status, so 503 with 1120 gives 1120.
    // With code 0 the status decides: 503 gives 503, but 200 gives 0, which keeps 0 as the one
    // value for success.
    const Case cases[] = {
        {200, 0, 0}, {200, 1120, 1120}, {503, 0, 503}, {503, 1120, 1120}, {-1, -1, -1}, {404, -1, -1},
    };
    for (const Case& c : cases) {
        CommonResponse reply;
        reply.http_code = c.http;
        reply.code = c.code;
        EXPECT_EQ(resultCode(reply), c.expected) << "http " << c.http << " code " << c.code;
    }
}

TEST(BusinessJsonUtilsTest, SharedReaders) {
    // The list mixes a text, a null and a number to show that readRoomSignalling works item by
    // item: null is dropped, 5 becomes "5", and the order of the rest is kept.
    const nlohmann::json room = nlohmann::json::parse(
        R"({"streamer_config":"cfg","signaling_list":["a",null,5],"sni_required_signaling_list":["s"]})");
    std::string config;
    std::vector<std::string> servers;
    std::vector<std::string> sni;
    readRoomSignalling(room, config, servers, sni);
    EXPECT_EQ(config, "cfg");
    EXPECT_EQ(servers, (std::vector<std::string>{"a", "5"}));
    EXPECT_EQ(sni, (std::vector<std::string>{"s"}));
    // A room that is no object holds no server, and lists of another type
    // hold none either.
    for (const char* empty : {R"(["a"])", "null", R"({"signaling_list":"a","sni_required_signaling_list":{"x":"s"}})"}) {
        std::vector<std::string> none, noSni;
        // Starts with a value so that the check proves the reader clears the output when the room
        // has no configuration, instead of leaving the old text in place.
        std::string noConfig = "stale";
        readRoomSignalling(nlohmann::json::parse(empty), noConfig, none, noSni);
        EXPECT_EQ(noConfig, "") << empty;
        EXPECT_TRUE(none.empty()) << empty;
        EXPECT_TRUE(noSni.empty()) << empty;
    }

    // Stricter than the signalling lists above: one item that is not a string makes
    // readStringArray refuse the whole list, with no conversion and no partial result.
    EXPECT_FALSE(readStringArray(nlohmann::json::parse(R"({"k":["a",1]})"), "k").has_value());
    // The order sits three levels down, at device_preferences, tools, sequence.
    const auto order =
        readDeviceToolOrder(nlohmann::json::parse(R"({"device_preferences":{"tools":{"sequence":["x","y"]}}})"));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->size(), 2u);

    GetUploadFileTokenResponse token;
    // The last argument asks for the largest size. Asking is no demand: with max_size absent the
    // record keeps 0 and nothing is raised.
    parseUploadFileTokenData(nlohmann::json::parse(R"({"token":"t","req_url":"u","ttl":60})"), token, true);
    EXPECT_EQ(token.ttl, 60u);
    EXPECT_EQ(token.max_size, 0);
    EXPECT_THROW(parseUploadFileTokenData(nlohmann::json::parse(R"({"token":"t","ttl":1})"), token, false),
                 std::runtime_error);
    EXPECT_EQ(token.token, "t") << "fields read before the error stay";

    // A null document has no members, so the field reads as its default, 0.
    EXPECT_EQ(readUint32Field(nlohmann::json(), "x"), 0u);
    // 4294967296 cut down to 32 bits would be 0, the same as an absent field. The reader raises an
    // error so the two can't be confused.
    EXPECT_THROW(readUint32Field(nlohmann::json::parse(R"({"x":4294967296})"), "x"), std::runtime_error);
    // The local time is stamped only when there is a schedule object to read; a null document
    // leaves it at 0.
    EXPECT_EQ(parseScheduleConfig(nlohmann::json()).localTime, 0);
}

// An upload token needs its token, address and lifetime, each alone; the
// largest size is read only where the caller asks for it.
TEST(BusinessJsonUtilsTest, UploadTokenMembersEachRequiredAndTheSizeOnlyWhenAsked) {
    const auto j = [](const char* text) { return nlohmann::json::parse(text); };
    // Each refusal names the member it found missing or mistyped.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"req_url":"u","ttl":1})", "JSON field 'token' is missing"},
        {R"({"token":"t","ttl":1})", "JSON field 'req_url' is missing"},
        {R"({"token":"t","req_url":"u"})", "JSON field 'ttl' is missing"},
        {R"({"token":null,"req_url":"u","ttl":1})", "JSON field 'token' is not a string"},
        {R"({"token":"t","req_url":"u","ttl":null})", "JSON field 'ttl' cannot be converted to a uint64"},
        {R"({"token":"t","req_url":"u","ttl":-1})", "JSON field 'ttl' cannot be converted to a uint64"},
        {R"({"token":"t","req_url":"u","ttl":"x"})", "JSON field 'ttl' cannot be converted to a uint64"},
        {R"({"token":"t","req_url":{},"ttl":1})", "JSON field 'req_url' is not a string"},
        {R"({"token":[],"req_url":"u","ttl":1})", "JSON field 'token' is not a string"},
        {R"({"token":"t","req_url":"u","ttl":4294967296})", "JSON field 'ttl' is outside the target integer range"},
    };
    for (const auto& [bad, error] : refused) {
        GetUploadFileTokenResponse record;
        try {
            parseUploadFileTokenData(j(bad), record, true);
            // Reached only when the parser accepted the bad text. Without this line such a row
            // would pass unnoticed, since the checks on the message stand in the catch block.
            ADD_FAILURE() << "taken: " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), error) << bad;
        }
    }
    GetUploadFileTokenResponse longest;
    // 4294967295 is the largest lifetime that fits, one below the value refused above. The size
    // given as the text "5" is converted to the number 5.
    parseUploadFileTokenData(j(R"({"token":"t","req_url":"u","ttl":4294967295,"max_size":"5"})"), longest, true);
    EXPECT_EQ(longest.ttl, 4294967295u);
    EXPECT_EQ(longest.max_size, 5);
    // Optional does not mean unchecked: once the size is asked for, a max_size that is present but
    // no number is an error.
    EXPECT_THROW(parseUploadFileTokenData(j(R"({"token":"t","req_url":"u","ttl":1,"max_size":{}})"), longest, true),
                 std::runtime_error);
    const nlohmann::json full = j(R"({"token":"t","req_url":"u","ttl":60,"max_size":123})");
    GetUploadFileTokenResponse asked;
    parseUploadFileTokenData(full, asked, true);
    EXPECT_EQ(asked.token, "t");
    EXPECT_EQ(asked.req_url, "u");
    EXPECT_EQ(asked.ttl, 60u);
    EXPECT_EQ(asked.max_size, 123);
    GetUploadFileTokenResponse notAsked;
    // The same JSON as before, with its max_size of 123, but not asked for: the record stays at 0.
    parseUploadFileTokenData(full, notAsked, false);
    EXPECT_EQ(notAsked.max_size, 0);

    std::string identifier, jumpUrl;
    // The caller names the two keys, and the outputs are filled in the same order, identifier
    // first and address second.
    readQrCodeFields(j(R"({"id":"i","url":"j"})"), identifier, jumpUrl, "id", "url");
    EXPECT_EQ(identifier, "i");
    EXPECT_EQ(jumpUrl, "j");
}

// Each reader at the ends of its type's range, and a value of another type.
TEST(BusinessJsonUtilsTest, FieldReadersTakeTheirRangeAndRefuseOtherTypes) {
    const auto j = [](const char* text) { return nlohmann::json::parse(text); };
    // The outermost values of each type must come through unchanged; the matching checks further
    // down go one step past these ends and expect an error.
    EXPECT_EQ(readInt32Field(j(R"({"v":2147483647})"), "v"), INT32_MAX);
    EXPECT_EQ(readInt32Field(j(R"({"v":-2147483648})"), "v"), INT32_MIN);
    EXPECT_EQ(readUint32Field(j(R"({"v":4294967295})"), "v"), UINT32_MAX);
    EXPECT_EQ(readInt64Field(j(R"({"v":-9223372036854775808})"), "v"), INT64_MIN);
    EXPECT_EQ(readUint64Field(j(R"({"v":18446744073709551615})"), "v"), UINT64_MAX);
    // Null counts as absent for these field readers and gives the type's default, as does a
    // missing key or a document that is no object. A value of the wrong type, in contrast, raises
    // an error.
    EXPECT_EQ(readInt32Field(j(R"({"v":null})"), "v"), 0);
    EXPECT_EQ(readStringField(j(R"({"v":"text"})"), "v"), "text");
    EXPECT_EQ(readStringField(j(R"({"w":"text"})"), "v"), "");
    EXPECT_TRUE(readBoolField(j(R"({"v":true})"), "v"));
    EXPECT_FALSE(readBoolField(j(R"({"v":false})"), "v"));
    EXPECT_FALSE(readBoolField(j(R"({"v":null})"), "v"));
    EXPECT_FALSE(readBoolField(j("[true]"), "v")) << "no object, no member";
    EXPECT_THROW(readInt32Field(j(R"({"v":2147483648})"), "v"), std::runtime_error);
    EXPECT_THROW(readInt32Field(j(R"({"v":-2147483649})"), "v"), std::runtime_error);
    EXPECT_THROW(readUint32Field(j(R"({"v":-1})"), "v"), std::runtime_error);
    // One above the largest signed 64-bit value. The JSON library holds it as an unsigned number,
    // so an unchecked conversion would turn it into a negative one.
    EXPECT_THROW(readInt64Field(j(R"({"v":9223372036854775808})"), "v"), std::runtime_error);
    EXPECT_THROW(readUint64Field(j(R"({"v":-1})"), "v"), std::runtime_error);
    EXPECT_THROW(readStringField(j(R"({"v":{}})"), "v"), std::runtime_error);
    EXPECT_THROW(readBoolField(j(R"({"v":[]})"), "v"), std::runtime_error);
    EXPECT_THROW(readBoolField(j(R"({"v":{}})"), "v"), std::runtime_error);

    EXPECT_EQ(readStringArray(j(R"({"k":["a","b"]})"), "k"), (std::vector<std::string>{"a", "b"}));
    // An empty list is a value of its own: the optional is filled and holds no items. The cases
    // below return an optional without a value, so callers can tell "set to nothing" from "not
    // set".
    EXPECT_EQ(readStringArray(j(R"({"k":[]})"), "k"), std::vector<std::string>{});
    for (const char* absent : {R"({"k":null})", R"({"k":"a"})", R"({})", R"(["a"])"}) {
        EXPECT_FALSE(readStringArray(j(absent), "k")) << absent;
    }
    // The path is broken at a different level each time: no preferences, no tools, tools of the
    // wrong type, a null sequence, and a root that is a list. None of them raises an error.
    for (const char* absent : {R"({})", R"({"device_preferences":{}})", R"({"device_preferences":{"tools":[]}})",
                               R"({"device_preferences":{"tools":{"sequence":null}}})", "[]"}) {
        EXPECT_FALSE(readDeviceToolOrder(j(absent))) << absent;
    }
}

TEST(BusinessJsonUtilsTest, CloudDeviceInfoAndScheduleFields) {
    const CpcDeviceInfo info = parseCpcDeviceInfo(nlohmann::json::parse(R"({"cpc_platform_device_info":{
        "cpc_status":"queuing","pc_type":3,"estimated_queuing_duration":179,"booting_status_start_time":1700000000123,
        "is_recent_queue_missed":true,"has_boot_failures_unprocessed":false,"boot_trigger_device_id":"d7",
        "cpc_device_cost_info":{"price_per_hour":12,"used_price":34,"now_timestamp":1700000001,
                                "cost_start_time":1700000000}}})"));
    EXPECT_EQ(info.status, "queuing");
    EXPECT_EQ(info.type, 3u);
    EXPECT_EQ(info.estimatedQueuingMinutes, 2u) << "whole minutes";
    // This value needs more than 32 bits, so a narrower field or reader would fail here.
    EXPECT_EQ(info.bootingStatusStartTime, 1700000000123u);
    EXPECT_TRUE(info.recentQueueMissed);
    EXPECT_FALSE(info.bootFailuresUnprocessed);
    EXPECT_EQ(info.bootTriggerDeviceId, "d7");
    EXPECT_EQ(info.cost.pricePerHour, 12u);
    EXPECT_EQ(info.cost.usedPrice, 34u);
    EXPECT_EQ(info.cost.serverTime, 1700000001u);
    EXPECT_EQ(info.cost.costStartTime, 1700000000u);
    EXPECT_GT(info.cost.localTime, 1700000000);

    // Together with the 179 above this fixes the divisor. 179 gives 2 only for divisors from 60 to
    // 89, and 120 gives 2 only for 41 to 60, so 60 is the one left.
    EXPECT_EQ(parseCpcDeviceInfo(nlohmann::json::parse(
                  R"({"cpc_platform_device_info":{"estimated_queuing_duration":120}})"))
                  .estimatedQueuingMinutes,
              2u)
        << "a minute is 60 seconds";

    // A list where the object should be is treated as absent and yields a record of defaults,
    // whereas a bad number inside a proper object, as in the -1 below, raises an error.
    const CpcDeviceInfo none = parseCpcDeviceInfo(nlohmann::json::parse(R"({"cpc_platform_device_info":[1]})"));
    EXPECT_EQ(none.status, "");
    EXPECT_EQ(none.cost.localTime, 0) << "no cost object, no cost read";
    EXPECT_THROW(parseCpcDeviceInfo(nlohmann::json::parse(R"({"cpc_platform_device_info":{"pc_type":-1}})")),
                 std::runtime_error);

    const ScheduleConfig schedule =
        parseScheduleConfig(nlohmann::json::parse(R"({"delay":30,"repeat":true,"next_schedule":99,"ts":7})"));
    EXPECT_EQ(schedule.delay, 30u);
    EXPECT_TRUE(schedule.repeat);
    EXPECT_EQ(schedule.nextSchedule, 99u);
    EXPECT_EQ(schedule.timestamp, 7u);
    // Nothing in the JSON comes near this number, so the value must be taken from the local clock.
    // The exact time is not known to the test, hence only a lower bound.
    EXPECT_GT(schedule.localTime, 1700000000);
    EXPECT_THROW(parseScheduleConfig(nlohmann::json::parse(R"({"delay":-1})")), std::runtime_error);
}

TEST(ConfigCacheTest, SavesMergesAndIgnoresBadEntries) {
    orvo_test::TempDir dir;
    ConfigCache cache(dir.path());
    // An empty path is the sign for "no cache for this user". Reading then gives no entries and
    // saving does nothing.
    EXPECT_TRUE(cache.cacheFilePath("").empty());
    EXPECT_TRUE(cache.cacheFilePath("../x").empty());
    EXPECT_EQ(cache.cacheFilePath("u1"), dir.path() / "cache" / "config_u1.json");

    cache.saveConfigs("u1", {{"empty", {"1", "{}"}}});
    EXPECT_FALSE(std::filesystem::exists(cache.cacheFilePath("u1"))) << "an empty object is not saved";
    // An empty list is worth storing, unlike an empty object, so "b" must survive.
    cache.saveConfigs("u1", {{"a", {"1", R"({"k":1})"}}, {"b", {"2", "[]"}}});
    // Names only "a": the save must replace both its version and its data, and leave "b" from the
    // earlier save alone.
    cache.saveConfigs("u1", {{"a", {"3", R"({"k":2})"}}});
    // The repeated "a" yields one entry and the unknown name none, which makes two entries for
    // four names.
    const auto read = cache.readConfigs("u1", {"a", "b", "a", "missing"});
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("a"), (ConfigCacheEntry{"3", R"({"k":2})"}));
    EXPECT_EQ(read.at("b").data, "[]");

    dir.writeFile("cache/config_u2.json", R"({"configs":[1,2]})");
    EXPECT_TRUE(cache.readConfigs("u2", {"a"}).empty());
    // Only an object of named entries is read: a list of good entries, null or a text is not.
    for (const char* configs : {R"([{"version":"1","data":{"k":1}}])", "null", R"("0")"}) {
        dir.writeFile("cache/config_u4.json", std::string(R"({"configs":)") + configs + "}");
        EXPECT_TRUE(cache.readConfigs("u4", {"0"}).empty()) << configs;
    }
    dir.writeFile("cache/config_u4.json", R"({"config":{"0":{"version":"1","data":{"k":1}}}})");
    EXPECT_TRUE(cache.readConfigs("u4", {"0"}).empty()) << "the sibling key is not read";
    // The unreadable content counts as no entries, so the merge starts empty and writes a good
    // file. The data is a bare true, since any JSON value but an empty object will do.
    cache.saveConfigs("u2", {{"a", {"1", "true"}}});
    EXPECT_EQ(cache.readConfigs("u2", {"a"}).size(), 1u) << "a malformed file is replaced";

    // A stored entry is taken only with a name, a text version and usable data.
    dir.writeFile("cache/config_u3.json",
                  R"({"configs":{"good":{"version":"1","data":{"k":1}},"":{"version":"1","data":{"k":1}},)"
                  R"("flat":5,"noversion":{"data":{"k":1}},"numversion":{"version":1,"data":{"k":1}},)"
                  R"("nodata":{"version":"1"},"emptydata":{"version":"1","data":{}}}})");
    // Seven names are asked for and one comes back: a bad entry is skipped alone and does not
    // spoil its neighbours.
    const auto stored = cache.readConfigs("u3", {"good", "", "flat", "noversion", "numversion", "nodata", "emptydata"});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at("good"), (ConfigCacheEntry{"1", R"({"k":1})"}));
    EXPECT_TRUE(cache.readConfigs("u3", {}).empty());
    EXPECT_TRUE(cache.readConfigs("", {"good"}).empty());
    // Of the three only "new" is usable; with "good" already in the file that makes two.
    cache.saveConfigs("u3", {{"", {"1", R"({"k":1})"}}, {"bad", {"1", "not json"}}, {"new", {"2", R"({"n":1})"}}});
    EXPECT_EQ(cache.readConfigs("u3", {"", "bad", "good", "new"}).size(), 2u) << "nothing unusable is saved";
    // The save rewrites the file from usable entries only, so the empty name planted in it above
    // is gone as well.
    EXPECT_EQ(orvo_test::readFile(cache.cacheFilePath("u3")).find(R"("":)"), std::string::npos);
}

// In the machine's cache a save is written up to the size the reader takes
// and no further: one byte more and nothing is written.
TEST(ConfigCacheTest, AMachineCacheSaveIsWrittenUpToItsSizeBoundAndNoFurther) {
    orvo_test::TempDir machine;
    // The cache counts as the machine's when its folder is "cache" directly below the machine data
    // directory, so both must be given the same base path.
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    std::filesystem::create_directories(machine.path() / "cache");
    ConfigCache cache(machine.path());
    const std::filesystem::path path = cache.cacheFilePath("u");
    // The file's bytes besides the value's, measured on a one-letter value.
    cache.saveConfigs("u", {{"a", {"1", R"("x")"}}});
    ASSERT_TRUE(std::filesystem::exists(path));
    // Takes off the one letter x. A value of size - overhead letters then makes a file of exactly
    // size bytes, because each x is written as one byte.
    const std::size_t overhead = std::filesystem::file_size(path) - 1;
    // 64 shifted by 20 is 67108864, the same number as kMaxCacheBytes in config_cache.cpp; the two
    // must change together.
    constexpr std::size_t kBound = std::size_t{64} << 20;
    for (const std::size_t size : {kBound, kBound + 1}) {
        // The file must be gone before each save; otherwise one left from the round before would
        // look like a successful write.
        std::filesystem::remove(path);
        cache.saveConfigs("u", {{"a", {"1", "\"" + std::string(size - overhead, 'x') + "\""}}});
        EXPECT_EQ(std::filesystem::exists(path), size == kBound) << size;
        if (size == kBound) { EXPECT_EQ(cache.readConfigs("u", {"a"}).size(), 1u) << "read back at the bound"; }
    }
    shared::business_state::setMachineDataDirectoryOverride({});
}

// The machine's cache is read without following a link and up to its size
// bound; a user's cache elsewhere is an ordinary file.
TEST(ConfigCacheTest, TheMachineCacheFollowsNoLinkAndReadsNoMoreThanItsBound) {
    const std::string stored = R"({"configs":{"a":{"version":"1","data":{"k":1}}}})";
    orvo_test::TempDir machine;
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    const std::filesystem::path target = machine.writeFile("elsewhere.json", stored);
    std::filesystem::create_directories(machine.path() / "cache");
    ConfigCache machineCache(machine.path());
    // The link's target holds a good entry, so an empty result can only come from refusing the
    // link.
    std::filesystem::create_symlink(target, machineCache.cacheFilePath("linked"));
    EXPECT_TRUE(machineCache.readConfigs("linked", {"a"}).empty()) << "a link in the machine's cache";
    machine.writeFile("cache/config_plain.json", stored);
    EXPECT_EQ(machineCache.readConfigs("plain", {"a"}).size(), 1u) << "a plain file in the machine's cache";

    orvo_test::TempDir user;
    // The override still names the other directory, so this cache takes the ordinary path and
    // reads the very same target through its link.
    ConfigCache userCache(user.path());
    std::filesystem::create_directories(user.path() / "cache");
    std::filesystem::create_symlink(target, userCache.cacheFilePath("linked"));
    EXPECT_EQ(userCache.readConfigs("linked", {"a"}).size(), 1u) << "a link in a user's cache";

    // Blanks after the object keep it valid: a file of the bound is read,
    // one byte past it nothing is.
    constexpr std::size_t kBound = std::size_t{64} << 20;
    // Padding with kBound - stored.size() blanks brings the file to exactly the bound. The next
    // write adds one more, so the size is all that differs between the two.
    machine.writeFile("cache/config_big.json", stored + std::string(kBound - stored.size(), ' '));
    EXPECT_EQ(machineCache.readConfigs("big", {"a"}).size(), 1u);
    machine.writeFile("cache/config_big.json", stored + std::string(kBound + 1 - stored.size(), ' '));
    EXPECT_TRUE(machineCache.readConfigs("big", {"a"}).empty());
    shared::business_state::setMachineDataDirectoryOverride({});

    EXPECT_TRUE(userCache.cacheFilePath("u\xff").empty()) << "a user id that is no UTF-8";
}

}  // namespace
}  // namespace shared::business_api
