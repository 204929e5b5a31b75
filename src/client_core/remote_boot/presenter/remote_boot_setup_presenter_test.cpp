#include "client_core/remote_boot/presenter/remote_boot_setup_presenter.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <mutex>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/temp_dir.h"

namespace client_core::remote_boot {
namespace {

using client_core::testing::waitFor;

RemoteBootWolSettingSnapshot answer(bool supported, bool cable, bool s5, bool magic, bool wake) {
    RemoteBootWolSettingSnapshot a;
    a.wolSupported = supported;
    a.cableConnected = cable;
    a.allowS5WakeOnLan = s5;
    a.allowWakeOnMagicPacket = magic;
    a.allowWakeUpThisDevice = wake;
    return a;
}

TEST(RemoteBootCheckResultTest, AnswersBecomeCheckLists) {
    using Item = RemoteBootCheckItem;
    const struct {
        const char* name;
        int32_t type;
        RemoteBootWolSettingSnapshot answer;
        RemoteBootCheckResult expected;
    } cases[] = {
        {"no cable", 1, answer(true, false, true, true, true), {1, true, 0, true, true, false, {}}},
        {"unsupported", 2, answer(false, true, true, true, true), {2, true, 0, true, true, false, {}}},
        {"all off after enabling",
         2,
         answer(true, true, false, false, false),
         {2,
          false,
          3,
          true,
          true,
          false,
          {Item{0, 0, 4, false, false, false}, Item{1, 3, 5, false, false, true}, Item{2, 1, 6, false, false, true},
           Item{3, 2, 7, false, false, true}}}},
        {"magic packet off after a check",
         1,
         answer(true, true, true, false, true),
         {1,
          false,
          1,
          true,
          true,
          false,
          {Item{0, 0, 3, false, false, true}, Item{1, 3, 5, false, true, false}, Item{2, 1, 6, false, false, false},
           Item{3, 2, 7, false, true, false}}}},
        {"all on",
         1,
         answer(true, true, true, true, true),
         {1,
          false,
          0,
          false,
          false,
          true,
          {Item{0, 0, 2, false, true, false}, Item{1, 3, 5, false, true, false}, Item{2, 1, 6, false, true, false},
           Item{3, 2, 7, false, true, false}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(makeCheckResult(c.type, c.answer), c.expected) << c.name;
}

struct RecordingView : IRemoteBootSetupView {
    std::vector<std::string> calls;
    RemoteBootCheckResult last;
    void showChecking(bool loading) override { calls.push_back(loading ? "checking page" : "checking"); }
    void showCheckResult(const RemoteBootCheckResult& result) override {
        last = result;
        calls.push_back("result " + std::to_string(result.type));
    }
    void showTutorial(int32_t index) override { calls.push_back("tutorial " + std::to_string(index)); }
    void showCheckPage() override { calls.push_back("check page"); }
    void showResultPage(const std::string& name) override { calls.push_back("result page " + name); }
    void showQrCodeLoading() override { calls.push_back("qr loading"); }
    void showQrCode(const std::string& link) override { calls.push_back("qr " + link); }
    void showQrCodeUnavailable(int32_t reason) override { calls.push_back("qr unavailable " + std::to_string(reason)); }
    void setBackButtonVisible(bool visible) override { calls.push_back(visible ? "back shown" : "back hidden"); }
    void closeWizard() override { calls.push_back("close"); }
    void finishWizard() override { calls.push_back("finish"); }
};

// The wizard's presenter over the real model, talking to a stand-in orvo_server.
class RemoteBootSetupPresenterTest : public ::testing::Test {
protected:
    RemoteBootSetupPresenterTest() {
        std::filesystem::create_directories(dir_ / "dmi");
        std::ofstream(dir_ / "dmi" / "board_name") << "B-450\n";
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            presenter_ = std::make_unique<RemoteBootSetupPresenter>(
                std::make_unique<RemoteBootSetupModel>(dir_ / "dmi"), nullptr, [] { return std::string("Li"); });
            presenter_->setView(&view_);
            return 0;
        });
    }
    ~RemoteBootSetupPresenterTest() override {
        gui_.run([&] {
            presenter_->clearView();
            presenter_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
    }
    void connectServer() {
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    // Answers the latest request of `cmd` with the given settings.
    void answerRequest(int cmd, bool s5, bool magic, bool wake) {
        std::string id;
        const std::string head = "{\"cmd\":" + std::to_string(cmd) + ",\"req_id\":\"";
        ASSERT_TRUE(waitFor([&] {
            for (const auto& payload : server_->received()) {
                if (payload.rfind(head, 0) == 0) id = payload.substr(head.size(), payload.size() - head.size() - 2);
            }
            return !id.empty();
        }));
        server_->clear();
        auto flag = [](bool on) { return on ? "true" : "false"; };
        server_->push(std::string(R"({"cmd":21,"req_id":")") + id +
                      R"(","wol_supported":true,"cable_connected":true,"allow_S5_wake_on_lan":)" + flag(s5) +
                      R"(,"allow_wake_on_magic_packet":)" + flag(magic) + R"(,"allow_wake_up_this_device":)" +
                      flag(wake) +
                      R"(,"board_manufacturer":"Vendor","router_support_wol":false,)"
                      R"("router_model":"","router_name":"","router_type":"","router_sn":""})");
    }
    size_t callCount() {
        return gui_.run([&] { return view_.calls.size(); });
    }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<RemoteBootSetupPresenter> presenter_;
    RecordingView view_;
};

TEST_F(RemoteBootSetupPresenterTest, UnreachableServerCanBeRetestedUpToTheResultPage) {
    onGui([&] {
        EXPECT_TRUE(presenter_->quitConfirmationState().first) << "asks before any answer";
        presenter_->start();
        return 0;
    });
    // No server: the check ends at once as unsupported, with re-test on.
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"checking", "result 1"}));
    EXPECT_TRUE(view_.last.notSupported && view_.last.retestEnabled);
    EXPECT_FALSE(onGui([&] { return presenter_->quitConfirmationState().first; }));

    connectServer();
    // Each setting off alone keeps the next step shut.
    const std::array<std::array<bool, 3>, 3> oneOff = {{{false, true, true}, {true, false, true}, {true, true, false}}};
    for (const auto& settings : oneOff) {
        view_.calls.clear();
        onGui([&] {
            presenter_->retest();
            return 0;
        });
        answerRequest(23, settings[0], settings[1], settings[2]);
        ASSERT_TRUE(waitFor([&] { return callCount() == 2u; }));
        onGui([&] {
            EXPECT_EQ(view_.last.unconfiguredCount, 1);
            EXPECT_TRUE(view_.last.items[0].actionVisible);
            presenter_->nextStep();  // not all on: nothing
            presenter_->requestQrCode();
            EXPECT_EQ(view_.calls.size(), 2u);
            return 0;
        });
    }
    onGui([&] {
        presenter_->autoEnable();
        using Item = RemoteBootCheckItem;
        const std::vector<Item> enabling = {Item{0, 0, 1, true, true, false}, Item{1, 3, 5, true, true, false},
                                            Item{2, 1, 6, true, true, false}, Item{3, 2, 7, true, true, false}};
        EXPECT_EQ(view_.last.items, enabling);
        EXPECT_EQ(view_.last.type, 2);
        EXPECT_TRUE(view_.last.retestVisible);
        return 0;
    });
    answerRequest(24, true, true, true);
    ASSERT_TRUE(waitFor([&] { return callCount() == 4u; }));
    onGui([&] {
        EXPECT_EQ(view_.calls.back(), "result 2");
        EXPECT_TRUE(view_.last.nextEnabled);
        presenter_->nextStep();
        presenter_->requestQrCode();
        EXPECT_EQ(view_.calls.back(), "qr loading");
        EXPECT_EQ(view_.calls[view_.calls.size() - 2], "result page Li");
        EXPECT_TRUE(presenter_->quitConfirmationState().first);
        presenter_->qrCodeExpired();
        presenter_->finishWolSetting();
        EXPECT_EQ(view_.calls[view_.calls.size() - 2], "qr unavailable 1");
        EXPECT_EQ(view_.calls.back(), "finish");
        // The quit prompt offers to keep remote boot on only when it is on.
        for (const bool on : {true, false}) {
            core_->configStore()->setRemoteBootSwitch(on);
            EXPECT_EQ(presenter_->quitConfirmationState().second, on);
        }
        return 0;
    });
}

TEST_F(RemoteBootSetupPresenterTest, SettingHelpReturnsToANewCheck) {
    std::mutex reportMutex;
    std::vector<std::pair<std::string, std::int32_t>> reports;  // name and type_string
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        std::lock_guard lock(reportMutex);
        for (const auto& field : call.fields.entries()) {
            if (field.name == "type_string" && std::holds_alternative<std::int32_t>(field.value)) {
                reports.emplace_back(call.name, std::get<std::int32_t>(field.value));
            }
        }
    }));
    connectServer();
    onGui([&] {
        presenter_->referTutorial(3);
        presenter_->userGuideShowFinished();
        presenter_->systemSettingsRequested();
        presenter_->exitAssist();
        EXPECT_TRUE(presenter_->quitConfirmationState().first);
        presenter_->userGuideCloseFinished();
        presenter_->exitAssist();
        return 0;
    });
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, std::int32_t>>{{"click_nic_help", 3},
                                                                          {"click_nic_system", 3},
                                                                          {"click_setting_boot_exit_assist", 2},
                                                                          {"click_setting_boot_exit_assist", 1}}));
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"tutorial 3", "back shown", "back hidden", "check page", "checking"}));
    answerRequest(23, true, true, true);
    ASSERT_TRUE(waitFor([&] { return callCount() == 6u; }));
    EXPECT_TRUE(onGui([&] { return view_.last.nextEnabled; }));
}

}  // namespace
}  // namespace client_core::remote_boot
