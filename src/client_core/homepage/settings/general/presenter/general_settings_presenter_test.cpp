#include "client_core/homepage/settings/general/presenter/general_settings_presenter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "client_core/config/config_store.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/temp_dir.h"

namespace client_core::settings {
namespace {

using client_core::testing::waitFor;

struct FakeLogin : ILoginIdentityModel {
    LoginIdentityState state = LoginIdentityState::kGuest;
    LoginIdentityState loginIdentityState() const override { return state; }
};

struct RecordingView : IGeneralSettingsView {
    std::vector<std::string> calls;
    GeneralSettingsData last;
    void updateGeneralSettings(const GeneralSettingsData& settings) override { last = settings; }
    void notifyPreventSleep(bool prevent) override { calls.push_back(std::string("prevent ") + (prevent ? "1" : "0")); }
    void showRemoteBootUnsupported(bool card) override {
        calls.push_back(card ? "unsupported card" : "unsupported board");
    }
    void showRemoteBootSetupGuide() override { calls.push_back("guide"); }
    void openRemoteBootSetup() override { calls.push_back("wizard"); }
    void notifyRemoteBootSetFailed() override { calls.push_back("boot failed"); }
    void setRealnameAuthState(bool verified) override { calls.push_back(verified ? "verified" : "unverified"); }
    void showRealNameAuth() override { calls.push_back("realname"); }
    void showAuthLoginRequired() override { calls.push_back("login auth"); }
    void showRemoteBootSettingsLoginRequired() override { calls.push_back("login settings"); }
    void showRemoteBootStartAssistLoginRequired() override { calls.push_back("login assist"); }
};

// The presenter over the real model, its stores in a private directory and
// its remote-boot request answered by the local backend.
class GeneralSettingsPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        std::filesystem::create_directories(dir_ / "dmi");
        std::ofstream(dir_ / "dmi" / "board_vendor") << "Vendor Inc.\n";
        std::ofstream(dir_ / "dmi" / "board_name") << "B-450\n";
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            presenter_ = std::make_unique<GeneralSettingsPresenter>(
                GeneralSettingsPresenter::Bindings{login_, &remoteBootSwitch_, dir_ / "dmi"});
            presenter_->attachView(&view_);
            presenter_->reload();
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                presenter_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::stop();
    }
    int wolRequests() const {
        int count = 0;
        for (const std::string& line : backend_.requestLog()) {
            if (line.find("/api/v1/device/set_support_wol") != std::string::npos) ++count;
        }
        return count;
    }
    void signIn() {
        login_->state = LoginIdentityState::kUser;
        login_->loginIdentityStateChanged.emit(login_.get(), LoginIdentityState::kUser);
    }
    bool remoteBootFlag() {
        return gui_.run([&] { return core_->configStore()->remoteBootSwitch(); });
    }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    orvo_test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<FakeLogin> login_ = std::make_shared<FakeLogin>();
    utils::Signal<const bool> remoteBootSwitch_;
    std::unique_ptr<GeneralSettingsPresenter> presenter_;
    RecordingView view_;
};

// The remote-boot switches reported while this lives, as "on source" or "off".
class ReportedRemoteBoot : public shared::reporting::testing::RecordedReportNames {
public:
    ReportedRemoteBoot()
        : RecordedReportNames([](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
              if (call.name != "controlled_boot_open") return;
              std::string text;
              for (const auto& field : call.fields.entries()) {
                  if (const auto* on = std::get_if<bool>(&field.value)) text = (*on ? "on" : "off") + text;
                  if (const auto* source = std::get_if<std::string>(&field.value)) text += " " + *source;
              }
              out.push_back(text);
          }) {}
};

