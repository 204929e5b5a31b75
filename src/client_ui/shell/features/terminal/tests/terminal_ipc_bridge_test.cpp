// The bridge on a real local socket pair, in front of the client's terminal
// connection registry over a scripted control connection.

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"
#include "client_core/util/control_define.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::terminal {
namespace {

using terminal_connection::testing::FakeHost;
using terminal_connection::testing::makeFrame;
using FrameType = shared::terminal::FrameType;

constexpr uint32_t kHandle = 77;

class TerminalBridgeTest : public ::testing::Test {
protected:
    // A bridge still open holds the registries below; it must go before they do,
    // not on a later test's event loop.
    ~TerminalBridgeTest() override { delete bridge_.data(); }
    void SetUp() override { connectPair(); }
    void connectPair() {
        const QString name = dir_.filePath(QStringLiteral("endpoint%1").arg(++pairs_));
        server_.close();
        client_.abort();
        received_.clear();
        ASSERT_TRUE(server_.listen(name));
        client_.connectToServer(name);
        ASSERT_TRUE(kit_test::waitUntil([&] { return server_.hasPendingConnections(); }));
        serverSide_ = server_.nextPendingConnection();
        ASSERT_TRUE(client_.waitForConnected(2000));
    }

    // A bridge for the request line, started the way the command handler does.
    void startBridge(const QByteArray& line, bool peerUp = true) {
        TerminalIpcBridge::Services services;
        services.connections = &connections_;
        services.hosts = &hosts_;
        services.x11Available = false;
        startBridgeWith(line, services, peerUp);
    }
    void startBridgeWith(const QByteArray& line, const TerminalIpcBridge::Services& services, bool peerUp = true) {
        host_->link->handle = kHandle;
        host_->link->pbConnected = peerUp;
        TerminalCommand command;
        std::optional<TerminalHostMetadata> metadata;
        QString error;
        ASSERT_TRUE(TerminalIpcBridge::parseCommand(line, command, metadata, error)) << error.toStdString();
        bridge_ = new TerminalIpcBridge(serverSide_, command, metadata, services, nullptr);
        bridge_->start();
    }

    // Everything the client received within the time, once `done` holds.
    template <typename Done>
    QByteArray receiveUntil(Done done, int ms = 3000) {
        kit_test::waitUntil(
            [&] {
                received_ += client_.readAll();
                return done(received_);
            },
            ms);
        return received_;
    }
    void send(const QByteArray& bytes) {
        client_.write(bytes);
        client_.flush();
    }

    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
    terminal_connection::TerminalConnectionRegistry connections_{host_};
    TerminalHostRegistry hosts_;
    QTemporaryDir dir_;
    QLocalServer server_;
    QLocalSocket client_;
    QLocalSocket* serverSide_ = nullptr;
    QPointer<TerminalIpcBridge> bridge_;
    QByteArray received_;
    int pairs_ = 0;
};

TEST_F(TerminalBridgeTest, RelaysFramesBothWaysOnceAttached) {
    // An open frame right behind the request line waits in the socket.
    std::string open;
    shared::terminal::encodeFrame(makeFrame(FrameType::open, 0, "{}"), open);
    send(lengthPrefixed(QByteArray::fromStdString(open)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return serverSide_->bytesAvailable() > 0; }));
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    const QByteArray answer = receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    EXPECT_TRUE(answer.contains("resp:OK")) << answer.toStdString();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !host_->link->sentFrames().empty(); }));
    EXPECT_EQ(host_->link->sentFrames().front().type, static_cast<uint8_t>(FrameType::open));

    host_->link->deliverFrame(static_cast<uint8_t>(FrameType::open_resp), 3, R"({"code":0,"message":"ok"})");
    host_->link->deliverFrame(static_cast<uint8_t>(FrameType::stdout_data), 3, "output");
    const QByteArray got = receiveUntil([](const QByteArray& r) { return r.contains("output"); });
    const int at = got.lastIndexOf("TERM");
    ASSERT_GE(at, 4) << got.toStdString();
    EXPECT_EQ(got.mid(at - 4, 4), QByteArray("\x16\x00\x00\x00", 4));  // 16 + 6 bytes
    EXPECT_EQ(got.mid(at + 16), QByteArray("output"));

    // Keys typed into the session go out as they came.
    std::string keys;
    shared::terminal::encodeFrame(makeFrame(FrameType::stdin_data, 3, "ls\r"), keys);
    send(lengthPrefixed(QByteArray::fromStdString(keys)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return host_->link->sentFrames().size() == 2; }));
    EXPECT_EQ(host_->link->sentFrames().back().payload, "ls\r");
    EXPECT_TRUE(bridge_ && bridge_->isAttached());
}

