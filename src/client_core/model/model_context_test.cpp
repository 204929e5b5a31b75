#include "client_core/model/model_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <variant>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/message_center/model/message_center_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/push/push_model.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/testing/listed_devices_core.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/reporting/reporting_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_exchange.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace client_core::model {
namespace {

// Records removals, and looks each id up again from inside the signal. That shows the order a
// listener may rely on: the announcement comes first, unregistering and revoking after it.
struct RemovedIds {
    ModelContext* context = nullptr;
    std::vector<std::string> ids;
    // Whether the model was still registered and live when the removal was announced.
    std::vector<bool> liveWhenAnnounced;
    void onRemoved(const std::string& id) {
        ids.push_back(id);
        const auto model = context ? context->findConnectionModel(id, false) : nullptr;
        // A missing context or model counts as not live, so a removal announced too late puts a
        // false in the list.
        liveWhenAnnounced.push_back(model && model->isLive());
    }
};

// Takes both registries through creation, reuse, refusal, removal, clearing and the context's end.
// The expected totals depend on the exact sequence of ids, so a new ensure call in here changes
// the counts below.
TEST(ModelContextTest, RegistriesHandOutOneLiveModelPerIdAndRevokeWhatLeaves) {
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        RemovedIds removed{&context};
        context.connectionModelRemovedSignal.connect(
            utils::makeSignalSlot<const std::string>(&removed, &RemovedIds::onRemoved));
        // The creation lines go to stderr; the capture collects them until finish() hands them
        // over.
        orvo_test::StderrCapture creation;
        auto first = context.ensureControlConnectionModel("d1", 1, "one").lock();
        // The second call returns the registered model and gives it the new name and platform,
        // which the next lines read back.
        auto again = context.ensureControlConnectionModel("d1", 8, "renamed").lock();
        EXPECT_EQ(first, again);
        context.ensureControlConnectionModel("d1", 0, "");
        EXPECT_EQ(first->deviceName(), "renamed") << "a caller that knows nothing keeps the name";
        EXPECT_EQ(first->platform(), 8);
        EXPECT_TRUE(context.ensureControlConnectionModel("", 1, "x").expired());
        EXPECT_TRUE(context.ensureRemoteAssistConnectionModel("", 1, "x").expired());
        auto assist = context.ensureRemoteAssistConnectionModel("a1", 1, "assist").lock();
        context.ensureRemoteAssistConnectionModel("a1", 1, "assist");
        // Platform 51 has a name of its own in the log, while 7 has none and is printed as
        // Unknown(7).
        context.ensureControlConnectionModel("d9", 51, "cloud");
        context.ensureControlConnectionModel("d8", 7, "odd");
        const std::string created = creation.finish();
        for (const char* line : {"control_connection_model result=created platform=Windows",
                                 "control_connection_model result=created platform=VivirIdizavi",
                                 "control_connection_model result=created platform=Unknown(7)",
                                 "control_connection_model result=failed reason=empty_device",
                                 "remote_assist_connection_model result=failed reason=empty_assist_id"}) {
            EXPECT_NE(created.find(line), std::string::npos) << line;
        }
        size_t createdLines = 0;
        // The search text is the shared tail of both kinds of creation line. d1, a1, d9 and d8
        // give four matches; the repeated d1 and a1 calls add none, and the refused empty ids log
        // result=failed.
        for (size_t at = created.find("connection_model result=created"); at != std::string::npos;
             at = created.find("connection_model result=created", at + 1)) {
            ++createdLines;
        }
        EXPECT_EQ(createdLines, 4u) << "a registered model is handed out again without a creation line";
        // The two registries are separate: a1 is found as a remote-assistance id and not as a
        // device id.
        EXPECT_EQ(context.findConnectionModel("a1", true), assist);
        EXPECT_EQ(context.findConnectionModel("a1", false), nullptr);

        orvo_test::StderrCapture capture;
        context.removeControlConnectionModel("d1", "my_device");
        EXPECT_FALSE(first->isLive());
        // The two remaining owners are first and again, both held by this test; the registry's own
        // reference is no longer counted.
        EXPECT_NE(capture.finish().find("control_connection_model result=removed source=my_device remaining_owners=2"),
                  std::string::npos);
        // The removed model is still alive through first, yet the id gets a new one.
        auto fresh = context.ensureControlConnectionModel("d1", 1, "one").lock();
        EXPECT_NE(fresh, first) << "a revoked model is never registered again";
        context.ensureControlConnectionModel("d2", 1, "two");
        context.clearControlConnectionModels();
        context.clearControlConnectionModels();
        context.removeControlConnectionModel("never-made", "my_device");
        // One removal of d1, then d9, d8, the new d1 and d2 in the first clear make five. The
        // second clear finds an empty registry, and never-made has no model to announce.
        EXPECT_EQ(removed.ids.size(), 5u) << "an id with no model is not announced";
        EXPECT_EQ(removed.liveWhenAnnounced, (std::vector<bool>{true, true, true, true, true}));
        // A release is final in the same way: the test's pointer stays valid, but the model is no
        // longer live.
        context.releaseRemoteAssistConnectionModel("a1");
        EXPECT_FALSE(assist->isLive());
        EXPECT_EQ(context.findConnectionModel("a1", true), nullptr) << "a released model leaves its registry";
        // removed is a local of this block, so the signal must let go of it while the context
        // still exists.
        context.connectionModelRemovedSignal.disconnect(
            utils::makeSignalSlot<const std::string>(&removed, &RemovedIds::onRemoved));
        first.reset();
        again.reset();
        fresh.reset();
        assist.reset();
        // The context's end revokes what both registries still hold.
        const auto device = context.ensureControlConnectionModel("d3", 1, "three").lock();
        const auto lastAssist = context.ensureRemoteAssistConnectionModel("a3", 1, "assist").lock();
        // Destroys the context with one model in each registry. The two pointers above keep the
        // models readable afterwards.
        core.reset();
        EXPECT_FALSE(device->isLive());
        EXPECT_FALSE(lastAssist->isLive());
        return 0;
    });
}

