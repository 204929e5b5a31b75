#include "client_core/main/ipc_svr_proxy.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/settings/general/model/autostart_entry.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::testing::StandInServer;
using client_core::testing::waitFor;

class IpcSvrProxyTest : public ::testing::Test {
protected:
    IpcSvrProxyTest() {
        server_ = std::make_unique<StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        proxy_ = core_->ipcSvrProxy();
    }
    ~IpcSvrProxyTest() override {
        gui_.run([&] {
            core_.reset();
            return 0;
        });
        server_.reset();
    }

    void connectToServer() {
        server_->start();
        gui_.run([&] {
            proxy_->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return proxy_->isConnected() && server_->connected(); }));
    }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<client_core::ClientCore> core_;
    IpcSvrProxy* proxy_ = nullptr;
};

TEST_F(IpcSvrProxyTest, EachRequestArrivesAsCompactSortedJson) {
    connectToServer();
    ASSERT_TRUE(server_->waitForPayload("{\"cmd\":49,\"ready\":false}"));
    server_->clear();
    shared::misc::remote_assist::RemoteAssistSettingInfo assist;
    assist.code = "c";
    shared::misc::remote_assist::RemoteAssistRequest answer;
    answer.control_id = "id";
    answer.allow = true;
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { proxy_->loginPoboToken("t"); }, R"({"cmd":1,"token":"t"})"},
        {[&] { proxy_->loginZoToken("z"); }, R"({"cmd":2,"token":"z"})"},
        {[&] { proxy_->loginSms("86", "1", "2"); }, R"({"cmd":4,"code":"2","country_code":"86","phone_number":"1"})"},
        {[&] { proxy_->autoLogin(); }, R"({"cmd":5})"},
        {[&] { proxy_->loginQrCode("q", "u"); }, R"({"cmd":6,"jump_url":"u","token":"q"})"},
        {[&] { proxy_->retryInitDevice(); }, R"({"cmd":7})"},
        {[&] { proxy_->logout(); }, R"({"cmd":8})"},
        {[&] { proxy_->terminateConnection(); }, R"({"cmd":9})"},
        {[&] { proxy_->disablePrivacyAndLock(); }, R"({"cmd":10})"},
        {[&] { proxy_->roomCreateFinished(); }, R"({"cmd":11})"},
        {[&] { proxy_->reconnectSignalServer(); }, R"({"cmd":12})"},
        {[&] { proxy_->autoRunSetting(true); }, R"({"cmd":13,"data":true})"},
        {[&] { proxy_->fileReceivePath(L"/home/ü"); }, "{\"cmd\":14,\"data\":\"/home/\xC3\xBC\"}"},
        {[&] { proxy_->fileReceivePath(std::wstring(1, wchar_t(0xD800))); }, R"({"cmd":14,"data":""})"},
        {[&] { proxy_->shareDeviceStatus(false); }, R"({"cmd":15,"status":false})"},
        {[&] { proxy_->clipboardText("aGk="); }, R"({"cmd":16,"data":"aGk="})"},
        {[&] { proxy_->sendRemoteText("x"); }, R"({"cmd":17,"data":"x"})"},
        {[&] { EXPECT_TRUE(proxy_->upgradeArguments({})); }, R"({"args":[],"cmd":18})"},
        {[&] { proxy_->acquireReleaseDecompressed(); }, R"({"cmd":19})"},
        {[&] { proxy_->refreshSensorConfig("{}"); }, R"({"cmd":20,"data":"{}"})"},
        {[&] { proxy_->refreshRemoteAssistCode(assist); },
         R"({"cmd":21,"code":"c","connect_type":0,"customize_code":"","enable_remote_assist":false,)"
         R"("modify_type":31,"operation":0,"refresh_type":2,"remote_device_id":"","verify_type":0})"},
        {[&] { proxy_->remoteAssistFileTransfer(true); }, R"({"cmd":22,"enabled":true})"},
        {[&] { proxy_->checkWolSetting("r"); }, R"({"cmd":23,"req_id":"r"})"},
        {[&] { proxy_->enableWolSetting("r"); }, R"({"cmd":24,"req_id":"r"})"},
        {[&] { proxy_->queryAppList(); }, R"({"cmd":25})"},
        {[&] { proxy_->queryControlledState(); }, R"({"cmd":26})"},
        {[&] { proxy_->checkNetworkCard(); }, R"({"cmd":27})"},
        {[&] { proxy_->powerManagementEvent(3); }, R"({"cmd":28,"type":3})"},
        {[&] { proxy_->inputMethodInfo("i"); }, R"({"cmd":29,"data":"i"})"},
        {[&] { proxy_->reportPluginInstallState({"p", 2, "/l", "m", 1}); },
         R"({"cmd":30,"local_path":"/l","md5":"m","plugin_id":"p","state":2,"update_type":1})"},
        {[&] { proxy_->remoteAssistResponse(answer); }, R"({"allow":true,"cmd":32,"control_id":"id"})"},
        {[&] { proxy_->changeCaptureSetting("d", true); }, R"({"cmd":33,"data":"d","need_sync":true})"},
        {[&] { proxy_->flipScreen("f"); }, R"({"cmd":34,"data":"f"})"},
        {[&] { proxy_->dragDropPaste(1, 2, 3.5); }, R"({"cmd":35,"screen_id":1,"target_x":2.0,"target_y":3.5})"},
        {[&] { proxy_->setControllable(false); }, R"({"cmd":42,"controllable":false})"},
        {[&] { proxy_->getControllable(); }, R"({"cmd":43})"},
        {[&] { proxy_->screensaverPreviewStart("/i", ""); },
         R"({"cmd":44,"image_path":"/i","monitor_device_name":""})"},
        {[&] { proxy_->screensaverPreviewStop(); }, R"({"cmd":45})"},
        {[&] { proxy_->setBitrateLimit(20); }, R"({"bitrate_mbps":20,"cmd":46})"},
        {[&] { proxy_->enableLitePunch(true); }, R"({"cmd":47,"enabled":true})"},
        {[&] { proxy_->proxyConfigSync(7, 1, 2, "h", 8080, "", "pw", ""); },
         R"({"bypass":"","cmd":48,"host":"h","password":"pw","port":8080,"seq_no":7,"setting_type":1,)"
         R"("type":2,"username":""})"},
        {[&] { proxy_->cleanupOldFiles("/opt/ü"); }, "{\"cmd\":50,\"install_root\":\"/opt/\xC3\xBC\"}"},
        {[&] { proxy_->sendRequestId(9); }, R"({"cmd":51,"req_id":9})"},
        {[&] { proxy_->queryFileReceivePath(); }, R"({"cmd":52})"},
    };
    orvo_test::StderrCapture capture;
    for (const auto& [call, json] : cases) {
        call();
        EXPECT_TRUE(server_->waitForPayload(json)) << json;
    }
    const std::string logged = capture.finish();
    for (const char* line : {"ipc_request operation=login_sms result=dispatched",
                             "ipc_request operation=file_receive_path connected=1 path_present=1 result=dispatched",
                             "ipc_request operation=upgrade_arguments result=queued argument_count=0",
                             "remote_assist_response result=sent control_id_present=1 allowed=1",
                             "ipc_request operation=proxy_config_sync connected=1 sequence=7 setting_type=1 "
                             "proxy_type=2 authentication_configured=1 bypass_configured=0 result=dispatched",
                             "ipc_request operation=cleanup_old_files connected=1 result=dispatched path_chars=7"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(logged.find("pw"), std::string::npos) << "the proxy password never reaches the log";
    EXPECT_EQ(logged.find("skipped"), std::string::npos) << "nothing is reported skipped while connected";
}

TEST_F(IpcSvrProxyTest, RequestsWhileDownAreDroppedAndRefusedFramesAreLost) {
    orvo_test::StderrCapture capture;
    proxy_->fileReceivePath(L"");
    proxy_->logout();
    proxy_->sendRequestId(1);
    EXPECT_FALSE(proxy_->upgradeArguments({"a"}));
    proxy_->proxyConfigSync(1, 0, 0, "", 0, "", "", "");
    proxy_->screensaverPreviewStop();
    gui_.run([&] {
        proxy_->setUiReady(true);
        return 0;
    });
    connectToServer();
    ASSERT_TRUE(server_->waitForPayload("{\"cmd\":49,\"ready\":true}"));
    // Only a change of the ready state is sent.
    gui_.run([&] {
        proxy_->setUiReady(true);
        proxy_->setUiReady(false);
        return 0;
    });
    ASSERT_TRUE(server_->waitForPayload("{\"cmd\":49,\"ready\":false}"));
    // A frame above the IPC client's limit is refused by it.
    proxy_->clipboardText(std::string(600 * 1024, 'x'));
    EXPECT_FALSE(proxy_->upgradeArguments({std::string(600 * 1024, 'y')}));
    proxy_->loginPoboToken(std::string(600 * 1024, 't'));
    shared::misc::remote_assist::RemoteAssistRequest hugeAnswer;
    hugeAnswer.control_id = std::string(600 * 1024, 'c');
    proxy_->remoteAssistResponse(hugeAnswer);
    const std::string logged = capture.finish();
    for (const char* line :
         {"ipc_request operation=file_receive_path connected=0 path_present=0 result=skipped",
          "ipc_request operation=logout result=skipped reason=disconnected",
          "ipc_request operation=upgrade_arguments result=skipped reason=disconnected",
          "proxy_config_sync result=skipped reason=ipc_disconnected",
          "screensaver_preview_stop result=skipped reason=ipc_disconnected",
          "ipc_client_ui_ready result=dispatched state=1",
          "ipc_request operation=clipboard_text connected=1 payload_bytes=614400 result=lost",
          "ipc_request operation=upgrade_arguments result=failed action=skip_upgrade_start",
          "ipc_request operation=login_pobo_token result=lost reason=send_refused",
          "remote_assist_response result=lost reason=send_refused"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(logged.find("payload_bytes=614400 result=dispatched"), std::string::npos);
    auto received = server_->received();
    std::erase(received, std::string(R"({"cmd":13,"data":true})"));  // sent on every connection
    EXPECT_EQ(received, (std::vector<std::string>{R"({"cmd":49,"ready":true})", R"({"cmd":49,"ready":false})"}))
        << "nothing sent while down is sent later, and an unchanged state is not sent again";
}

TEST_F(IpcSvrProxyTest, ReconnectsAfterTheServerGoesAwayAndSendsUiReadyAgain) {
    gui_.run([&] {
        proxy_->setUiReady(true);
        proxy_->connect();  // the server is not there yet: retried every second
        return 0;
    });
    std::atomic<int> disconnects{0};
    struct Counter {
        std::atomic<int>* count;
        void onDisconnected() { ++*count; }
    } counter{&disconnects};
    proxy_->disconnectedSignal.connect(utils::makeSignalSlot<>(&counter, &Counter::onDisconnected));
    server_->start();
    ASSERT_TRUE(server_->waitForPayload("{\"cmd\":49,\"ready\":true}"));
    server_->stop();
    server_->clear();
    ASSERT_TRUE(waitFor([&] { return !proxy_->isConnected(); }));
    server_->start();
    EXPECT_TRUE(server_->waitForPayload("{\"cmd\":49,\"ready\":true}"));
    EXPECT_TRUE(waitFor([&] { return proxy_->isConnected(); }));
    EXPECT_GE(disconnects.load(), 1);
    proxy_->disconnectedSignal.disconnect(utils::makeSignalSlot<>(&counter, &Counter::onDisconnected));
}

TEST_F(IpcSvrProxyTest, EveryConnectionReportsTheAutostartState) {
    const std::filesystem::path entry = dir_ / "config" / "autostart" / "orvo.desktop";
    connectToServer();
    // No entry yet: it is written enabled and reported so.
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":13,"data":true})"));
    EXPECT_NE(orvo_test::readFile(entry).find("\nHidden=false\n"), std::string::npos);

    ASSERT_TRUE(client_core::settings::setAutoStartEnabled(false));
    server_->stop();
    ASSERT_TRUE(waitFor([&] { return !proxy_->isConnected(); }));
    server_->start();
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":13,"data":false})"));
}