TEST_F(TerminalBridgeTest, ProgressLinesComeBeforeTheAnswerAndStopAfterIt) {
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})", /*peerUp=*/false);
    ASSERT_TRUE(bridge_);
    // The backend hands the room over; the control session then comes up.
    ASSERT_TRUE(host_->pendingTakeover);
    bridge_->onTerminalProgress(nullptr);  // no stage: no line
    host_->pendingTakeover({200, 0, "ok"});
    host_->link->connectPeer(kHandle);
    const QByteArray got = receiveUntil([](const QByteArray& r) { return r.endsWith("resp:OK"); });
    EXPECT_TRUE(got.startsWith("progress:")) << got.toStdString();
    EXPECT_TRUE(got.endsWith("\nresp:OK")) << got.toStdString();
    EXPECT_FALSE(got.contains("progress:\n")) << got.toStdString();
    bridge_->onTerminalProgress("late_stage");
    bridge_->onTerminalReady();  // a second ready answers nothing more
    receiveUntil([](const QByteArray&) { return false; }, 100);
    EXPECT_FALSE(received_.contains("late_stage"));
    EXPECT_EQ(received_.count("resp:OK"), 1) << received_.toStdString();
}

// Until "resp:OK" orvo-cli reads answer lines only: a new session name
// waits for the framed phase (the window offers it again until it is taken).
TEST_F(TerminalBridgeTest, ASessionNameGoesOutOnlyInTheFramedPhase) {
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})", /*peerUp=*/false);
    ASSERT_TRUE(bridge_ && host_->pendingTakeover);
    EXPECT_FALSE(bridge_->sendSessionName(QStringLiteral("build")));
    host_->pendingTakeover({200, 0, "ok"});
    host_->link->connectPeer(kHandle);
    receiveUntil([](const QByteArray& r) { return r.endsWith("resp:OK"); });
    ASSERT_TRUE(received_.endsWith("resp:OK")) << received_.toStdString();
    EXPECT_FALSE(received_.contains("TLOC")) << received_.toStdString();
    EXPECT_TRUE(received_.startsWith("progress:")) << received_.toStdString();

    ASSERT_TRUE(bridge_->sendSessionName(QStringLiteral("build")));
    const QByteArray got = receiveUntil([](const QByteArray& r) { return r.endsWith("build"); });
    EXPECT_TRUE(got.endsWith(QByteArray("resp:OK\x0d\x00\x00\x00TLOC\x01\x03\x05\x00" "build", 24)))
        << got.toStdString();
}

