// Remote assistance through the server's real GUI IPC server: the GUI's
// settings request and answer travel as IPC frames, the settings and the
// controller's confirmation request come back as notifications.

#include "server_core/business/remote_assist/remote_assist_module.h"
#include "server_core/business/remote_assist/remote_assist_test_support.h"
#include "server_core/business/testing/gui_ipc_endpoint.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/messaging/envelope_routing.h"

namespace host::business::remote_assist {
namespace {

class RemoteAssistGuiIpcTest : public host::testing::RemoteAssistFixture {};

TEST_F(RemoteAssistGuiIpcTest, SettingsAndConfirmationCrossTheRealIpc) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    foundation::BusinessModules modules;
    business::testing::GuiIpcEndpoint gui(runtime_, context_, modules);
    // The header confines the module to the main loop, so it is built and attached inside a
    // runtime call and not on the test's thread.
    runtime_.call([&] {
        modules.add(std::make_unique<RemoteAssistModule>(std::make_shared<RemoteAssistCode>(context_)));
        modules.attach(&context_);
        return 0;
    });
    const std::unique_ptr<host::testing::TestClient> client = gui.connectClient();
    ASSERT_TRUE(client);

    runtime_.call([&] {
        modules.onLoginStateChanged(true, "user", "device-1");
        return 0;
    });
    // Sign-in publishes once before the device key is set, so the first notification 12 need not
    // carry a code. The predicate waits for one whose code has eight characters.
    const auto withCode = client->notificationWhere(
        12, [](const nlohmann::json& n) { return n["code"].get<std::string>().size() == 8; }, std::chrono::seconds(15));
    ASSERT_TRUE(withCode);
    EXPECT_EQ((*withCode)["refresh_type"], 6);

    // The user switches to confirmation by this machine.
    ASSERT_TRUE(client->api.sendToServer(
        R"({"cmd":21,"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",)"
        R"("modify_type":32,"operation":2,"verify_type":0,"connect_type":1,"customize_code":""})"));
    ASSERT_TRUE(client->notificationWhere(12, [](const nlohmann::json& n) { return n["connect_type"] == 1; }));

    foundation::PushMessage push;
    push.text = R"({"type":"remote_control_by_confirmation","data":{"control_id":"ctl-9","name":"Bo"}})";
    // The type is given twice on purpose: the module registers under codes from pushTypeCode, then
    // reads the type again from the text to choose its branch. The two must name the same push.
    push.typeCode = foundation::pushTypeCode("remote_control_by_confirmation");
    EXPECT_TRUE(runtime_.call([&] { return modules.dispatchPushMessage(push); }));
    const auto request = client->notification(28);
    ASSERT_TRUE(request);
    // Over real IPC the frame carries its own cmd, so the whole object is compared with cmd 28
    // included.
    EXPECT_EQ(*request, (nlohmann::json{{"cmd", 28}, {"control_id", "ctl-9"}, {"control_name", "Bo"}}));

    ASSERT_TRUE(client->api.sendToServer(R"({"cmd":32,"control_id":"ctl-9","allow":1})"));
    ASSERT_TRUE(waitForRequest("/api/v1/guest/room/share/confirmation"));
    // The integer 1 in the answer reaches the backend as the boolean true. No password is asked
    // for because connect_type 1 was chosen above.
    EXPECT_EQ(bodiesFor("/api/v1/guest/room/share/confirmation").back(),
              (nlohmann::json{{"control_id", "ctl-9"}, {"allow_control", true}, {"need_password", false}}));

    // Detaching also belongs on the loop, and comes before the local modules and gui objects go
    // out of scope.
    runtime_.call([&] {
        modules.detach();
        return 0;
    });
}

}  // namespace
}  // namespace host::business::remote_assist
