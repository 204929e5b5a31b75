#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "apps/healthd/healthd_app.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_runtime.h"
#include "tests/support/temp_dir.h"

namespace healthd {
namespace {

// The daemon's events carry the same three-part version as the client's and
// the server's, not the full four-part one.
TEST(HealthdReportingOptionsTest, EventsCarryTheThreePartVersion) {
    orvo_test::TempDir machine("orvo-reporting-");
    shared::business_state::setMachineDataDirectoryOverride(machine.path());

    const shared::reporting::InitOptions options = healthdReportingOptions();

    const std::string full = shared::business_state::getAppVersion();
    ASSERT_EQ(std::count(full.begin(), full.end(), '.'), 3) << full;
    EXPECT_EQ(options.context.appVersion, full.substr(0, full.rfind('.')));
    EXPECT_EQ(options.processKind, shared::reporting::ProcessKind::Healthd);
    EXPECT_EQ(options.appStartSource, "orvo_healthd");
    EXPECT_EQ(options.configAttempts, 4);
    shared::business_state::setMachineDataDirectoryOverride({});
}

}  // namespace
}  // namespace healthd
