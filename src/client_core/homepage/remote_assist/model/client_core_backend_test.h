#pragma once

// For tests: the business API on a backend stand-in, a private user data
// directory and a client core on a test GUI thread. Subclasses drop their
// models in releaseModels (on the GUI thread, before the client core goes).

#include <memory>
#include <optional>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::remote_assist::testing {

class ClientCoreBackendTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        dataHome_.emplace("XDG_DATA_HOME", data_.path().string());
        beforeClientCore();
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                releaseModels();
                core_.reset();
                return 0;
            });
        }
        afterClientCore();
        shared::business_api::ZrbBusinessEntry::instance().stop();
        dataHome_.reset();
        BackendTest::TearDown();
    }
    virtual void beforeClientCore() {}
    virtual void releaseModels() {}
    virtual void afterClientCore() {}

    orvo_test::TempDir cache_;
    orvo_test::TempDir data_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
};

}  // namespace client_core::remote_assist::testing