// The slot takes the sender as its first argument, which is why the test passes one along when it
// emits.
struct UpgradeCounter {
    int count = 0;
    void on(const void*, const push::TerminalUpgradeEvent&) { ++count; }
};

// The context fixes how each connection's device is controlled when it
// makes its model: a later platform does not change it.
TEST(ModelContextTest, EachConnectionKeepsTheControlModeItWasMadeWith) {
    using shared::misc::DeviceControlMode;
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        const auto device = context.ensureControlConnectionModel("d1", 8, "one").lock();
        // Platform 51 on a device connection selects a control mode of its own, unlike platform 8
        // above.
        const auto platform51 = context.ensureControlConnectionModel("d51", 51, "tv").lock();
        // The remote-assistance registry decides the mode here: the same platform 51 still gives
        // kRemoteAssist.
        const auto assist = context.ensureRemoteAssistConnectionModel("a1", 51, "assist").lock();
        EXPECT_EQ(device->controlMode(), DeviceControlMode::kUserDevice);
        EXPECT_EQ(platform51->controlMode(), DeviceControlMode::kVivirIdizavi);
        EXPECT_EQ(assist->controlMode(), DeviceControlMode::kRemoteAssist);
        // The model takes on the new platform, but its control mode stays the one it was made
        // with.
        context.ensureControlConnectionModel("d1", 51, "");
        EXPECT_EQ(device->controlMode(), DeviceControlMode::kUserDevice);
        context.clearControlConnectionModels();
        return 0;
    });
}

// Writes down each call the presenter makes on its view, in order, with the failure's number where
// there is one.
struct PinWindowOutcome : safe_lock::ISetSafeLockPinView {
    std::vector<std::string> calls;
    void showPinState(const safe_lock::SetPinViewState&) override { calls.push_back("state"); }
    void onPinSet() override { calls.push_back("pin_set"); }
    void showPinSaveFailed(safe_lock::PinSaveFailure failure) override {
        calls.push_back("save_failed " + std::to_string(static_cast<int>(failure)));
    }
};

// What a PIN window made without a model shows for a well-formed PIN.
std::vector<std::string> submitThroughClientPinWindow() {
    // Declared before the presenter and so destroyed after it: the presenter holds a plain pointer
    // to the view.
    PinWindowOutcome view;
    safe_lock::SetSafeLockPinPresenter window;
    window.setView(&view);
    // Both entries are equal, so whatever the view shows is not a mismatch. With no lock model
    // nothing is shown at all.
    window.submitPin(L"24681357", L"24681357");
    return view.calls;
}