TEST_F(TerminalBridgeTest, BadInputEndsTheBridgeWithItsReason) {
    struct Case {
        const char* name;
        QByteArray payload;  // already length-prefixed
        const char* message;
    };
    std::string badTerm;
    shared::terminal::encodeFrame(makeFrame(FrameType::stdin_data, 1, "abc"), badTerm);
    badTerm.push_back('!');  // size disagrees with the length field
    QByteArray foreign;
    {
        qz_pb::Message message;  // an envelope, but no terminal request
        message.mutable_rpc_request()->mutable_request_header()->set_request_id(3);
        message.mutable_rpc_request()->mutable_fps_setting();
        const std::string bytes = message.SerializeAsString();
        foreign = lengthPrefixed(QByteArray::fromStdString(bytes.empty() ? std::string("x") : bytes));
    }
    const QByteArray renameKind("TLOC\x01\x03\x01\x00z", 9);
    const Case cases[] = {
        {"zero length", QByteArray("\0\0\0\0", 4), "Invalid IPC frame"},
        {"too long", QByteArray("\x01\x00\x10\x00", 4), "Invalid IPC frame"},
        {"term size", lengthPrefixed(QByteArray::fromStdString(badTerm)), "Invalid terminal frame"},
        {"tloc kind 3", lengthPrefixed(renameKind), "Invalid terminal host session binding"},
        {"envelope", foreign, "Invalid terminal message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectPair();
        startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
        receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
        send(c.payload);
        const QByteArray got = receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); });
        EXPECT_TRUE(got.contains(QByteArray("\"message\":\"") + c.message + "\"")) << got.toStdString();
        EXPECT_TRUE(got.contains(R"({"exit_code":-1})")) << got.toStdString();
        EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
    }
}

// A session binding where no host registry is kept is refused like one
// the registry refuses.
TEST_F(TerminalBridgeTest, ABindingWithoutAHostRegistryEndsTheBridge) {
    TerminalIpcBridge::Services services;
    services.connections = &connections_;
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", services);
    receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    send(lengthPrefixed(QByteArray("TLOC\x01\x02\x05\x00\x09\x00\x00\x00" "a", 13)));
    const QByteArray got = receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); });
    EXPECT_TRUE(got.contains(R"("message":"Invalid terminal host session binding")")) << got.toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
}

// What comes from the device and cannot be put to orvo-cli ends the
// bridge: an empty message, a request failure of no known kind; a known
// failure goes out.
TEST_F(TerminalBridgeTest, WhatCannotBeFramedForOrvoCliEndsTheBridge) {
    const struct {
        const char* name;
        std::function<void(TerminalIpcBridge&)> deliver;
        bool closes;
    } cases[] = {
        {"empty message", [](TerminalIpcBridge& b) { b.onTerminalMessage(qz_pb::Message()); }, true},
        {"failure of kind 0", [](TerminalIpcBridge& b) { b.onTerminalRequestFailed({5, 0, 1}); }, true},
        {"failure of kind 2", [](TerminalIpcBridge& b) { b.onTerminalRequestFailed({5, 2, 1}); }, false},
        {"message past the payload limit",
         [](TerminalIpcBridge& b) {
             qz_pb::Message message;
             message.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name(
                 std::string(kMaxTerminalPayload, 'n'));
             b.onTerminalMessage(message);
         },
         true},
    };
    for (const auto& c : cases) {
        connectPair();
        startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
        receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
        ASSERT_TRUE(bridge_) << c.name;
        c.deliver(*bridge_);
        EXPECT_EQ(bridge_->isClosed(), c.closes) << c.name;
        if (!c.closes) {
            EXPECT_TRUE(receiveUntil([](const QByteArray& r) { return r.contains("TLOC"); }).contains("TLOC\x01\x01\x02"))
                << c.name;
            bridge_->finish();
        }
        EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); })) << c.name;
    }
    // A message of exactly the largest size still goes out.
    qz_pb::Message largest;
    size_t nameBytes = kMaxTerminalPayload;
    do {
        nameBytes -= largest.ByteSizeLong() > kMaxTerminalPayload ? largest.ByteSizeLong() - kMaxTerminalPayload : 0;
        largest.mutable_rpc_request()->mutable_terminal_rename_session_req()->set_name(std::string(nameBytes, 'n'));
    } while (largest.ByteSizeLong() > kMaxTerminalPayload);
    ASSERT_EQ(largest.ByteSizeLong(), kMaxTerminalPayload);
    connectPair();
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    ASSERT_TRUE(bridge_);
    bridge_->onTerminalMessage(largest);
    EXPECT_FALSE(bridge_->isClosed());
    const QByteArray got = receiveUntil([](const QByteArray& r) { return r.endsWith('n'); }, 10000);
    EXPECT_EQ(got.mid(got.indexOf("resp:OK") + 7, 4), QByteArray("\x00\x00\x10\x00", 4));
    bridge_->finish();
}