TEST_F(GeneralSettingsPresenterTest, AutostartOffSwitchesRemoteBootOff) {
    // Switching it on, even where the entry cannot be written, leaves remote boot.
    onGui([&] { return presenter_->onAutoStartSwitched(false), 0; });
    std::filesystem::remove_all(dir_ / "config" / "autostart");
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "autostart") << "not a folder";
    onGui([&] {
        core_->configStore()->setRemoteBootSwitch(true);
        presenter_->onAutoStartSwitched(true);
        return 0;
    });
    EXPECT_TRUE(remoteBootFlag());
    std::filesystem::remove(dir_ / "config" / "autostart");

    // As a guest: at once and without a request.
    onGui([&] {
        presenter_->onAutoStartSwitched(true);
        core_->configStore()->setRemoteBootSwitch(true);
        presenter_->onAutoStartSwitched(false);
        return 0;
    });
    EXPECT_FALSE(remoteBootFlag());
    EXPECT_FALSE(view_.last.autoStart || view_.last.remoteBoot);
    EXPECT_EQ(wolRequests(), 0);

    // As a user: through the backend; a second change waits for the first.
    signIn();
    onGui([&] {
        presenter_->onAutoStartSwitched(true);
        core_->configStore()->setRemoteBootSwitch(true);
        presenter_->onAutoStartSwitched(false);
        presenter_->switchRemoteBoot(true, "again");
        return 0;
    });
    EXPECT_TRUE(remoteBootFlag()) << "changed only once the backend agreed";
    ASSERT_TRUE(waitFor([&] { return !remoteBootFlag(); }));
    EXPECT_EQ(wolRequests(), 1);
    EXPECT_TRUE(view_.calls.empty());
}

TEST_F(GeneralSettingsPresenterTest, SetupCompletionSwitchesRemoteBootOnWithAutostart) {
    ReportedRemoteBoot reported;
    onGui([&] {
        presenter_->onAutoStartSwitched(false);
        return 0;
    });
    signIn();
    onGui([&] {
        presenter_->onRemoteBootSetupCompleted();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return remoteBootFlag(); }));
    EXPECT_TRUE(onGui([&] { return view_.last.autoStart && view_.last.remoteBoot; }));
    EXPECT_EQ(reported.names(), std::vector<std::string>{"on confirm"}) << "switched on, with where from";

    // A refusal of the backend leaves the flag and tells the view.
    backend_.setFaults(R"({"/api/v1/device/set_support_wol": {"kind": "code", "code": 5, "count": -1}})");
    onGui([&] {
        presenter_->switchRemoteBoot(false, {});
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return view_.calls.size(); }) == 1u; }));
    EXPECT_EQ(view_.calls, std::vector<std::string>{"boot failed"});
    EXPECT_TRUE(remoteBootFlag());
    EXPECT_EQ(reported.names().size(), 1u) << "a refused switch is not reported";

    // Switched off, as autostart goes off: reported without a source.
    backend_.setFaults("{}");
    onGui([&] { return presenter_->onAutoStartSwitched(false), 0; });
    ASSERT_TRUE(waitFor([&] { return !remoteBootFlag(); }));
    EXPECT_EQ(reported.names(), (std::vector<std::string>{"on confirm", "off "}));
}

// Remote boot needs the client to start with the session: when the start-up
// entry cannot be written, the switch stays off and the backend is not asked.
TEST_F(GeneralSettingsPresenterTest, RemoteBootStaysOffWhenAutostartCannotBeSet) {
    onGui([&] {
        presenter_->onAutoStartSwitched(false);
        return 0;
    });
    signIn();
    std::filesystem::remove_all(dir_ / "config" / "autostart");
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "autostart") << "not a folder";
    ASSERT_TRUE(std::filesystem::is_regular_file(dir_ / "config" / "autostart"));
    onGui([&] {
        view_.calls.clear();
        presenter_->onRemoteBootSetupCompleted();
        EXPECT_EQ(view_.calls, std::vector<std::string>{"boot failed"});
        EXPECT_FALSE(view_.last.autoStart);
        EXPECT_FALSE(view_.last.remoteBoot);
        view_.calls.clear();
        presenter_->onRemoteBootStartConfiguration();
        EXPECT_EQ(view_.calls, std::vector<std::string>{"wizard"}) << "the user can set it up again";
        return 0;
    });
    EXPECT_FALSE(remoteBootFlag());
    EXPECT_EQ(wolRequests(), 0);
}