// Follows one account through the context: before any models exist, signed in, with open channels,
// signed out, and then as a guest. Each stage builds on the state the one before it left.
TEST(ModelContextTest, IdentityChangesReachTheClientLockAndTheAccountFiles) {
    orvo_test::TempDir data;
    // Sends the account files into the temporary directory. Has to be in place before the core is
    // made.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        EXPECT_EQ(context.loginModel(), nullptr);
        EXPECT_TRUE(submitThroughClientPinWindow().empty()) << "no lock model yet";
        context.createModels();
        auto login = context.loginModel();
        auto lock = context.safeLockModel();
        // An ASSERT macro returns without a value and would not compile in this lambda, which
        // returns an int. The failure is recorded and the block left by hand.
        if (!login || !lock) {
            ADD_FAILURE() << "no models";
            return 0;
        }
        context.createModels();
        EXPECT_EQ(context.loginModel(), login) << "models are made once";
        shared::misc::user_login::UserLoginInfo user;
        user.loginType = 3;
        user.loginResultCategory = 1;
        user.isLoginSuccess = true;
        user.userId = "u7";
        user.errorCode = 0;
        login->onUserLoginInfo(user);
        // Holds straight after the call: the login model's signals run their slots before
        // onUserLoginInfo returns, so no waiting is needed here.
        EXPECT_TRUE(lock->loggedIn());
        EXPECT_TRUE(context.myDeviceModel()->isStarted()) << "a signed-in user's devices are fetched";
        EXPECT_TRUE(context.messageCenterModel()->sessionStarted()) << "and the user's messages counted";
        EXPECT_EQ(lock->userId(), "u7");
        IpcDeviceInited device;
        device.isDeviceInited = true;
        device.deviceId = "local-dev-9";
        login->onIpcDeviceInited(device);
        // The streamer controller asks through the provider that createModels installed, so it
        // sees the id without being told of it.
        EXPECT_EQ(core->streamerController()->localDeviceId(), "local-dev-9") << "engine sessions name this device";
        EXPECT_TRUE(core->configStore()->userPreferences().isOpen()) << "the account file follows the user id";
        // Set by hand so that the sign-out below has something to clear.
        core->configStore()->remoteAssistLockActive = true;
        EXPECT_NE(context.pushModel(), nullptr);
        EXPECT_NE(context.homeDeviceListModel(), nullptr);
        EXPECT_NE(context.allDeviceModel(), nullptr);
        if (auto homeFrame = context.homeFrameModel()) {
            UpgradeCounter counter;
            homeFrame->terminalUpgradeReceived.connect(
                utils::makeSignalSlot<const push::TerminalUpgradeEvent>(&counter, &UpgradeCounter::on));
            // Emitted directly on the push model, so this covers the relay alone and needs no
            // server.
            context.pushModel()->terminalUpgrade.emit(context.pushModel().get(), push::TerminalUpgradeEvent{});
            EXPECT_EQ(counter.count, 1) << "the home frame relays the push model's upgrades";
        } else {
            ADD_FAILURE() << "no home frame model";
        }
        EXPECT_FALSE(context.hasSessionTo("d1")) << "no connection model";
        auto connection = context.ensureControlConnectionModel("d1", 1, "one").lock();
        EXPECT_FALSE(context.hasSessionTo("d1")) << "a model without an open channel";
        // Each channel is opened and closed on its own, so a flag missing from the mask in
        // hasSessionTo cannot hide behind another one.
        for (const uint32_t channel :
             {kConnectFlagDesktop, kConnectFlagFileTransfer, kConnectFlagTerminal, kConnectFlagPortMapping}) {
            connection->session()->addConnectFlags(channel);
            EXPECT_TRUE(context.hasSessionTo("d1")) << "channel " << channel << " counts";
            connection->session()->removeConnectFlags(channel);
            EXPECT_FALSE(context.hasSessionTo("d1")) << channel;
        }
        // 4 is a flag outside that mask: the connection has something set and still counts as no
        // session.
        connection->session()->addConnectFlags(4);
        EXPECT_FALSE(context.hasSessionTo("d1")) << "no session channel";
        connection->session()->removeConnectFlags(4);
        // Left open on purpose: the sign-out below has to end a device connection that is in use.
        connection->session()->addConnectFlags(kConnectFlagTerminal);
        EXPECT_TRUE(context.hasSessionTo("d1")) << "a terminal session counts";
        // d2 exists in the remote-assistance registry alone, so even its desktop channel is not
        // found when the device registry is searched.
        auto assist = context.ensureRemoteAssistConnectionModel("d2", 1, "two").lock();
        if (assist) assist->session()->addConnectFlags(kConnectFlagDesktop);
        EXPECT_FALSE(context.hasSessionTo("d2")) << "remote assistance is no session to the device";
        context.attachPushModel();
        EXPECT_TRUE(context.pushModel()->attached());
        context.detachPushModel();
        EXPECT_FALSE(context.pushModel()->attached());
        login->onLogoutNotification();
        EXPECT_FALSE(lock->loggedIn());
        // Unlike the first call in this test there is now a lock model, so the PIN window gets an
        // answer: saving fails because no account's store is loaded.
        EXPECT_EQ(submitThroughClientPinWindow(),
                  std::vector<std::string>{
                      "save_failed " + std::to_string(static_cast<int>(safe_lock::PinSaveFailure::kStoreFailed))})
            << "the client's lock model, with no account loaded";
        EXPECT_FALSE(context.myDeviceModel()->isStarted());
        EXPECT_FALSE(context.messageCenterModel()->sessionStarted());
        EXPECT_FALSE(core->configStore()->remoteAssistLockActive);
        EXPECT_FALSE(core->configStore()->userPreferences().isOpen());
        // The test still holds the model, so this reads a revoked object and not a freed one.
        EXPECT_FALSE(connection->isLive()) << "the user's device sessions end with the sign-out";
        EXPECT_EQ(context.findConnectionModel("d1", false), nullptr);
        // A successful record with a guest id but no user id: the login model changes its state,
        // yet nothing that belongs to an account may start.
        shared::misc::user_login::UserLoginInfo guest;
        guest.loginResultCategory = 2;
        guest.isLoginSuccess = true;
        guest.guestId = "g3";
        login->onUserLoginInfo(guest);
        EXPECT_EQ(login->loginIdentityState(), LoginIdentityState::kGuest);
        EXPECT_FALSE(lock->loggedIn()) << "a guest has no account for the client lock";
        EXPECT_FALSE(context.myDeviceModel()->isStarted()) << "a guest has no device list";
        EXPECT_FALSE(context.messageCenterModel()->sessionStarted()) << "nor messages";
        // All three must go before the core, or the test would keep models alive past their
        // context.
        connection.reset();
        login.reset();
        lock.reset();
        core.reset();
        return 0;
    });
}