// What orvo-cli sends and the device link does not take ends the bridge
// with the link's reason.
TEST_F(TerminalBridgeTest, AForwardingFailureEndsTheBridgeWithItsReason) {
    std::string open;
    shared::terminal::encodeFrame(makeFrame(FrameType::open, 0, "{}"), open);
    qz_pb::Message checkEnv;
    checkEnv.mutable_rpc_request()->mutable_request_header()->set_request_id(4);
    checkEnv.mutable_rpc_request()->mutable_terminal_check_env_req();
    const struct {
        const char* name;
        QByteArray payload;
        const char* message;
    } cases[] = {
        {"frame", QByteArray::fromStdString(open), "Failed to send terminal frame"},
        {"message", QByteArray::fromStdString(checkEnv.SerializeAsString()), "Failed to send terminal message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectPair();
        startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
        receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
        host_->link->refuseSends = true;
        send(lengthPrefixed(c.payload));
        const QByteArray got = receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); });
        EXPECT_TRUE(got.contains(QByteArray("\"message\":\"") + c.message + "\"")) << got.toStdString();
        EXPECT_TRUE(got.contains(R"({"exit_code":-1})")) << got.toStdString();
        EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
        host_->link->refuseSends = false;
    }
}

TEST_F(TerminalBridgeTest, AttachRefusalsAnswerBeforeTheFramedPhase) {
    host_->device.status = std::string("OFFLINE");
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    EXPECT_EQ(receiveUntil([](const QByteArray& r) { return r.endsWith("\n"); }),
              QByteArray(R"(resp:error:{"code":110,"message":"Device is offline"})" "\n"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
}

TEST_F(TerminalBridgeTest, AnUnknownHostIsRefusedAfterItsLastAttempt) {
    startBridge(
        R"(cmd:terminal:{"device_id":"dev-1","local_host_token":"tok","local_host_kind":"linux_terminal","local_window_name":"w","local_session_name":"s","local_process_id":5})");
    EXPECT_EQ(receiveUntil([](const QByteArray& r) { return !r.isEmpty(); }),
              QByteArray("resp:error:Terminal host is unavailable"));
    EXPECT_TRUE(host_->link->sessionStarts.empty());
}

// The exit code is the last thing orvo-cli reads: the bridge then hangs up.
TEST_F(TerminalBridgeTest, FinishSendsExitZeroOnlyWhileConnected) {
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    bridge_->finish();
    EXPECT_TRUE(receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); })
                    .contains(R"({"exit_code":0})"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return client_.state() == QLocalSocket::UnconnectedState; }))
        << "orvo-cli is left connected";
}

TEST(TerminalBridgePlatformText, EachPlatformByName) {
    const std::pair<int32_t, const char*> table[] = {
        {0, "Unknown"}, {1, "Windows"}, {2, "Android"},  {3, "iOS"},          {4, "macOS"},       {5, "TV"},
        {8, "Linux"},   {9, "HarmonyOS"}, {51, "VivirIdizavi"}, {6, "Unknown(6)"}, {-1, "Unknown(-1)"}, {52, "Unknown(52)"}};
    for (const auto& [platform, text] : table) EXPECT_EQ(client_core::util::platformLogName(platform), text) << platform;
}