TEST_F(GeneralSettingsPresenterTest, RemoteBootEntryPoints) {
    onGui([&] {
        presenter_->onRemoteBootSettingsClicked();
        presenter_->onRemoteBootAssistClicked();
        presenter_->onRealnameAuthClicked();
        return 0;
    });
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"login settings", "login assist", "login auth"}));

    signIn();
    const struct {
        int motherboard;
        int card;
        std::vector<std::string> calls;
    } cases[] = {
        {1, 1, {"guide", "wizard"}},
        {1, 0, {"unsupported card", "unsupported card"}},
        {0, 1, {"unsupported board", "unsupported board"}},
    };
    for (const auto& c : cases) {
        view_.calls.clear();
        onGui([&] {
            core_->configStore()->motherboardWol = c.motherboard;
            core_->configStore()->networkCardWol = c.card;
            presenter_->onRemoteBootSettingsClicked();
            presenter_->onRemoteBootAssistClicked();
            return 0;
        });
        EXPECT_EQ(view_.calls, c.calls) << c.motherboard << c.card;
    }
}

// The account check the page makes by itself only shows the state; the one
// the user asked for also opens the verification of an unverified account.
TEST_F(GeneralSettingsPresenterTest, RealnameVerificationOpensOnlyWhenTheUserAsked) {
    onGui([&] {
        core_->modelContext()->createModels();
        core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser("user-1"));
        return 0;
    });
    signIn();
    const auto account = [&](const char* verified) {
        backend_.setRoutes(std::string(R"({"/api/v1/user/info": {"data": {"nickname": "Ann", "user_id": "user-1", )") +
                           R"("coin_balance": 0, "is_verified_realname": ")" + verified + R"("}}})");
    };
    account("0");
    auto answered = [&](size_t count) {
        return waitFor([&] { return onGui([&] { return view_.calls.size(); }) >= count; });
    };
    onGui([&] { return presenter_->refreshAuthInfo(), 0; });
    ASSERT_TRUE(answered(1));
    onGui([&] { return presenter_->onRealnameAuthClicked(), 0; });
    ASSERT_TRUE(answered(3));
    onGui([&] { return presenter_->refreshAuthInfo(), 0; });
    ASSERT_TRUE(answered(4));
    onGui([&] { return presenter_->onRealnameAuthSignedIn(), 0; });
    ASSERT_TRUE(answered(6));
    account("1");
    onGui([&] { return presenter_->onRealnameAuthClicked(), 0; });
    ASSERT_TRUE(answered(7));
    EXPECT_EQ(onGui([&] { return view_.calls; }),
              (std::vector<std::string>{"unverified", "unverified", "realname", "unverified", "unverified", "realname",
                                        "verified"}));
}

TEST_F(GeneralSettingsPresenterTest, SwitchesReachTheModelAndAServerChangeIsReloaded) {
    onGui([&] {
        presenter_->onPreventSleepSwitched(true);
        presenter_->onCloseOptionChanged(1);
        presenter_->onSmartClipboardSwitched(false);
        return 0;
    });
    EXPECT_EQ(view_.calls, std::vector<std::string>{"prevent 1"});
    EXPECT_TRUE(view_.last.preventSleep);
    EXPECT_EQ(view_.last.closeOption, 1);
    EXPECT_FALSE(view_.last.smartClipboard);

    onGui([&] {
        core_->configStore()->setRemoteBootSwitch(true);
        remoteBootSwitch_.emit(nullptr, true);
        return 0;
    });
    EXPECT_TRUE(view_.last.remoteBoot);
}

// The page built the usual way follows the home frame model's remote-boot
// switch, which the server's notification changes.
TEST_F(GeneralSettingsPresenterTest, DefaultBindingsFollowTheHomeFrameSwitch) {
    RecordingView view;
    auto presenter = onGui([&] {
        core_->modelContext()->createModels();
        auto made = std::make_unique<GeneralSettingsPresenter>();
        made->attachView(&view);
        made->reload();
        return made;
    });
    EXPECT_FALSE(view.last.remoteBoot);
    onGui([&] {
        core_->modelContext()->homeFrameModel()->setControlledBootSwitch(true);
        return 0;
    });
    EXPECT_TRUE(view.last.remoteBoot);
    onGui([&] {
        presenter.reset();
        // A presenter gone is no longer told.
        core_->modelContext()->homeFrameModel()->setControlledBootSwitch(false);
        return 0;
    });
    EXPECT_TRUE(view.last.remoteBoot);
    // Without a sign-in model or a home frame to follow, it comes and goes alone.
    onGui([&] {
        auto alone = std::make_unique<GeneralSettingsPresenter>(GeneralSettingsPresenter::Bindings{});
        alone->attachView(&view);
        alone.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::settings