// Keeps a copy of each published list, so the number of entries is the number of rebuilds.
struct ListRebuilds {
    std::vector<device_list::HomeDeviceListData> published;
    void on(const device_list::HomeDeviceListData& data) { published.push_back(data); }
};

// The home list marks devices with an open session: opening or closing a
// channel on a device's connection rebuilds it, until the model leaves.
TEST(ModelContextTest, ChannelChangesOfADeviceConnectionRebuildTheHomeList) {
    orvo_test::TempDir data;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    ListRebuilds rebuilds;
    // Kept as a value because the same slot is needed again to disconnect at the end of the test.
    const auto slot = utils::makeSignalSlot<const device_list::HomeDeviceListData>(&rebuilds, &ListRebuilds::on);
    // The model is handed out of the GUI block so that later blocks can change its channels, even
    // after the registry has let it go.
    auto connection = gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.createModels();
        context.homeDeviceListModel()->dataChanged.connect(slot);
        auto model = context.ensureControlConnectionModel("d1", 1, "one").lock();
        // A second ensure on a registered model must not subscribe again, or the one channel
        // change below would rebuild the list twice.
        context.ensureControlConnectionModel("d1", 1, "one");
        model->session()->addConnectFlags(kConnectFlagDesktop);
        return model;
    });
    // The rebuild is a posted task, so it cannot have run when the block above returns. The vector
    // is read on the GUI thread, where it is also written.
    ASSERT_TRUE(testing::waitFor([&] { return gui.run([&] { return !rebuilds.published.empty(); }); }));
    gui.run([&] {
        EXPECT_EQ(rebuilds.published.size(), 1u) << "one subscription per registered model";
        // Closing the channel changes the flags again and has to give exactly one more rebuild.
        connection->session()->removeConnectFlags(kConnectFlagDesktop);
    });
    ASSERT_TRUE(testing::waitFor([&] { return gui.run([&] { return rebuilds.published.size() == 2; }); }));
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.removeControlConnectionModel("d1", "my_device");
        // The flags really change here, but the context took its slot off when the model was
        // removed.
        connection->session()->addConnectFlags(kConnectFlagDesktop);
    });
    // A task posted now runs after any rebuild the removed model could still have queued.
    std::atomic<bool> drained{false};
    gui.run([&] { core->postMainThreadTask([&] { drained = true; }, 0); });
    ASSERT_TRUE(testing::waitFor([&] { return drained.load(); }));
    gui.run([&] {
        EXPECT_EQ(rebuilds.published.size(), 2u) << "a model that left the registry no longer rebuilds the list";
        // The recorder is a local of the test, so the signal has to drop it before the core goes.
        core->modelContext()->homeDeviceListModel()->dataChanged.disconnect(slot);
        connection.reset();
        core.reset();
        return 0;
    });
}

// A record for another account while one is signed in keeps the identity
// "user": the client lock must still move to the new account.
TEST(ModelContextTest, AnotherAccountSigningInMovesTheClientLockToIt) {
    orvo_test::TempDir data;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.createModels();
        auto login = context.loginModel();
        auto lock = context.safeLockModel();
        if (!login || !lock) {
            ADD_FAILURE() << "no models";
            return 0;
        }
        login->onUserLoginInfo(orvo_test::signedInUser("u7"));
        EXPECT_EQ(lock->userId(), "u7");
        // Stands for a lock that u7 had active, which the switch to u8 has to clear.
        core->configStore()->remoteAssistLockActive = true;
        orvo_test::StderrCapture capture;
        // The identity state is "user" before and after this record, so its signal cannot move the
        // lock. onLoginInfoChanged does it by comparing the two user ids.
        login->onUserLoginInfo(orvo_test::signedInUser("u8"));
        const std::string log = capture.finish();
        EXPECT_TRUE(lock->loggedIn());
        EXPECT_EQ(lock->userId(), "u8") << "the PIN store is the new account's";
        EXPECT_FALSE(core->configStore()->remoteAssistLockActive) << "the last account's lock does not carry over";
        EXPECT_NE(log.find("remote_assist_safe_lock action=clear result=user_changed"), std::string::npos);
        // The same account again changes nothing.
        orvo_test::StderrCapture again;
        login->onUserLoginInfo(orvo_test::signedInUser("u8"));
        // Loading the PIN store would write a pin_store_load line. Its absence shows that a
        // repeated record does not reload the lock.
        EXPECT_EQ(again.finish().find("pin_store_load"), std::string::npos);
        login.reset();
        lock.reset();
        core.reset();
        return 0;
    });
}

