// The whole road of remote assistance by ID and code, from the page to a
// connected session: the presenter and the client's models, the business
// backend stand-in, the engine stand-in with its relay, a controlled test
// peer in the partner's room, and a real keyring for the saved code. The
// test plays the session window the home frame opens.

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/remote_assist/model/keyring_for_tests.h"
#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter_fixture.h"
#include "peer_process.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace client_core::remote_assist {
namespace {

using namespace std::chrono_literals;

constexpr char kPartner[] = "246813579";
constexpr char kCode[] = "Zq7p2w";

std::string besideMe(const char* name) {
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto program = dir / "src/client_core/connection" / name;
        if (std::filesystem::exists(program)) return program;
    }
    return name;
}

// What the session window does with the home frame's request: the partner's
// connection model, watched by the saved partners, joins the room; once the
// channel is up it asks for the partner's desktop, whose video track makes
// the connection count as connected.
class SessionWindowStandIn {
public:
    std::shared_ptr<ControlConnectionModel> connection;

    // GUI thread.
    void close() {
        if (!connection) return;
        connection->pbConnectedSignal.disconnect(utils::makeSignalSlot<>(this, &SessionWindowStandIn::onChannelUp));
        connection.reset();
    }

    void onWindowRequested(const RemoteAssistControlWindowRequestData& request) {
        model::ModelContext* context = ClientCore::instance()->modelContext();
        connection = context->ensureRemoteAssistConnectionModel(request.remoteAssistId, 8, "").lock();
        context->remoteAssistSavedDeviceModel()->attachConnectionModel(connection);
        ControlConnectionStartRequest start;
        start.source = "remote_assist";
        start.source_id = "road-1";
        start.connect_flag = kConnectFlagDesktop;
        connection->pbConnectedSignal.connect(utils::makeSignalSlot<>(this, &SessionWindowStandIn::onChannelUp));
        connection->connectRemoteAssist(start, request.options, request.verifyCode);
    }

private:
    void onChannelUp() {
        ClientCore::instance()->postMainThreadTask([this] {
            if (!connection) return;
            qz_pb::Message capture;
            capture.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP);
            connection->sendDomainMessage(capture, false);
        });
    }
};

class RemoteAssistRoadTest : public testing::RemoteAssistPresenterTest {
protected:
    void SetUp() override {
        if (const std::string why = keyring_.start(); !why.empty()) GTEST_SKIP() << why;
        RemoteAssistPresenterTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{besideMe("orvo_controlled_test_peer"), "room-road", relay_.address(), "answer"});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        onGui([&] {
            core_->modelContext()->homeFrameModel()->remoteAssistControlWindowRequested.connect(
                utils::makeSignalSlot<const RemoteAssistControlWindowRequestData>(
                    &window_, &SessionWindowStandIn::onWindowRequested));
            return 0;
        });
    }
    void releaseModels() override {
        core_->modelContext()->homeFrameModel()->remoteAssistControlWindowRequested.disconnect(
            utils::makeSignalSlot<const RemoteAssistControlWindowRequestData>(
                &window_, &SessionWindowStandIn::onWindowRequested));
        window_.close();
        RemoteAssistPresenterTest::releaseModels();
    }
    void TearDown() override {
        RemoteAssistPresenterTest::TearDown();
        peer_.reset();
    }
    std::string joinedRoom() const {
        return R"({"token":"room-road","signaling_list":[")" + relay_.address() +
               R"("],"ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100,"publisher_device_id":"pub-road"})";
    }

    // The session notes the downloads folder of HOME.
    orvo_test::PrivateHome home_;
    testing::KeyringForTests keyring_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    SessionWindowStandIn window_;
};

TEST_F(RemoteAssistRoadTest, ByIdAndCodeAWrongCodePromptsAndTheRightOneConnects) {
    const std::string recent = std::string(R"({"saved":[{"connect_id":")") + kPartner +
                               R"(","publisher_device_id":"pub-road","last_connected_at":9}]})";
    backend_->setRoutes(orvo_test::routesJson(
        {{testing::kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {testing::kByCodePath, 200, 1131, "wrong code", "{}"},
         {"/api/v1/device/share/saved/recent", 200, 0, "ok", recent}}));
    onGui([&] {
        signIn("u1");
        presenter_->onPageShown({false, true, true});
        presenter_->onRemoteAssistIdInputChanged(kPartner);
        presenter_->onInputSubmitRequested({kPartner, "wrong1", 0});
        // The page runs its start flow on the presenter's word.
        EXPECT_EQ(view_.calls.back(), std::string("start ") + kPartner + " wrong1 0");
        EXPECT_TRUE(presenter_->onStartRemoteAssistRequested({kPartner, "wrong1", 0, 0, 0}).started);
        return 0;
    });
    ASSERT_TRUE(waitForCall(std::string("password prompt ") + kPartner + " error"));

    backend_->setRoutes(orvo_test::routesJson({{testing::kByCodePath, 200, 0, "ok", joinedRoom()},
                                               {"/api/v1/device/share/saved/recent", 200, 0, "ok", recent}}));
    onGui([&] { return presenter_->onRecvInputedText({kPartner, kCode}), 0; });
    ASSERT_TRUE(waitForCall("finish"));
    EXPECT_TRUE(onGui([&] { return view_.saw(std::string("current partner ") + kPartner + " " + kCode); }));
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return onGui([&] {
                return window_.connection &&
                       window_.connection->connectionState() == ControlConnectionState::kConnected;
            });
        },
        30s))
        << "the session joined the partner's room through the relay";

    // Connected: the code is saved sealed, and the refreshed history shows it.
    EXPECT_TRUE(orvo_test::waitFor([&] {
        return onGui([&] {
            return view_.history.size() == 1 && view_.history[0].id == kPartner && view_.history[0].verifyCode == kCode;
        });
    }));
    const auto dataDirectory = shared::business_state::getBusinessDataPaths().userDataDirectory;
    const std::string file = orvo_test::readFile(savedDeviceCodeFilePath(dataDirectory, "u1"));
    EXPECT_NE(file.find(kPartner), std::string::npos) << file;
    EXPECT_EQ(file.find(kCode), std::string::npos) << "no code in clear: " << file;
    const auto codes = readSavedCodes(dataDirectory, "u1", {kPartner});
    EXPECT_EQ(codes.count(kPartner) ? codes.at(kPartner) : "(none)", kCode);
}

}  // namespace
}  // namespace client_core::remote_assist