// The stand-in's discovery moves XDG_CONFIG_HOME only while it lives, so a
// later test's autostart entry does not land in a removed folder.
TEST(TestIpcDiscoveryTest, PutsXdgConfigHomeBackWhenItGoes) {
    const auto configHome = []() -> std::optional<std::string> {
        const char* value = std::getenv("XDG_CONFIG_HOME");
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    for (const std::optional<std::string>& earlier : {std::optional<std::string>("/earlier/config"),
                                                       std::optional<std::string>()}) {
        SCOPED_TRACE(earlier.value_or("unset"));
        const orvo_test::ScopedEnvironment outer("XDG_CONFIG_HOME", earlier);
        {
            orvo_test::TempDir dir;
            const client_core::testing::TestIpcDiscovery discovery(dir.path());
            EXPECT_EQ(configHome(), (dir / "config").string());
        }
        EXPECT_EQ(configHome(), earlier);
    }
}

// Records what the proxy publishes as "signal:value" words.
struct Subscriber {
    std::vector<std::string> events;
    void onLogin(const shared::misc::user_login::UserLoginInfo& e) {
        events.push_back("login:" + std::to_string(e.isLoginSuccess) + ":" + e.serverVersion);
    }
    void onSignal(const SignalServerState& e) {
        events.push_back("signal:" + std::to_string(e.state) + ":" + std::to_string(e.errorCode));
    }
    void onMobile(const std::string& m) { events.push_back("mobile:" + m); }
    void onControlled(const std::string& m) { events.push_back("controlled:" + m); }
    void onControllable(const IpcControllableResult& e) {
        events.push_back("controllable:" + std::to_string(e.code) + ":" + std::to_string(e.request_type));
    }
    void onStopped(const int& reason) { events.push_back("stopped:" + std::to_string(reason)); }
    void onProxyResult(const IpcProxyConfigSetResult& e) {
        events.push_back("proxy:" + std::to_string(e.seq_no) + ":" + std::to_string(e.success) + ":" + e.error_msg);
    }
    void onResult(const IpcRequestResult& e) { events.push_back("result:" + std::to_string(e.error_code)); }
    void onCancel(const shared::misc::remote_assist::RemoteAssistRequest& e) {
        events.push_back("cancel:" + e.control_id + ":" + std::to_string(e.control_name.size()));
    }
    void onDeferred(const std::string& text) { events.push_back("deferred:" + text); }
    void onClipboard(const shared::business_api::ClipboardMessage& e) {
        events.push_back("clip:" + std::to_string(e.handle) + ":" + std::to_string(e.data.size()));
    }
    void onQuality(const IpcConnectionQuality& e) {
        events.push_back("quality:" + std::to_string(int(e.max_fps)) + ":" + std::to_string(e.remote_ip.size()));
    }
};

TEST_F(IpcSvrProxyTest, NotificationsArePublishedAsTheirRecords) {
    Subscriber s;
    using utils::makeSignalSlot;
    proxy_->loginResultSignal.connect(makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(&s, &Subscriber::onLogin));
    proxy_->signalServerStateSignal.connect(makeSignalSlot<const SignalServerState>(&s, &Subscriber::onSignal));
    proxy_->mobileSignal.connect(makeSignalSlot<const std::string>(&s, &Subscriber::onMobile));
    proxy_->controlledConnectedSignal.connect(makeSignalSlot<const std::string>(&s, &Subscriber::onControlled));
    proxy_->controllableResultSignal.connect(makeSignalSlot<const IpcControllableResult>(&s, &Subscriber::onControllable));
    proxy_->screensaverPreviewStoppedSignal.connect(makeSignalSlot<const int>(&s, &Subscriber::onStopped));
    proxy_->proxyConfigSetResultSignal.connect(makeSignalSlot<const IpcProxyConfigSetResult>(&s, &Subscriber::onProxyResult));
    proxy_->requestResultSignal.connect(makeSignalSlot<const IpcRequestResult>(&s, &Subscriber::onResult));
    proxy_->remoteAssistCancelSignal.connect(
        makeSignalSlot<const shared::misc::remote_assist::RemoteAssistRequest>(&s, &Subscriber::onCancel));
    proxy_->deferredMessageSignal.connect(makeSignalSlot<const std::string>(&s, &Subscriber::onDeferred));
    proxy_->clipboardRequestSignal.connect(
        makeSignalSlot<const shared::business_api::ClipboardMessage>(&s, &Subscriber::onClipboard));
    proxy_->connectionQualitySignal.connect(makeSignalSlot<const IpcConnectionQuality>(&s, &Subscriber::onQuality));

    const std::string login =
        R"("loginType":1,"loginResultCategory":0,"isDeviceInited":false,"token":"","userId":"","guestToken":"",)"
        R"("guestId":"","nickName":"","clientId":"","deviceId":"","errorMsg":"","errorCode":0)";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"{\"cmd\":true,\"mobile\":\"138\"}", {"mobile:138"}},
        {"{\"cmd\":\"6\",\"state\":0,\"errorCode\":7}", {"signal:0:7"}},
        {R"({"cmd":6,"state":2,"errorCode":0})", {"signal:1:0"}},
        {R"({"cmd":6,"errorCode":0})", {}},
        {R"({"mobile":"139"})", {}},
        {"{\"cmd\":3,\"isLoginSuccess\":1,\"serverVersion\":\"4.5\"," + login + "}", {"login:1:4.5"}},
        {"{\"cmd\":3,\"isLoginSuccess\":\"true\",\"serverVersion\":\"v\"," + login + "}", {"login:1:v"}},
        {"{\"cmd\":3,\"isLoginSuccess\":true," + login + "}", {}},
        {"{\"cmd\":7,\"anything\":[1]}", {"controlled:"}},
        {R"({"cmd":42,"controllable":true,"code":5,"msg":""})", {"controllable:5:0"}},
        {R"({"cmd":43})", {"stopped:0"}},
        {R"({"cmd":43,"reason":3})", {"stopped:3"}},
        {R"({"cmd":43,"reason":"x"})", {}},
        {R"({"cmd":44})", {"proxy:0:0:"}},
        {R"({"cmd":45,"req_id":3})", {"result:1"}},
        {R"({"cmd":29,"control_id":"a","control_name":"name"})", {"cancel:a:0"}},
        {R"({"cmd":19,"handle":4294967296,"data":""})", {}},
        {"{\"cmd\":19,\"handle\":\"2\",\"data\":\"\xff\"}", {}},
        {R"({"cmd":19,"handle":"2","data":"{\"inner\":1}"})", {"clip:2:11"}},
        {R"({"cmd":9,"current_delay":1,"average_delay":"2","max_delay":3,"average_fps":4,"max_fps":60.5,)"
         R"("local_ip":"::1","remote_ip":"10.0.0.1","band_width":1,"frame_latency":2})",
         {"quality:60:8"}},
        {R"({"cmd":13,"cmdline":"x","arg":"y","current_work_dir":"/"})", {}},
        {R"({"cmd":40})", {}},
        {R"({"cmd":48})", {}},
        {R"({"cmd":2147483648})", {}},
        {"[1]", {}},
    };
    orvo_test::StderrCapture capture;
    for (const auto& [payload, expected] : cases) {
        s.events.clear();
        gui_.run([&] {
            proxy_->handleRecvData(payload);
            return 0;
        });
        EXPECT_EQ(s.events, expected) << payload;
    }
    const std::string deferred = R"({"cmd":46,"x":"y"})";
    s.events.clear();
    gui_.run([&] {
        proxy_->handleRecvData(deferred);
        EXPECT_TRUE(s.events.empty()) << "published only after the handler returned";
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return s.events.size(); }) == 1; }));
    EXPECT_EQ(s.events[0], "deferred:" + deferred);
    const std::string logged = capture.finish();
    for (const char* line : {"signal_server_state result=disconnected code=7", "unknown cmd: 13", "unknown cmd: 40",
                             "unknown cmd: 48", "controllable_query result=failed code=5 request_type=0",
                             "signal_server_state result=connected",
                             "kIpcPreviewScreensaverStopped: reason=0", "ipc_message_parse result=failed reason=invalid_json"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(logged.find("unknown cmd: 0"), std::string::npos) << "a message without its cmd is no command 0";
}

TEST_F(IpcSvrProxyTest, ASubscriberThatThrowsDoesNotBreakTheProxy) {
    struct Thrower {
        int calls = 0;
        void onMobile(const std::string&) {
            ++calls;
            throw std::runtime_error("subscriber failed");
        }
    } thrower;
    proxy_->mobileSignal.connect(utils::makeSignalSlot<const std::string>(&thrower, &Thrower::onMobile));
    orvo_test::StderrCapture capture;
    gui_.run([&] {
        proxy_->handleRecvData(R"({"cmd":1,"mobile":"1"})");
        proxy_->handleRecvData(R"({"cmd":1,"mobile":"2"})");
        return 0;
    });
    EXPECT_EQ(thrower.calls, 2);
    EXPECT_NE(capture.finish().find("ipc_message_parse result=failed reason=invalid_json"), std::string::npos);
    proxy_->mobileSignal.disconnect(utils::makeSignalSlot<const std::string>(&thrower, &Thrower::onMobile));
}

}  // namespace

