#include "client_core/homepage/settings/general/model/general_settings_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "client_core/config/config_store.h"
#include "client_core/homepage/settings/general/model/autostart_entry.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::settings {
namespace {

using client_core::testing::waitFor;

// Keeps every published copy in order, so tests can check the number of publications as well as
// the latest values.
struct Recorder {
    std::vector<GeneralSettingsData> published;
    void onChanged(const GeneralSettingsChangedEvent& event) { published.push_back(event.settings); }
};

class GeneralSettingsModelTest : public ::testing::Test {
protected:
    GeneralSettingsModelTest() {
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        // The core comes before the model, whose constructor subscribes to the core's proxy.
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            model_ = std::make_unique<GeneralSettingsModel>();
            model_->settingsChanged.connect(
                utils::makeSignalSlot<const GeneralSettingsChangedEvent>(&recorder_, &Recorder::onChanged));
            return 0;
        });
    }
    ~GeneralSettingsModelTest() override {
        gui_.run([&] {
            model_->settingsChanged.disconnect(
                utils::makeSignalSlot<const GeneralSettingsChangedEvent>(&recorder_, &Recorder::onChanged));
            // The model goes first because its destructor still reaches the proxy through
            // ClientCore::instance(). Both are destroyed on the GUI thread, where they were
            // created.
            model_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
    }
    // Starts the server before the client connects, then waits until both sides see the
    // connection; either side alone may be ahead of the other. Returns void because the ASSERT
    // macros require it.
    void connectServer() {
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    // Returns by value: a lambda that returns model_->settings() yields a copy made on the GUI
    // thread, which the test thread can then inspect freely.
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    // The declaration order matters. The folder must exist before the discovery and the
    // environment variable that use its path, and the variable must be set before the constructor
    // body creates the core.
    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<GeneralSettingsModel> model_;
    Recorder recorder_;
};

TEST_F(GeneralSettingsModelTest, LoadsDefaultsAndStoredValues) {
    const GeneralSettingsData fresh = onGui([&] { return model_->settings(); });
    EXPECT_TRUE(fresh.smartClipboard);
    EXPECT_FALSE(fresh.autoStart || fresh.preventSleep || fresh.autoUpdate || fresh.remoteBoot || fresh.loaded);
    EXPECT_EQ(fresh.closeOption, 0);

    // An empty store does not give the same values as a model that was never loaded: preventSleep
    // goes from false to true here.
    const GeneralSettingsData empty = onGui([&] {
        model_->load();
        return model_->settings();
    });
    EXPECT_TRUE(empty.preventSleep);
    EXPECT_FALSE(empty.autoUpdate);
    EXPECT_TRUE(empty.smartClipboard);
    EXPECT_TRUE(empty.autoStart) << "a missing entry is written enabled";
    EXPECT_TRUE(empty.loaded);

    const GeneralSettingsData stored = onGui([&] {
        auto center = core_->configStore()->settingCenterPreferences();
        center.setAutoUpdate(2);
        center.setPreventSleep(2);
        center.setCloseOption(1);
        center.setRemoteAssistSmartClipboard(0);
        model_->load();
        return model_->settings();
    });
    EXPECT_FALSE(stored.autoUpdate) << "only 1 is on";
    EXPECT_TRUE(stored.preventSleep) << "anything but 0 is on";
    EXPECT_EQ(stored.closeOption, 1);
    EXPECT_FALSE(stored.smartClipboard);
    // One publication for each of the two load() calls; writing to the store directly publishes
    // nothing.
    EXPECT_EQ(onGui([&] { return recorder_.published.size(); }), 2u);
}

TEST_F(GeneralSettingsModelTest, SettersStoreSendAndAlwaysPublish) {
    connectServer();
    // Connecting alone already sends the autostart state. It has to arrive before the list is
    // cleared, or it could show up later among the payloads of the setters.
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":13,"data":true})"));
    server_->clear();
    onGui([&] {
        model_->setAutoStart(false);
        model_->setAutoUpdate(true);
        model_->setCloseOption(1);
        EXPECT_TRUE(model_->setRemoteBoot(true));
        EXPECT_FALSE(model_->setRemoteBoot(true));
        model_->setSmartClipboard(false);
        return 0;
    });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":13,"data":false})"));
    EXPECT_EQ(readAutoStartState(), false);
    onGui([&] {
        EXPECT_TRUE(core_->configStore()->settingCenterPreferences().autoUpdate());
        EXPECT_EQ(core_->configStore()->settingCenterPreferences().closeOption(), 1);
        EXPECT_TRUE(core_->configStore()->remoteBootSwitch());
        EXPECT_FALSE(core_->configStore()->settingCenterPreferences().remoteAssistSmartClipboard());
        EXPECT_FALSE(recorder_.published.back().smartClipboard);
        // Six setter calls give six publications, including the second setRemoteBoot(true), which
        // changed nothing.
        EXPECT_EQ(recorder_.published.size(), 6u);
        return 0;
    });

    // A foreign autostart entry cannot be replaced: the switch is set back.
    const auto entry = autoStartEntryPath();
    ASSERT_TRUE(entry);
    std::ofstream(*entry, std::ios::trunc) << "[Desktop Entry]\nType=Application\nExec=/opt/other\n";
    server_->clear();
    // Autostart was switched off above, so a refused change has to publish false again even though
    // true was asked for.
    const GeneralSettingsData after = onGui([&] {
        model_->setAutoStart(true);
        return recorder_.published.back();
    });
    EXPECT_FALSE(after.autoStart);
    // Gives the GUI thread one more turn before checking that no autostart message was sent.
    gui_.run([] { return 0; });
    for (const auto& payload : server_->received()) EXPECT_EQ(payload.find("\"cmd\":13"), std::string::npos) << payload;
}

