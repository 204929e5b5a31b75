#include "server_core/foundation/server_foundations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_runtime.h"
#include "tests/support/temp_dir.h"

namespace foundation {
namespace {

// Events from the server's start carry the version as the login manager's
// later refresh of the context does: the first three parts of the full one.
TEST(ServerReportingOptionsTest, EventsCarryTheThreePartVersionFromTheStart) {
    orvo_test::TempDir machine("orvo-reporting-");
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    shared::business_state::BusinessData data;

    const shared::reporting::InitOptions options = serverReportingOptions(data);

    const std::string full = shared::business_state::getAppVersion();
    const std::string threeParts = full.substr(0, full.rfind('.'));
    ASSERT_EQ(std::count(full.begin(), full.end(), '.'), 3) << full;
    EXPECT_EQ(options.context.appVersion, threeParts);
    EXPECT_EQ(options.processKind, shared::reporting::ProcessKind::Server);
    EXPECT_EQ(options.appStartSource, "MarrowServer");
    EXPECT_EQ(options.configAttempts, 4);
    shared::business_state::setMachineDataDirectoryOverride({});
}

}  // namespace
}  // namespace foundation