namespace {
namespace kinds {

namespace ra = shared::misc::remote_assist;
namespace api = shared::business_api;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

template <typename... Fields>
std::string words(const char* name, const Fields&... fields) {
    std::ostringstream out;
    out << name;
    ((out << ':' << fields), ...);
    return out.str();
}

// Records each notification kind under its own name with every field it carries.
struct KindRecorder {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }

    void inited(const IpcDeviceInited& e) { add(words("inited", e.isDeviceInited, e.clientId, e.deviceId)); }
    void login(const shared::misc::user_login::UserLoginInfo& e) {
        add(words("login", e.loginType, e.loginResultCategory, e.isLoginSuccess, e.isDeviceInited, e.token, e.userId,
                  e.guestToken, e.guestId, e.nickName, e.clientId, e.deviceId, e.errorMsg, e.serverVersion,
                  e.errorCode));
    }
    void logout() { add("logout"); }
    void relogin() { add("relogin"); }
    void disconnected() { add("controlled_disconnected"); }
    void quality(const IpcConnectionQuality& e) {
        add(words("quality", e.current_delay, e.average_delay, e.max_delay, e.average_fps, e.max_fps,
                  narrow(e.local_ip), narrow(e.remote_ip), e.band_width, e.frame_latency));
    }
    void push(const std::string& t) { add(words("push", t)); }
    void clipboardText(const std::string& t) { add(words("clipboard_text", t)); }
    void text30(const std::string& t) { add(words("text30", t)); }
    void text31(const std::string& t) { add(words("text31", t)); }
    void text33(const std::string& t) { add(words("text33", t)); }
    void text34(const std::string& t) { add(words("text34", t)); }
    void assistSetting(const ra::RemoteAssistSettingInfo& e) {
        add(words("assist_setting", e.refresh_type, e.enable_remote_assist, e.code, e.remote_device_id, e.modify_type,
                  e.operation, e.verify_type, e.connect_type, e.customize_code));
    }
    void upgrade(const IpcUpgradeLaunchResult& e) { add(words("upgrade", e.result, e.silent_mode_param)); }
    void room() { add("room"); }
    void transfer(const api::FileTransferResult& e) {
        add(words("transfer", narrow(e.path), narrow(e.file_name), e.is_send, e.success));
    }
    void stopAcquire() { add("stop_acquire"); }
    void clipboardOpen(const bool& on) { add(words("clipboard_open", on)); }
    void controlledState(const bool& on) { add(words("controlled_state", on)); }
    void switched(const bool& on) { add(words("switch", on)); }
    void clipRequest(const api::ClipboardMessage& e) { add(words("clip_request", e.handle, e.data)); }
    void clipResponse(const api::ClipboardMessage& e) { add(words("clip_response", e.handle, e.data)); }
    void wol(const shared::misc::WolSetting& e) {
        add(words("wol", e.req_id, e.wol_supported, e.cable_connected, e.allow_S5_wake_on_lan,
                  e.allow_wake_on_magic_packet, e.allow_wake_up_this_device, e.board_manufacturer,
                  e.router_support_wol, e.router_model, e.router_name, e.router_type, e.router_sn));
    }
    void apps(const std::string& t) { add(words("apps", t)); }
    void wolSwitch(const WolSwitch& e) { add(words("wol_switch", e.motherboard_wol, e.networkcard_wol)); }
    void pluginDownload(const IpcPluginDownloadInfo& e) {
        add(words("plugin_download", e.plugin_id, e.download_url, e.md5, e.file_size, e.download_dir,
                  e.update_type));
    }
    void pluginState(const IpcPluginInstallState& e) {
        add(words("plugin_state", e.plugin_id, e.state, e.local_path, e.update_type));
    }
    void assistRequest(const ra::RemoteAssistRequest& e) {
        add(words("assist_request", e.control_id, narrow(e.control_name)));
    }
    void negotiation(const IpcNegotiationData& e) { add(words("negotiation", e.data, e.negotiation)); }
    void event35() { add("event35"); }
    void sessionError(const int& code) { add(words("session_error", code)); }
    void downloadPath(const std::string& p) { add(words("download_path", p)); }
    void path(const std::string& p) { add(words("path", p)); }
    void controller(const IpcControllerClientInfo& e) { add(words("controller", e.client_version, e.client_type)); }
    void assistClipboard() { add("assist_clipboard"); }
    void controllable(const IpcControllableResult& e) {
        add(words("controllable", e.controllable, e.code, e.msg, e.request_type));
    }
    void proxyResult(const IpcProxyConfigSetResult& e) { add(words("proxy", e.seq_no, e.success, e.error_msg)); }
    void requestResult(const IpcRequestResult& e) {
        add(words("request_result", e.req_id, e.success, e.error_code));
    }

