#pragma once

// A client's widgets against the business backend stand-in: the business
// entry started on it, the client's data below a fresh folder, and room for
// the client core, which a test's SetUp makes once its routes are set.
// Skips without an X server. A test's TearDown lets go of what uses the core
// and then calls this one's.

#include <memory>

#include "client_core/main/client_core.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_entry_start.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

class ClientBackendWidgetTest : public shared::business_api::testing::BackendTest {
protected:
    explicit ClientBackendWidgetTest(const char* dataPrefix) : data_{dataPrefix} {}

    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        BackendTest::SetUp();
        if (IsSkipped()) return;
        startBusinessEntry(cache_.path());
    }
    void TearDown() override {
        core_.reset();
        shared::business_api::ZrbBusinessEntry::instance().stop();
        if (backend_) BackendTest::TearDown();
    }

    TempDir cache_;
    TempDir data_;
    ScopedEnvironment dataHome_{"XDG_DATA_HOME", data_.path().string()};
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
};

}  // namespace orvo_test
