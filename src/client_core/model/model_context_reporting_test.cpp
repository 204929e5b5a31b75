// Usage reports carry the signed-in identity: the model context hands each
// sign-in and device registration on to the reporting runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/temp_dir.h"

namespace client_core::model {
namespace {

namespace reporting = shared::reporting;

// What the analytics client was told last: the user and the context's device id.
struct Seen {
    // Guards both strings, which the client writes and the test reads, possibly on different
    // threads.
    std::mutex mutex;
    std::string user;
    std::string deviceId;
};

// Stands in for the analytics client: it keeps the last user and device id and answers true to
// everything else. The results live in the shared Seen because the runtime owns the client, while
// the test keeps its own pointer to them.
class RecordingClient : public reporting::detail::ZTallyClient {
public:
    explicit RecordingClient(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    bool initialize(const reporting::detail::ClientOptions&, const reporting::detail::ClientFields& context) override {
        remember(context);
        return true;
    }
    void updateContext(const reporting::detail::ClientFields& context) override { remember(context); }
    bool changeUser(const std::string& userId) override {
        std::lock_guard lock(seen_->mutex);
        seen_->user = userId;
        return true;
    }
    bool logEvent(const std::string&, const reporting::detail::ClientFields&) override { return true; }
    bool logRawEvent(const std::string&, const std::string&) override { return true; }
    bool flush() override { return true; }

private:
    // Each context replaces the last one: if it has no zrb_device_id the stored id becomes empty,
    // so a check cannot pass on an older value.
    void remember(const reporting::detail::ClientFields& context) {
        auto field = std::find_if(context.begin(), context.end(), [](const auto& f) { return f.name == "zrb_device_id"; });
        std::lock_guard lock(seen_->mutex);
        seen_->deviceId = field == context.end() ? "" : std::get<std::string>(field->value);
    }
    std::shared_ptr<Seen> seen_;
};

// Starts reporting first and the client core second, then feeds the login model a sign-in and a
// device registration and looks at what the recording client was told after each.
TEST(ModelContextReporting, SignInAndDeviceRegistrationReachTheReportContext) {
    orvo_test::TempDir logRoot;
    orvo_test::TempDir configRoot;
    orvo_test::TempDir data;
    ::setenv("ZRB_LOG_ROOT", logRoot.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // An empty temporary directory becomes the configuration root, and the reload makes the
    // runtime drop what it had read elsewhere.
    reporting::testing::setReportingConfigRoot(configRoot.path());
    reporting::testing::reloadReportingConfigs();
    auto seen = std::make_shared<Seen>();
    // Has to be set before init, which is where the runtime gets its client.
    reporting::testing::setClientFactory([seen] { return std::make_unique<RecordingClient>(seen); });
    reporting::InitOptions options;
    options.appStartSource = "none";
    ASSERT_TRUE(reporting::init(options)) << "started, as the client's start-up does, before any sign-in";

    testing::TestGuiThread gui;
    // The core is made on the GUI thread and, further down, destroyed there too, as the model
    // context requires.
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.createModels();
        auto login = context.loginModel();
        shared::misc::user_login::UserLoginInfo user;
        user.loginType = 3;
        user.loginResultCategory = 1;
        user.isLoginSuccess = true;
        user.userId = "u7";
        user.errorCode = 0;
        login->onUserLoginInfo(user);
        // Lets the runtime hand on what it has queued, so that the check below reads a settled
        // value.
        reporting::testing::flush();
        {
            // The lock ends with this block. Held any longer, it would block the client's next
            // call and with it the following flush.
            std::lock_guard lock(seen->mutex);
            EXPECT_EQ(seen->user, "u7") << "the sign-in";
        }
        IpcDeviceInited device;
        device.isDeviceInited = true;
        device.deviceId = "local-dev-9";
        login->onIpcDeviceInited(device);
        reporting::testing::flush();
        {
            std::lock_guard lock(seen->mutex);
            EXPECT_EQ(seen->deviceId, "local-dev-9") << "the device registration";
            // The second refresh passes on the whole context, so the user must still be there
            // beside the new device id.
            EXPECT_EQ(seen->user, "u7");
        }
        // The test's own reference goes first, so that the login model can end with the core on
        // the GUI thread.
        login.reset();
        core.reset();
        return 0;
    });
    // The runtime is reset before the factory and the configuration root are taken back, so a test
    // that runs later starts without this recording client.
    reporting::testing::resetRuntime();
    reporting::testing::clearClientFactory();
    reporting::testing::clearReportingConfigRoot();
    reporting::testing::reloadReportingConfigs();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("ZRB_LOG_ROOT");
}

}  // namespace
}  // namespace client_core::model
