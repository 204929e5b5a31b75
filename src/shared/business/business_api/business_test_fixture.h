#pragma once

// Test helpers of the business library: a backend stand-in wired into the
// backend settings, a private machine data directory, and a reply waiter.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"

namespace shared::business_api::testing {

// A value delivered once from another thread.
template <typename T>
class Delivery {
public:
    void set(const T& value) {
        std::lock_guard lock(mutex_);
        value_ = value;
        ++count_;
        changed_.notify_all();
    }
    std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return value_.has_value(); });
        return value_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    int count_ = 0;
};

// Points the backend settings at a fresh backend stand-in (all three base
// addresses at its host name, connected to 127.0.0.1) and the machine data
// directory at a private temporary directory.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = std::make_unique<orvo_test::BusinessBackend>();
        if (!backend_->ok()) {
            GTEST_SKIP() << backend_->error();
        }
        // Two levels below the temporary directory, as below /var/lib: the
        // machine storage service sets the mode of the data directory's
        // parent, which must never be /tmp itself.
        const std::filesystem::path machineData = machineDir_.path() / "lib" / "orvo";
        std::filesystem::create_directories(machineData);
        shared::business_state::setMachineDataDirectoryOverride(machineData);
        BackendSettings settings = defaultBackendSettings();
        settings.productionBaseUrl = backend_->namedBaseUrl();
        settings.cdnBaseUrl = backend_->namedBaseUrl();
        settings.primaryConnectIp = "127.0.0.1";
        settings.cdnConnectIp = "127.0.0.1";
        settings.productionConnectIp = "127.0.0.1";
        settings.testConnectIp = "127.0.0.1";
        settings.eventReportBaseUrl = backend_->directBaseUrl();
        settings.lanReportBaseUrl = backend_->directBaseUrl();
        settings.signingKey = backend_->options().signingKey;
        settings.pluginSigningKey = backend_->options().pluginKey;
        settings.replyPublicKeyPem = backend_->replyPublicKeyPem();
        settings.caBundle = backend_->certificate().native();
        setBackendSettings(settings);
    }

    void TearDown() override {
        shared::business_state::setMachineDataDirectoryOverride({});
        setBackendSettings(defaultBackendSettings());
    }

    std::unique_ptr<orvo_test::BusinessBackend> backend_;
    orvo_test::TempDir machineDir_{"orvo-machine-"};
};

}  // namespace shared::business_api::testing
