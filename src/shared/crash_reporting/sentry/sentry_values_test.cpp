// Values of the crash-report SDK stand-in: only the null value is null,
// whatever an object or a string holds.

#include "shared/crash_reporting/sentry/sentry.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(SentryValues, OnlyTheNullValueIsNull) {
    EXPECT_NE(sentry_value_is_null(sentry_value_new_null()), 0);
    struct Case {
        const char* name;
        sentry_value_t value;
    };
    for (const Case& c : {Case{"object", sentry_value_new_object()}, Case{"string", sentry_value_new_string("x")},
                          Case{"empty string", sentry_value_new_string("")},
                          Case{"string made from no text", sentry_value_new_string(nullptr)}}) {
        EXPECT_EQ(sentry_value_is_null(c.value), 0) << c.name;
        sentry_value_decref(c.value);
    }
}

class SentryCapture : public ::testing::Test {
protected:
    void SetUp() override {
        sentry_options_t* options = sentry_options_new();
        sentry_options_set_database_path(options, dir.path().c_str());
        ASSERT_EQ(sentry_init(options), 0);
    }
    void TearDown() override { sentry_close(); }

    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(dir.path() / "captured-events.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    orvo_test::TempDir dir;
};

// Every byte of an event id is random but the version and variant bits, and
// the id returned is the one recorded.
TEST_F(SentryCapture, EventIdsAreRandomVersionFourIds) {
    constexpr int kEvents = 48;
    std::vector<sentry_uuid_t> ids;
    for (int i = 0; i < kEvents; ++i) {
        ids.push_back(sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_INFO, nullptr, "x")));
    }
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), std::size_t{kEvents});
    std::set<std::string> texts;
    for (int i = 0; i < kEvents; ++i) {
        char text[37];
        sentry_uuid_as_string(&ids[i], text);
        EXPECT_EQ(recorded[i]["event_id"], text);
        texts.insert(text);
        EXPECT_EQ(static_cast<unsigned char>(ids[i].bytes[6]) >> 4, 4u);
        EXPECT_EQ(static_cast<unsigned char>(ids[i].bytes[8]) >> 6, 2u);
    }
    EXPECT_EQ(texts.size(), std::size_t{kEvents});
    for (int byte = 0; byte < 16; ++byte) {
        bool nonZero = false;
        for (const sentry_uuid_t& id : ids) nonZero = nonZero || id.bytes[byte] != 0;
        EXPECT_TRUE(nonZero) << "byte " << byte << " is zero in every id";
    }
}

// A caller that keeps its own reference may capture the same event again.
TEST_F(SentryCapture, AnEventWithAnotherReferenceOutlivesItsCapture) {
    sentry_value_t event = sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "held", "kept text");
    sentry_value_incref(event);
    sentry_capture_event(event);
    sentry_capture_event(event);
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), 2u);
    for (const nlohmann::json& record : recorded) {
        EXPECT_EQ(record["level"], "error");
        EXPECT_EQ(record["logger"], "held");
        EXPECT_EQ(record["message"]["formatted"], "kept text");
    }
}

// An event the disk refuses is not recorded and gets no id.
TEST_F(SentryCapture, AnEventTheDiskRefusesHasNoId) {
    const std::filesystem::path events = dir.path() / "captured-events.jsonl";
    if (::mknod(events.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a full device here";
    const sentry_uuid_t id = sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_INFO, nullptr, "x"));
    EXPECT_EQ(std::string(id.bytes, sizeof id.bytes), std::string(sizeof id.bytes, '\0'));
}

// Each level is recorded by its own name; a level outside the known ones is
// recorded as info.
TEST_F(SentryCapture, EachLevelIsRecordedByItsName) {
    const std::pair<int, const char*> cases[] = {{SENTRY_LEVEL_DEBUG, "debug"},     {SENTRY_LEVEL_INFO, "info"},
                                                 {SENTRY_LEVEL_WARNING, "warning"}, {SENTRY_LEVEL_ERROR, "error"},
                                                 {SENTRY_LEVEL_FATAL, "fatal"},     {-2, "info"}};
    for (const auto& [level, name] : cases) {
        sentry_capture_event(sentry_value_new_message_event(static_cast<sentry_level_t>(level), nullptr, "x"));
    }
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), std::size(cases));
    for (std::size_t i = 0; i < recorded.size(); ++i) EXPECT_EQ(recorded[i]["level"], cases[i].second) << i;
}

// The event's own tags are kept beside the global ones and win over a
// global tag of the same name.
TEST_F(SentryCapture, AnEventsOwnTagsJoinTheGlobalOnes) {
    sentry_set_tag("global", "g");
    sentry_set_tag("shared", "from global");
    sentry_value_t event = sentry_value_new_message_event(SENTRY_LEVEL_INFO, nullptr, "x");
    sentry_value_t tags = sentry_value_new_object();
    sentry_value_set_by_key(tags, "own", sentry_value_new_string("o"));
    sentry_value_set_by_key(tags, "shared", sentry_value_new_string("from event"));
    sentry_value_set_by_key(event, "tags", tags);
    sentry_capture_event(event);
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["tags"], (nlohmann::json{{"global", "g"}, {"own", "o"}, {"shared", "from event"}}));
}

}  // namespace