// Uses the connected state of the signalling model as a probe: an error emitted by a watched
// connection turns it off, one from an unwatched connection leaves it alone. Between the checks
// the state is put back by hand.
TEST(ModelContextTest, TheSignallingModelWatchesTheDevicesConnections) {
    orvo_test::TempDir data;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        // Made before createModels, so no signalling model existed when it was registered; the
        // loop in createModels has to find it.
        auto early = context.ensureControlConnectionModel("d0", 1, "zero").lock();
        context.createModels();
        auto signaling = context.signalingStatusModel();
        if (!signaling) {
            ADD_FAILURE() << "no signalling model";
            return 0;
        }
        early->connectErrorSignal.emit(early.get(), ConnectErrorMessage{false, "d0", -1, "no token"});
        EXPECT_FALSE(signaling->isConnected()) << "a connection made before the models is watched too";
        // Back to connected. Without this the next expectation would read what the error above
        // left behind.
        signaling->onSignalServerState(nullptr, SignalServerState{true, 0});
        EXPECT_TRUE(signaling->isConnected());
        early.reset();
        auto device = context.ensureControlConnectionModel("d1", 1, "one").lock();
        auto assist = context.ensureRemoteAssistConnectionModel("a1", 1, "assist").lock();
        const ConnectErrorMessage noToken{false, "d1", -1, "no token"};
        // Emitted before the device's error, while the state is still connected; the other way
        // round, nothing could be told from this one.
        assist->connectErrorSignal.emit(assist.get(), noToken);
        EXPECT_TRUE(signaling->isConnected()) << "remote-assistance models are watched by their windows";
        device->connectErrorSignal.emit(device.get(), noToken);
        EXPECT_FALSE(signaling->isConnected());
        EXPECT_EQ(signaling->errorCode(), -1);
        signaling->onSignalServerState(nullptr, SignalServerState{true, 0});
        // The device model leaves the registry, while the test's pointer keeps it able to emit.
        context.clearControlConnectionModels();
        device->connectErrorSignal.emit(device.get(), noToken);
        EXPECT_TRUE(signaling->isConnected()) << "a dropped connection is no longer watched";
        device.reset();
        assist.reset();
        signaling.reset();

        // The controlled-session model follows this machine's record in the device lists.
        auto controlled = context.homeControlledSessionModel();
        if (!controlled) {
            ADD_FAILURE() << "no controlled-session model";
        } else {
            my_device::MyDeviceInfo me;
            me.deviceId = "me";
            // One participant in this machine's own record, the one whose id is "me", is what
            // makes it count as controlled.
            me.participants.push_back({"c", "ctl", L"Desk", "", 1, 2, 0, -1});
            auto myDevice = context.myDeviceModel();
            // Emitted on the my-device model itself, so the slot under test is the one that
            // attachMyDevice connected in createModels.
            myDevice->deviceListChangedSignal.emit(myDevice.get(), my_device::MyDeviceDeviceListChangedEvent{"me", {me}});
            EXPECT_TRUE(controlled->isControlledByRemote());
        }
        core.reset();
        return 0;
    });
}

// Turns three kinds of event into one ordered list of texts, such as "changed pc" or "all 2 push",
// so that a single comparison checks the kind, the order and the absence of others.
struct DeviceEvents {
    std::vector<std::string> texts;
    void onChanged(const my_device::MyDeviceChangedEvent& e) { texts.push_back("changed " + e.device.deviceId); }
    void onRemoved(const my_device::MyDeviceRemovedEvent& e) { texts.push_back("removed " + e.deviceId); }
    void onAll(const all_device::AllDeviceListLoadedEvent& e) {
        texts.push_back("all " + std::to_string(e.desktopDevices.size()) + (e.fromPush ? " push" : ""));
    }
};