TEST_F(GeneralSettingsModelTest, ReceiveFolderChosenWhileDisconnectedIsSentOnReconnect) {
    onGui([&] {
        model_->setFileReceivePath("/home/u/Received files");
        return 0;
    });
    EXPECT_EQ(onGui([&] { return model_->settings().fileReceivePath; }), "/home/u/Received files");
    connectServer();
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":14,"data":"/home/u/Received files"})"));

    // Sent once: a later reconnection does not repeat it.
    server_->stop();
    // Clearing the list only after the client has noticed the loss keeps payloads of the first
    // connection out of the check below. The client then reconnects without another connect()
    // call.
    ASSERT_TRUE(waitFor([&] { return !core_->ipcSvrProxy()->isConnected(); }));
    server_->clear();
    server_->start();
    // The autostart message proves that the new connection is working, so a missing folder message
    // is not just a connection that never came up.
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":13,"data":true})"));
    for (const auto& payload : server_->received()) EXPECT_EQ(payload.find("\"cmd\":14"), std::string::npos);
}

// A folder name that is not UTF-8 never reaches the server; the next good one
// does.
TEST_F(GeneralSettingsModelTest, AReceiveFolderThatIsNotTextIsNotSent) {
    connectServer();
    onGui([&] {
        // The bytes ff and fe never occur in valid UTF-8, so the conversion fails and this folder
        // is dropped.
        model_->setFileReceivePath("/home/u/\xff\xfe");
        model_->setFileReceivePath("/home/u/Received files");
        return 0;
    });
    // The good folder is set after the bad one, so once it has arrived a message for the bad one
    // would already be in the list.
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":14,"data":"/home/u/Received files"})"));
    std::vector<std::string> sent;
    for (const auto& payload : server_->received()) {
        if (payload.find("\"cmd\":14") != std::string::npos) sent.push_back(payload);
    }
    EXPECT_EQ(sent, std::vector<std::string>{R"({"cmd":14,"data":"/home/u/Received files"})"});
}

TEST_F(GeneralSettingsModelTest, RemoteBootSupportReadsTheBoardOnlyWithoutBoardWakeOnLan) {
    std::filesystem::create_directories(dir_ / "dmi");
    std::ofstream(dir_ / "dmi" / "board_vendor") << "Vendor Inc.\n";
    std::ofstream(dir_ / "dmi" / "board_name") << "B-450\n";
    // A fresh store counts the board as capable, so the vendor stays empty although the file
    // exists.
    const RemoteBootSupport withBoard = onGui([&] { return GeneralSettingsModel::remoteBootSupport(dir_ / "dmi"); });
    EXPECT_TRUE(withBoard.motherboardWol);
    EXPECT_TRUE(withBoard.boardVendor.empty());
    const RemoteBootSupport without = onGui([&] {
        core_->configStore()->motherboardWol = 0;
        return GeneralSettingsModel::remoteBootSupport(dir_ / "dmi");
    });
    EXPECT_FALSE(without.motherboardWol);
    // The file ends in a newline, which must not be part of the result.
    EXPECT_EQ(without.boardVendor, "Vendor Inc.");
    EXPECT_EQ(without.boardName, "B-450");

    // The fixture signs nobody in, so the query stops before any request, and the log line is the
    // only visible trace.
    orvo_test::StderrCapture log;
    onGui([&] {
        model_->queryAuthInfo();
        return 0;
    });
    EXPECT_NE(log.finish().find("auth_info_query result=skipped reason=user_login_required"), std::string::npos);
}

}  // namespace
}  // namespace client_core::settings
