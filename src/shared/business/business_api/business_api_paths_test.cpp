#include "shared/business/business_api/business_api_paths.h"

#include <gtest/gtest.h>

#include "shared/business/business_api/backend_settings.h"

namespace shared::business_api::paths {
namespace {

TEST(BusinessApiPathsTest, EachPlaceholderTakesTheNextArgumentAndTheRestStaysAsWritten) {
    struct Case {
        const char* pattern;
        std::vector<std::string> arguments;  // one or two
        const char* expected;
    };
    const Case cases[] = {
        {"/a/%s/b", {"x"}, "/a/x/b"},
        {"/a/%s/%s", {"x", "y"}, "/a/x/y"},
        {"/a/%s/%s", {"x"}, "/a/x/%s"},      // more placeholders than arguments
        {"/a/%s", {"x", "y"}, "/a/x"},       // the unused argument is dropped
        {"%s", {"%s"}, "%s"},                // an argument is not searched again
        {"%d/%%s/%", {"x"}, "%d/%x/%"},      // only "%s" is a placeholder; a final '%' stays
        {"/a%", {"x", "y"}, "/a%"},
        {"s%s", {""}, "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string formatted = c.arguments.size() == 1
                                          ? formatPath(c.pattern, c.arguments[0])
                                          : formatPath(c.pattern, c.arguments[0], c.arguments[1]);
        EXPECT_EQ(formatted, c.expected);
    }
}

TEST(BusinessApiPathsTest, AddressesFollowTheirOwnBackendSetting) {
    const BackendSettings saved = currentBackendSettings();
    BackendSettings settings = saved;
    settings.productionBaseUrl = "https://prod.invalid";
    settings.lanReportBaseUrl = "https://lan.invalid";
    settings.eventReportBaseUrl = "https://events.invalid";
    setBackendSettings(settings);
    EXPECT_EQ(productionBaseAddress(), "https://prod.invalid");
    EXPECT_EQ(lanReportInfoUrl(), "https://lan.invalid" + kWakeOnLanInfo);
    EXPECT_EQ(logoutForUninstallUrl(), "https://prod.invalid" + kUserLogout);
    EXPECT_EQ(eventReportBatchUrl(), "https://events.invalid" + kEventReportBatch);
    setBackendSettings(saved);
}

}  // namespace
}  // namespace shared::business_api::paths