// Pushes arrive as IPC notification 10 from orvo_server's stand-in on a real
// socket and reach every device model the context wired to the push model.
TEST(ModelContextTest, ServerPushesReachTheDeviceModels) {
    // Runs two round trips over one connection: device pushes from the server to the models, then
    // readiness reports from the client to the server.
    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    const testing::TestIpcDiscovery discovery(dir.path());
    testing::StandInServer server(discovery.discovery());
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    DeviceEvents events;
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.createModels();
        context.attachPushModel();
        auto myDevice = context.myDeviceModel();
        // Started directly for u1 and not through a sign-in record, so the login side plays no
        // part in this test.
        myDevice->start("u1");
        // The recorders are connected before the server starts, so the first push cannot arrive
        // unheard.
        myDevice->deviceChangedSignal.connect(
            utils::makeSignalSlot<const my_device::MyDeviceChangedEvent>(&events, &DeviceEvents::onChanged));
        myDevice->deviceRemovedSignal.connect(
            utils::makeSignalSlot<const my_device::MyDeviceRemovedEvent>(&events, &DeviceEvents::onRemoved));
        context.allDeviceModel()->listLoaded.connect(
            utils::makeSignalSlot<const all_device::AllDeviceListLoadedEvent>(&events, &DeviceEvents::onAll));
        return 0;
    });
    server.start();
    gui.run([&] {
        core->ipcSvrProxy()->connect();
        return 0;
    });
    // Both ends are asked: a push sent before the server has accepted the client would have
    // nowhere to go.
    ASSERT_TRUE(testing::waitFor([&] { return core->ipcSvrProxy()->isConnected() && server.connected(); }));
    auto pushed = [&](const std::string& text) {
        // The text is placed inside a JSON string, so the payloads below carry their own quotes
        // escaped.
        server.push(R"({"cmd":10,"data":")" + text + R"("})");
    };
    pushed(R"({\"type\":\"device_info_changed\",\"data\":{\"device_id\":\"pc\",\"alias\":\"Office\",)"
           R"(\"status\":\"CONNECTED\",\"platform\":1}})");
    ASSERT_TRUE(testing::waitFor([&] { return gui.run([&] { return !events.texts.empty(); }); }));
    std::shared_ptr<ControlConnectionModel> connection;
    gui.run([&] {
        // The caller says platform 8, but the record pushed before says 1, and the record wins.
        connection = core->modelContext()->ensureControlConnectionModel("pc", 8, "Office").lock();
        EXPECT_EQ(connection->platform(), 1) << "the account's record names the platform";
        return 0;
    });
    pushed(R"({\"type\":\"device_unbind\",\"data\":{\"device_id\":\"pc\"}})");
    // Waits for the second text and not just any text: the "changed" event of the first push is
    // already in the list.
    ASSERT_TRUE(testing::waitFor([&] { return gui.run([&] { return events.texts.size() >= 2; }); }));
    gui.run([&] {
        EXPECT_EQ(events.texts, (std::vector<std::string>{"changed pc", "removed pc"}))
            << "the all-device model waits for its first full list";
        EXPECT_FALSE(core->modelContext()->myDeviceModel()->findDevice("pc"));
        // Comes about through the context's own slot on deviceRemovedSignal, which removes the
        // connection model.
        EXPECT_EQ(core->modelContext()->findConnectionModel("pc", false), nullptr)
            << "an unbound device's connection model goes with it";
        EXPECT_FALSE(connection->isLive());
        connection.reset();
        return 0;
    });

    // The UI counts as ready to the server only while pushes reach the push
    // model; each change is sent once. A release request marks how far the
    // server has read.
    const auto readyStates = [&] {
        // Rebuilt from all received payloads on each call, so the result covers the whole
        // connection and not just what came since the last look.
        std::vector<bool> states;
        for (const auto& payload : server.received()) {
            if (payload.find(R"("ready":)") != std::string::npos) {
                states.push_back(payload.find(R"("ready":true)") != std::string::npos);
            }
        }
        // A state sent on connecting says "not ready".
        while (!states.empty() && !states.front()) states.erase(states.begin());
        return states;
    };
    // Counts the release requests the server has read. They share one connection with the
    // readiness reports, so once a marker has been read, every report sent before it has been too.
    const auto markersRead = [&](size_t count) {
        return testing::waitFor([&] {
            size_t seen = 0;
            for (const auto& payload : server.received()) seen += payload.find(R"("cmd":19)") != std::string::npos;
            return seen >= count;
        });
    };
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        // Three reports follow: true, false, true. The detach below adds the last false, which
        // gives the four states expected.
        context.updateUiReady(true);
        context.updateUiReady(false);
        context.updateUiReady(true);
        context.detachPushModel();
        // The marker goes last, behind the report made by the detach.
        core->ipcSvrProxy()->acquireReleaseDecompressed();
        return 0;
    });
    ASSERT_TRUE(markersRead(1));
    EXPECT_EQ(readyStates(), (std::vector<bool>{true, false, true, false}));
    gui.run([&] {
        // With the push model detached this passes on false again. That is no change, so nothing
        // is sent and the four states stay as they were.
        core->modelContext()->updateUiReady(true);
        core->ipcSvrProxy()->acquireReleaseDecompressed();
        return 0;
    });
    ASSERT_TRUE(markersRead(2));
    EXPECT_EQ(readyStates(), (std::vector<bool>{true, false, true, false})) << "a detached push model keeps it unready";
    gui.run([&] {
        core.reset();
        return 0;
    });
}


// The remote-assistance models against the backend stand-in: a released
// session takes its attempt and its partner-code watch along, and another
// user finds neither the last user's partners nor sessions.
class ModelContextRemoteAssistTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    // Runs the function on the GUI thread and returns its result, so a check can be used directly
    // as a waiting condition.
    template <typename F>
    auto onGui(F f) {
        return gui_.run(f);
    }
    // Counts recorded backend requests whose path matches exactly. The tests use it to show that a
    // request was not made again.
    size_t requestsTo(const std::string& path) {
        size_t count = 0;
        for (const auto& r : orvo_test::recordedRequests(*backend_)) count += r.path == path ? 1 : 0;
        return count;
    }
};