    template <typename... Args, typename Member>
    void on(utils::Signal<Args...>& signal, Member member) {
        signal.connect(utils::makeSignalSlot<Args...>(this, member));
    }
    void attach(IpcSvrProxy& p) {
        on(p.deviceInitedSignal, &KindRecorder::inited);
        on(p.loginResultSignal, &KindRecorder::login);
        on(p.logoutResultSignal, &KindRecorder::logout);
        on(p.reloginSignal, &KindRecorder::relogin);
        on(p.controlledDisconnectedSignal, &KindRecorder::disconnected);
        on(p.connectionQualitySignal, &KindRecorder::quality);
        on(p.pushMessageSignal, &KindRecorder::push);
        on(p.clipboardTextSignal, &KindRecorder::clipboardText);
        on(p.sessionText30Signal, &KindRecorder::text30);
        on(p.sessionText31Signal, &KindRecorder::text31);
        on(p.sessionText33Signal, &KindRecorder::text33);
        on(p.sessionText34Signal, &KindRecorder::text34);
        on(p.remoteAssistSettingSignal, &KindRecorder::assistSetting);
        on(p.upgradeLaunchResultSignal, &KindRecorder::upgrade);
        on(p.roomCreatedSignal, &KindRecorder::room);
        on(p.fileTransferResultSignal, &KindRecorder::transfer);
        on(p.stopAcquireUpdateSignal, &KindRecorder::stopAcquire);
        on(p.clipboardOpenSignal, &KindRecorder::clipboardOpen);
        on(p.controlledStateSignal, &KindRecorder::controlledState);
        on(p.switchSignal, &KindRecorder::switched);
        on(p.clipboardRequestSignal, &KindRecorder::clipRequest);
        on(p.clipboardResponseSignal, &KindRecorder::clipResponse);
        on(p.wolSettingSignal, &KindRecorder::wol);
        on(p.appListSignal, &KindRecorder::apps);
        on(p.wolSwitchSignal, &KindRecorder::wolSwitch);
        on(p.pluginDownloadSignal, &KindRecorder::pluginDownload);
        on(p.pluginStateSignal, &KindRecorder::pluginState);
        on(p.remoteAssistRequestSignal, &KindRecorder::assistRequest);
        on(p.sessionNegotiationSignal, &KindRecorder::negotiation);
        on(p.sessionEvent35Signal, &KindRecorder::event35);
        on(p.sessionErrorSignal, &KindRecorder::sessionError);
        on(p.downloadPathSignal, &KindRecorder::downloadPath);
        on(p.pathSignal, &KindRecorder::path);
        on(p.controllerClientInfoSignal, &KindRecorder::controller);
        on(p.assistClipboardQuerySignal, &KindRecorder::assistClipboard);
        on(p.controllableResultSignal, &KindRecorder::controllable);
        on(p.proxyConfigSetResultSignal, &KindRecorder::proxyResult);
        on(p.requestResultSignal, &KindRecorder::requestResult);
    }
};

}  // namespace kinds

