#include "shared/reporting/analytics_client/ztally_util.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <regex>
#include <set>

#include "tests/support/temp_dir.h"

namespace ztally {
namespace {

TEST(ZtallyUtilTest, Base64DecodeStopsAtTheFirstCharacterOutsideTheAlphabet) {
    struct Case {
        std::string input;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{"", ""},
                                          {"aGVsbG8=", "hello"},
                                          {"aGVsbG8", "hello"},
                                          {"aGVs bG8=", "hel"},
                                          {"-aGVs", ""},
                                          {std::string("aGVs\0bG8=", 9), "hel"},
                                          {"a", ""},
                                          {"AA==", std::string(1, '\0')},
                                          {"EG9y", "\x10or"},
                                          {"+/+/", "\xfb\xff\xbf"},
                                          {"09AZaz+/", "\xd3\xd0\x19\x6b\x3f\xbf"}}) {
        EXPECT_EQ(Base64Decode(c.input), c.expected) << c.input;
    }
}

TEST(ZtallyUtilTest, UuidsAreVersionFourAndDistinct) {
    static const std::regex kForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 400; ++i) {
        const std::string id = GenerateUuid();
        ASSERT_TRUE(std::regex_match(id, kForm)) << id;
        variants.insert(id[19]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_EQ(variants.size(), 4u);
}

TEST(ZtallyUtilTest, DeviceIdPrefersMachineIdThenProductUuidThenRandom) {
    orvo_test::TempDir dir;
    const std::string id32 = "0123456789abcdef0123456789ABCDEF";
    const std::string uuid0 = "00000000-0000-0000-0000-000000000000";
    struct Case {
        const char* label;
        std::optional<std::string> machine, dbus, product;
        std::string expected;  // "RD-" means a random id
    };
    const std::vector<Case> cases = {
        {"valid machine id, case kept", id32 + " \r\n", std::nullopt, std::nullopt, "MI-" + id32},
        {"zeros fall through to dbus", std::string(32, '0'), id32, std::nullopt, "MI-" + id32},
        {"uninitialized falls through", std::string("uninitialized\n"), id32, std::nullopt, "MI-" + id32},
        {"all f mixed case rejected", std::string(16, 'f') + std::string(16, 'F'), std::nullopt, uuid0, "DMI-" + uuid0},
        {"31 digits rejected", id32.substr(1), std::nullopt, std::nullopt, "RD-"},
        {"33 digits rejected", id32 + "0", std::nullopt, std::nullopt, "RD-"},
        {"uuid in machine-id rejected", uuid0, std::nullopt, std::nullopt, "RD-"},
        {"bad product uuid", std::nullopt, std::nullopt, std::string("not-a-uuid"), "RD-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        detail::DeviceIdSources sources;
        const std::string base = "case" + std::to_string(n++) + "-";
        auto place = [&](const std::optional<std::string>& content, const char* name) {
            const auto path = dir.path() / (base + name);
            if (content) dir.writeFile(base + name, *content);
            return path.string();
        };
        sources.machineId = place(c.machine, "machine");
        sources.dbusMachineId = place(c.dbus, "dbus");
        sources.productUuid = place(c.product, "product");
        const std::string id = detail::GetDeviceIdFrom(sources);
        if (c.expected == "RD-") {
            EXPECT_EQ(id.rfind("RD-", 0), 0u) << c.label;
            EXPECT_EQ(id.size(), 39u) << c.label;
        } else {
            EXPECT_EQ(id, c.expected) << c.label;
        }
    }
}

TEST(ZtallyUtilTest, TimeAndSystemTexts) {
    EXPECT_EQ(LocalTimeString().size(), 19u);
    EXPECT_EQ(GetOsName(), "Linux");
    struct utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(GetOsVersion(), names.release);  // the kernel's release, as `uname -r` prints it
    EXPECT_GT(NowMs(), 1700000000000);
}

}  // namespace
}  // namespace ztally