// First half: a session is released while its control request is still under way, and must leave
// no attempt and no watch behind. Second half: a renamed user keeps sessions, a different user
// loses them together with the saved partners.
TEST_F(ModelContextRemoteAssistTest, ModelsFollowTheUserAndLetGoOfReleasedSessions) {
    constexpr char kRecent[] = "/api/v1/device/share/saved/recent";
    constexpr char kMode[] = "/api/v2/room/share/control_mode";
    backend_->setRoutes(orvo_test::routesJson(
        {{kRecent, 200, 0, "ok", R"({"saved":[{"connect_id":"100000001","publisher_device_id":"p1"}]})"}}));
    // The delayed answer keeps the control attempt open, so the release below meets it unfinished.
    backend_->setFaults(std::string(R"({")") + kMode + R"(":{"kind":"delay","delay_ms":1500,"count":-1}})");
    std::shared_ptr<ControlConnectionModel> released;
    onGui([&] {
        ModelContext& context = *core_->modelContext();
        context.createModels();
        auto assist = context.remoteAssistModel();
        auto saved = context.remoteAssistSavedDeviceModel();
        // The comma expression records the failure and then returns 0, the same type as the other
        // way out.
        if (!assist || !saved) return ADD_FAILURE() << "no remote-assistance models", 0;
        context.loginModel()->onUserLoginInfo(orvo_test::signedInUser("u1"));
        saved->refreshRecentList();
        // Starts the attempt under the same assist id as the connection made next, which is how
        // the release finds it.
        EXPECT_TRUE(assist->requestControl({0, 0, "123456789", ""}));
        released = context.ensureRemoteAssistConnectionModel("123456789", 1, "").lock();
        EXPECT_TRUE(released->isRemoteAssist());
        // From here the saved-device model watches the connection, and a connect would make it ask
        // for the recent list.
        saved->attachConnectionModel(released, "code-1");
        return 0;
    });
    // The answer has to be in before the release, so that the request count below starts from
    // exactly one.
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return onGui([&] { return core_->modelContext()->remoteAssistSavedDeviceModel()->recentDevices().size() == 1; });
    }));
    onGui([&] {
        ModelContext& context = *core_->modelContext();
        context.releaseRemoteAssistConnectionModel("123456789");
        EXPECT_FALSE(released->isLive());
        EXPECT_FALSE(context.remoteAssistModel()->controlStatus("123456789")) << "the attempt is discarded";
        // Plays the connect that a watcher would react to. The session object still exists because
        // the test holds the model.
        released->session()->connectedSignal.emit(nullptr,
                                                  NotifyConnected{released->sessionHandle(), released->deviceId()});
        return 0;
    });
    // A watched connection that connects refreshes the recent list: the
    // released one no longer does (the favourites asked after it mark the
    // point by which it would have).
    onGui([&] { return core_->modelContext()->remoteAssistSavedDeviceModel()->refreshFavoriteList(), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return requestsTo("/api/v1/device/share/saved/favorites") == 1; }));
    // The single request is the refresh made at the start; a watch left behind would have made it
    // two.
    EXPECT_EQ(requestsTo(kRecent), 1u);

    onGui([&] {
        ModelContext& context = *core_->modelContext();
        // A new session, since the first one has been released; it is what the change of user is
        // tried on.
        auto other = context.ensureRemoteAssistConnectionModel("987654321", 1, "").lock();
        auto again = orvo_test::signedInUser("u1");
        again.nickName = "renamed";
        // Same id, other nickname: onRemoteAssistUserChanged compares ids and returns without
        // clearing.
        context.loginModel()->onUserLoginInfo(again);
        EXPECT_TRUE(other->isLive()) << "a new record of the same user keeps its sessions";
        EXPECT_EQ(context.findConnectionModel("987654321", true), other);
        // The id differs, so the connections go first and the partners after them; both are
        // checked below.
        context.loginModel()->onUserLoginInfo(orvo_test::signedInUser("u2"));
        EXPECT_FALSE(other->isLive()) << "the last user's sessions end";
        EXPECT_EQ(context.findConnectionModel("987654321", true), nullptr);
        EXPECT_TRUE(context.remoteAssistSavedDeviceModel()->recentDevices().empty());
        released.reset();
        return 0;
    });
}

// A terminal client of a listed device: what its connection was told at the end.
struct TerminalClient : terminal_connection::TerminalAttachClient {
    std::vector<std::string> closed;
    void onTerminalReady() override {}
    void onTerminalFrame(const shared::terminal::Frame&) override {}
    void onTerminalMessage(const qz_pb::Message&) override {}
    void onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure&) override {}
    // Keeps message and code as one text, such as "Peer disconnected -1"; the third argument is
    // left out.
    void onTerminalClosed(const std::string& message, int code, int) override {
        closed.push_back(message + " " + std::to_string(code));
    }
};

class ModelContextTerminalTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skipped set-up leaves the core unstarted and dataHome_ empty. TearDown runs even then
        // and has to cope with both.
        if (IsSkipped()) return;
        // The data path is set before the core starts.
        dataHome_ = std::make_unique<orvo_test::ScopedEnvironment>("XDG_DATA_HOME", (data_ / "data").string());
        ASSERT_TRUE(core_.start(gui_, *backend_, data_.path(),
                                R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
                                R"("my_binded_devices":[{"device_id":"pc","alias":"Office","status":"CONNECTED",)"
                                R"("platform":8}]})",
                                "pc"));
    }
    void TearDown() override {
        // Undoes the set-up in reverse: the core stops while its data path and the backend are
        // still there.
        core_.stop();
        dataHome_.reset();
        BackendTest::TearDown();
    }

    // The order of these members counts: core_ is last and so destroyed first, before the GUI
    // thread and the directory it was started with.
    orvo_test::TempDir data_{"orvo-model-terminal-"};
    std::unique_ptr<orvo_test::ScopedEnvironment> dataHome_;
    testing::TestGuiThread gui_;
    testing::ListedDevicesCore core_;
};