// The device's facts decide before anything is attached; without a
// connection registry nothing can be.
TEST_F(TerminalBridgeTest, AnOldDeviceOrNoConnectionIsRefusedBeforeAttaching) {
    TerminalIpcBridge::Services services;
    services.connections = &connections_;
    services.hosts = &hosts_;
    services.x11Available = false;
    std::vector<std::string> looked;
    services.deviceFacts = [&looked](const std::string& id) {
        looked.push_back(id);
        return std::optional<DeviceFacts>(DeviceFacts{8, "1.0"});
    };
    services.supportsTerminal = [](const DeviceFacts& facts) { return facts.version != "1.0"; };
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", services);
    EXPECT_EQ(receiveUntil([](const QByteArray& r) { return !r.isEmpty(); }),
              QByteArray("resp:error:Device version is too old to support terminal, please upgrade the controlled device"));
    EXPECT_EQ(looked, std::vector<std::string>{"dev-1"});
    EXPECT_TRUE(host_->link->sessionStarts.empty());
    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));

    // No facts, or facts without a rule to judge them, let the device through.
    connectPair();
    TerminalIpcBridge::Services noFacts = services;
    noFacts.deviceFacts = nullptr;
    noFacts.supportsTerminal = [](const DeviceFacts&) { return false; };
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", noFacts);
    EXPECT_TRUE(receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); }).contains("resp:OK"));

    connectPair();
    services.supportsTerminal = nullptr;
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", services);
    EXPECT_TRUE(receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); }).contains("resp:OK"));

    connectPair();
    services.supportsTerminal = [](const DeviceFacts&) { return true; };
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", services);
    EXPECT_TRUE(receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); }).contains("resp:OK"))
        << "a device that can serve terminals";

    connectPair();
    TerminalIpcBridge::Services none = services;
    none.connections = nullptr;
    startBridgeWith(R"(cmd:terminal:{"device_id":"dev-1"})", none);
    EXPECT_EQ(receiveUntil([](const QByteArray& r) { return !r.isEmpty(); }), QByteArray("resp:error:Attach terminal failed"));
}

// Once attached, an end from the device reaches orvo-cli as a framed error
// and exit code; the bridge then takes nothing more.
TEST_F(TerminalBridgeTest, AClosedConnectionEndsWithItsMessageAndCode) {
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    ASSERT_TRUE(bridge_);
    QPointer<TerminalIpcBridge> bridge = bridge_;
    // As the connection does: it lets the client go, then tells it.
    connections_.detachClient("dev-1", bridge);
    bridge->onTerminalClosed("peer went away", 104, 0);
    EXPECT_TRUE(bridge->isClosed());
    EXPECT_FALSE(bridge->sendSessionName(QStringLiteral("late")));
    bridge->onTerminalFrame(makeFrame(FrameType::stdout_data, 3, "late output"));
    bridge->finish();
    receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); });
    receiveUntil([](const QByteArray&) { return false; }, 100);
    EXPECT_TRUE(received_.contains(R"("message":"peer went away")")) << received_.toStdString();
    EXPECT_TRUE(received_.contains(R"({"exit_code":104})")) << received_.toStdString();
    EXPECT_FALSE(received_.contains("late output"));
    EXPECT_FALSE(received_.contains(R"({"exit_code":0})")) << "one end only";

    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge.isNull(); }));

    // An end that says nothing still names itself.
    connectPair();
    startBridge(R"(cmd:terminal:{"device_id":"dev-1"})");
    receiveUntil([](const QByteArray& r) { return r.contains("resp:OK"); });
    ASSERT_TRUE(bridge_);
    connections_.detachClient("dev-1", bridge_);
    bridge_->onTerminalClosed("", 7, 0);
    const QByteArray silent = receiveUntil([](const QByteArray& r) { return r.contains("exit_code"); });
    EXPECT_TRUE(silent.contains(R"("message":"Terminal bridge error")")) << silent.toStdString();
    EXPECT_TRUE(silent.contains(R"({"exit_code":7})")) << silent.toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
}

}  // namespace
}  // namespace client_ui::terminal
