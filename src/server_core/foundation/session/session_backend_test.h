#pragma once

// Test-only: the base of the controlled-session tests that talk to the
// local business backend. As root (stored credentials and the device id go
// through the storage service stand-in), with the business API started
// against the backend, a private machine data directory, a main loop on its
// own thread, the controlled state, an empty module list and the identity
// store made inside that directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/machine_storage_test_server.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"

namespace foundation::testing {

class SessionBackendTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "stored credentials need the root storage service";
        BackendTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(storage_.ok());
        // Whole production addresses need no name lookup.
        shared::business_api::BackendSettings settings = shared::business_api::currentBackendSettings();
        settings.productionBaseUrl = backend_->directBaseUrl();
        shared::business_api::setBackendSettings(settings);
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
        // Made after the machine data directory moved to the private one.
        data_ = std::make_unique<shared::business_state::BusinessData>();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        shared::business_api::stop();
        BackendTest::TearDown();
    }
    // Requests the backend received for `path` (query ignored).
    int requestsTo(const std::string& path) const {
        int count = 0;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(*backend_)) {
            count += request.path.substr(0, request.path.find('?')) == path;
        }
        return count;
    }

    shared::business_state::testing::MachineStorageTestServer storage_;
    orvo_test::TempDir cache_{"orvo-cache-"};
    host::testing::RuntimeThread runtime_;
    ControlledState state_;
    BusinessModules modules_;
    std::unique_ptr<shared::business_state::BusinessData> data_;
};

}  // namespace foundation::testing