// A device's terminals ride on its connection model: they end with it,
// whether the device alone leaves or the whole registry is cleared.
TEST_F(ModelContextTerminalTest, TerminalsOfADeviceEndWithItsConnectionModel) {
    gui_.run([&] {
        ModelContext& context = *core_.context();
        auto* terminals = context.terminalConnections();
        // The second pass attaches to pc again after the first has removed it, so it also shows
        // that a removed device can get a new terminal.
        for (const bool clearAll : {false, true}) {
            TerminalClient client;
            std::string error;
            // Attaching brings the terminal model into being, which the next line confirms.
            EXPECT_EQ(terminals->attachClient({"pc", false}, &client, error),
                      terminal_connection::TerminalConnectionRegistry::kAttached)
                << error;
            EXPECT_TRUE(terminals->hasModel("pc"));
            if (clearAll) {
                context.clearControlConnectionModels();
            } else {
                context.removeControlConnectionModel("pc", "my_device");
            }
            EXPECT_FALSE(terminals->hasModel("pc")) << clearAll;
            // The whole list is compared, so a client told twice of the same end would fail here.
            EXPECT_EQ(client.closed, std::vector<std::string>{"Peer disconnected -1"}) << clearAll;
            terminals->detachClient("pc", &client);  // a client still attached must not outlive the loop
        }
        return 0;
    });
}

namespace reporting = shared::reporting;

// What the analytics client was told last: the user and the context's device id.
struct Seen {
    // Protects the two strings below, because the reporting runtime may call the client on a
    // thread other than the test's.
    std::mutex mutex;
    std::string user;
    std::string deviceId;
};

// Keeps what the runtime reports about identity and accepts events without storing them. It writes
// into a shared Seen, since the client itself belongs to the runtime once the factory has made it.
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
    void remember(const reporting::detail::ClientFields& context) {
        // The search works on the argument alone; the lock is taken afterwards, for the write.
        auto field = std::find_if(context.begin(), context.end(), [](const auto& f) { return f.name == "zrb_device_id"; });
        std::lock_guard lock(seen_->mutex);
        // A context without the field clears the stored id, so an old value cannot satisfy a later
        // check.
        seen_->deviceId = field == context.end() ? "" : std::get<std::string>(field->value);
    }
    std::shared_ptr<Seen> seen_;
};

// Usage reports carry the signed-in identity: the model context hands each
// sign-in, device registration and sign-out on to the reporting runtime.
TEST(ModelContextReporting, SignInDeviceRegistrationAndSignOutReachTheReportContext) {
    orvo_test::TempDir logRoot;
    orvo_test::TempDir configRoot;
    orvo_test::TempDir data;
    const orvo_test::ScopedEnvironment logRootVariable("ZRB_LOG_ROOT", logRoot.path().string());
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    // Root first, reload second: the reload reads from the root that is set at that moment, here
    // an empty directory.
    reporting::testing::setReportingConfigRoot(configRoot.path());
    reporting::testing::reloadReportingConfigs();
    auto seen = std::make_shared<Seen>();
    // Installed before init so that the runtime is given the recording client. The factory shares
    // ownership of seen, which keeps it valid for as long as a client can be made.
    reporting::testing::setClientFactory([seen] { return std::make_unique<RecordingClient>(seen); });
    reporting::InitOptions options;
    options.appStartSource = "none";
    ASSERT_TRUE(reporting::init(options)) << "started, as the client's start-up does, before any sign-in";

    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        ModelContext& context = *core->modelContext();
        context.createModels();
        auto login = context.loginModel();
        login->onUserLoginInfo(orvo_test::signedInUser("u7"));
        // The refresh goes through the runtime's queue, so the test flushes before each look at
        // seen.
        reporting::testing::flush();
        {
            // A block of its own keeps the lock short: the recording client needs the same mutex
            // during the next flush.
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
            // The device registration builds a full context again, and the user must not get lost
            // in it.
            EXPECT_EQ(seen->user, "u7");
        }
        // Ends the account through the login model's own call, not through a notification; the
        // context hears of it by the same signal as a sign-in.
        login->logout();
        reporting::testing::flush();
        {
            std::lock_guard lock(seen->mutex);
            EXPECT_EQ(seen->user, "") << "the sign-out: later reports name no user";
        }
        // Released before the core so that no login model outlives its context.
        login.reset();
        core.reset();
        return 0;
    });
    // The runtime goes first, then the factory and the root it was using. The final reload drops
    // the configuration read from the temporary directory.
    reporting::testing::resetRuntime();
    reporting::testing::clearClientFactory();
    reporting::testing::clearReportingConfigRoot();
    reporting::testing::reloadReportingConfigs();
}

}  // namespace
}  // namespace client_core::model