// Each kind among its siblings: the signal it reaches, each field read from
// its own key, and a kind whose field is missing or mistyped publishing nothing.
TEST_F(IpcSvrProxyTest, EachNotificationKindReachesItsOwnSignalWithItsOwnFields) {
    kinds::KindRecorder r;
    r.attach(*proxy_);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"cmd":2,"isDeviceInited":true,"clientId":"c","deviceId":"d"})", {"inited:1:c:d"}},
        {R"({"cmd":2,"isDeviceInited":true,"clientId":"c"})", {}},
        {R"({"cmd":3,"loginType":1,"loginResultCategory":2,"isLoginSuccess":true,"isDeviceInited":false,)"
         R"("token":"t","userId":"u","guestToken":"gt","guestId":"g","nickName":"n","clientId":"c",)"
         R"("deviceId":"d","errorMsg":"m","serverVersion":"v","errorCode":9})",
         {"login:1:2:1:0:t:u:gt:g:n:c:d:m:v:9"}},
        {R"({"cmd":4})", {"logout"}},
        {R"({"cmd":5})", {"relogin"}},
        {R"({"cmd":8})", {"controlled_disconnected"}},
        {R"({"cmd":9,"current_delay":1,"average_delay":2,"max_delay":3,"average_fps":4,"max_fps":5,)"
         R"("local_ip":"l","remote_ip":"r","band_width":6,"frame_latency":7})",
         {"quality:1:2:3:4:5:l:r:6:7"}},
        {R"({"cmd":9,"current_delay":1,"average_delay":2,"max_delay":3,"average_fps":4,"max_fps":5,)"
         R"("local_ip":"l","remote_ip":"r","band_width":6})",
         {}},
        {R"({"cmd":10,"data":"p"})", {"push:p"}},
        {R"({"cmd":11,"data":"c"})", {"clipboard_text:c"}},
        {R"({"cmd":11,"text":"c"})", {}},
        {R"({"cmd":30,"data":"a"})", {"text30:a"}},
        {R"({"cmd":31,"data":"b"})", {"text31:b"}},
        {R"({"cmd":33,"data":"c"})", {"text33:c"}},
        {R"({"cmd":34,"data":"d"})", {"text34:d"}},
        {R"({"cmd":12,"refresh_type":1,"enable_remote_assist":true,"code":"c","remote_device_id":"d",)"
         R"("modify_type":2,"operation":3,"verify_type":4,"connect_type":5,"customize_code":"k"})",
         {"assist_setting:1:1:c:d:2:3:4:5:k"}},
        {R"({"cmd":12,"refresh_type":-1,"enable_remote_assist":true,"code":"c","remote_device_id":"d",)"
         R"("modify_type":2,"operation":3,"verify_type":4,"connect_type":5,"customize_code":"k"})",
         {}},
        {R"({"cmd":14,"result":"ok","silent_mode_param":"s"})", {"upgrade:ok:s"}},
        {R"({"cmd":15})", {"room"}},
        {R"({"cmd":16,"path":"/p","file_name":"f","is_send":true,"success":false})", {"transfer:/p:f:1:0"}},
        {R"({"cmd":16,"path":"/p","file_name":"f","is_send":false,"success":true})", {"transfer:/p:f:0:1"}},
        {R"({"cmd":16,"path":"/p","file_name":"f","is_send":false})", {}},
        {R"({"cmd":17})", {"stop_acquire"}},
        {R"({"cmd":18,"is_open":true})", {"clipboard_open:1"}},
        {R"({"cmd":18,"switch":true})", {}},
        {R"({"cmd":23,"is_controlled":true})", {"controlled_state:1"}},
        {R"({"cmd":23,"is_open":true})", {}},
        {R"({"cmd":25,"switch":true})", {"switch:1"}},
        {R"({"cmd":25,"is_controlled":true})", {}},
        {R"({"cmd":19,"handle":3,"data":"q"})", {"clip_request:3:q"}},
        {R"({"cmd":20,"handle":4,"data":"a"})", {"clip_response:4:a"}},
        {R"({"cmd":20,"handle":4})", {}},
        {R"({"cmd":21,"req_id":"r","wol_supported":true,"cable_connected":false,"allow_S5_wake_on_lan":true,)"
         R"("allow_wake_on_magic_packet":false,"allow_wake_up_this_device":true,"board_manufacturer":"b",)"
         R"("router_support_wol":true,"router_model":"m","router_name":"n","router_type":"t","router_sn":"s"})",
         {"wol:r:1:0:1:0:1:b:1:m:n:t:s"}},
        {R"({"cmd":21,"req_id":"r","wol_supported":true,"cable_connected":false,"allow_S5_wake_on_lan":true,)"
         R"("allow_wake_on_magic_packet":false,"allow_wake_up_this_device":true,"board_manufacturer":"b",)"
         R"("router_support_wol":true,"router_model":"m","router_name":"n","router_type":"t"})",
         {}},
        {R"({"cmd":22,"app_list":"[]"})", {"apps:[]"}},
        {R"({"cmd":24,"motherboard_wol":true,"networkcard_wol":false})", {"wol_switch:1:0"}},
        {R"({"cmd":24,"motherboard_wol":false,"networkcard_wol":true})", {"wol_switch:0:1"}},
        {R"({"cmd":26,"plugin_id":"p","download_url":"u","md5":"m","file_size":18446744073709551615,)"
         R"("download_dir":"/d","update_type":2})",
         {"plugin_download:p:u:m:18446744073709551615:/d:2"}},
        {R"({"cmd":26,"plugin_id":"p","download_url":"u","md5":"m","file_size":-1,"download_dir":"/d",)"
         R"("update_type":2})",
         {}},
        {R"({"cmd":27,"plugin_id":"p","state":3,"local_path":"/l","update_type":1})", {"plugin_state:p:3:/l:1"}},
        {R"({"cmd":27,"plugin_id":"p","state":3,"local_path":"/l"})", {}},
        {R"({"cmd":28,"control_id":"i","control_name":"n"})", {"assist_request:i:n"}},
        {R"({"cmd":28,"control_id":"i"})", {}},
        // A name is decoded from UTF-8, ü to one wide character; ill-formed UTF-8 refuses the message.
        {"{\"cmd\":28,\"control_id\":\"i\",\"control_name\":\"J\xC3\xBCrgen\"}", {"assist_request:i:J\xFCrgen"}},
        {"{\"cmd\":28,\"control_id\":\"i\",\"control_name\":\"J\xFCrgen\"}", {}},
        {R"({"cmd":32,"data":"d","negotiation":"n"})", {"negotiation:d:n"}},
        {R"({"cmd":35})", {"event35"}},
        {R"({"cmd":36,"error_code":-4})", {"session_error:-4"}},
        {R"({"cmd":36,"error_code":"x"})", {}},
        {R"({"cmd":37,"download_path":"/dl"})", {"download_path:/dl"}},
        {R"({"cmd":37,"path":"/p"})", {}},
        {R"({"cmd":47,"path":"/p"})", {"path:/p"}},
        {R"({"cmd":47,"download_path":"/dl"})", {}},
        {R"({"cmd":38,"client_version":"1.2","client_type":3})", {"controller:1.2:3"}},
        {R"({"cmd":39})", {"assist_clipboard"}},
        {R"({"cmd":42,"controllable":false,"code":0,"msg":"m","request_type":2})", {"controllable:0:0:m:2"}},
        {R"({"cmd":42,"controllable":false,"code":0})", {}},
        {R"({"cmd":44,"seq_no":7,"success":true,"error_msg":"e"})", {"proxy:7:1:e"}},
        {R"({"cmd":44,"seq_no":"x"})", {}},
        {R"({"cmd":45,"req_id":3,"success":true,"error_code":0})", {"request_result:3:1:0"}},
        {R"({"cmd":45,"req_id":3,"success":"x"})", {}},
        {R"({"cmd":45,"success":true,"error_code":2})", {"request_result:0:1:2"}},
        {R"({"cmd":44,"success":true})", {"proxy:0:1:"}},
    };
    for (const auto& [payload, expected] : cases) {
        r.events.clear();
        gui_.run([&] {
            proxy_->handleRecvData(payload);
            return 0;
        });
        EXPECT_EQ(r.events, expected) << payload;
    }
}

}  // namespace
