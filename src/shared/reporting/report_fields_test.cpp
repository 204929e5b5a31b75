/*
 * Pins down the field lists and names that the reporting code hands on. The conversion cases
 * compare a compact text of names and variant indexes, the context cases compare names by position
 * and then values, and the last test walks the name tables, including numbers outside the
 * enumeration. Since order and value types are both compared, moving a field or changing its type
 * fails here.
 */
#include "shared/reporting/report_fields.h"

#include <gtest/gtest.h>

namespace shared::reporting {
namespace {

using detail::ClientFields;

// Writes each field as name, colon, variant index: an int32 "x" followed by a bool "y" gives
// "x:2;y:1;". Values are left out, so a wrong value of the right type goes unnoticed by this text.
std::string describe(const ClientFields& fields) {
    std::string out;
    for (const auto& field : fields) {
        out += field.name + ":" + std::to_string(field.value.index()) + ";";
    }
    return out;
}

TEST(ReportFieldsTest, ConversionKeepsFirstPositionLastValueAndDropsEmptyNames) {
    struct Case {
        const char* label;
        ReportFields fields;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", ReportFields{}, ""},
        {"repeat replaces value and type", ReportFields{}.add("a", 1).add("b", true).add("a", std::string("x")),
         "a:0;b:1;"},
        {"empty name dropped", ReportFields{}.add("x", 1.5).add("", 3).add("y", std::int64_t{4}), "x:4;y:3;"},
        {"list kept", ReportFields{}.add("l", std::vector<std::string>{"p"}), "l:5;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(detail::toClientFields(c.fields)), c.expected) << c.label;
    }
    // Covers what describe() cannot show: the value that remains is the last one added.
    ClientFields converted = detail::toClientFields(ReportFields{}.add("a", 1).add("a", std::string("x")));
    EXPECT_EQ(std::get<std::string>(converted[0].value), "x");
}

TEST(ReportFieldsTest, ContextFieldsInOrderWithDefaultsAndExtras) {
    // The empty final channel, the empty start source and the unnamed extra exercise the
    // fallbacks; the extra "zrb_user_id" shows that a repeated name is kept as a second field.
    ReportContext context{"1.2.3", "ch", "", "dev", "user", "guest", {{"zrb_user_id", "again"}, {"", "skipped"}}};
    ClientFields fields = detail::buildContextFields(ProcessKind::Server, "", context);
    const std::vector<std::string> names = {"zrb_platform", "data_analysis_version", "app_name", "zrb_version",
                                            "zrb_channel", "zrb_final_channel", "zrb_device_id", "zrb_user_id",
                                            "zrb_guest_id", "zrb_app_start_source", "SoftwareVersionType",
                                            "zrb_user_id"};
    // Must be an ASSERT: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(fields.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fields[i].name, names[i]) << i;
    EXPECT_EQ(std::get<std::int32_t>(fields[0].value), 8);
    EXPECT_EQ(std::get<std::string>(fields[2].value), "orvo_server");
    // Holds only while the environment gives no channel override, as does "final" in the second
    // half; "official" likewise needs a software version type other than 1.
    EXPECT_EQ(std::get<std::string>(fields[5].value), "");
    EXPECT_EQ(std::get<std::string>(fields[9].value), "none");
    EXPECT_EQ(std::get<std::string>(fields[10].value), "official");
    EXPECT_EQ(std::get<std::string>(fields[11].value), "again");

    // Every context value lands in its own field.
    ReportContext full{"4.5.6", "store", "final", "device-9", "user-9", "guest-9", {}};
    ClientFields filled = detail::buildContextFields(ProcessKind::Client, "tray", full);
    ASSERT_EQ(filled.size(), 11u);
    std::vector<std::string> texts;
    // Starts at 2 because the first two fields are int32, and std::get<std::string> would throw on
    // them.
    for (std::size_t i = 2; i < filled.size(); ++i) texts.push_back(std::get<std::string>(filled[i].value));
    EXPECT_EQ(std::get<std::int32_t>(filled[1].value), 2);
    EXPECT_EQ(texts, (std::vector<std::string>{"orvo", "4.5.6", "store", "final", "device-9", "user-9", "guest-9",
                                               "tray", "official"}));
}

TEST(ReportFieldsTest, ProcessKindNames) {
    struct Case {
        int kind;
        const char* log;
        const char* folder;
        const char* app;
    };
    for (const Case& c : {Case{0, "Client", "client", "orvo"}, Case{1, "Server", "server", "orvo_server"},
                          Case{2, "Healthd", "healthd", "orvo_healthd"}, Case{3, "Upgrade", "upgrade", "Upgrade"},
                          Case{4, "Launcher", "launcher", "Launcher"}, Case{5, "Cleanup", "cleanup", "Cleanup"},
                          Case{6, "Unknown", "reporting", ""}, Case{-1, "Unknown", "reporting", ""}}) {
        SCOPED_TRACE(c.kind);
        // The enumeration has a fixed int32 underlying type, so casting 6 or -1 is well defined
        // and reaches the fallback after each switch.
        const auto kind = static_cast<ProcessKind>(c.kind);
        EXPECT_STREQ(processKindLogName(kind), c.log);
        EXPECT_STREQ(processKindFolderName(kind), c.folder);
        EXPECT_STREQ(processKindAppName(kind), c.app);
    }
}

}  // namespace
}  // namespace shared::reporting
