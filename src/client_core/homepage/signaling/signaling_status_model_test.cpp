#include "client_core/homepage/signaling/signaling_status_model.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/temp_dir.h"

namespace client_core::signaling {
namespace {

using client_core::testing::waitFor;
using Events = std::vector<SignalingStatusChangedEvent>;

struct Recorder {
    std::mutex mutex;
    Events events;
    void onStatus(const SignalingStatusChangedEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    Events take() {
        std::lock_guard lock(mutex);
        Events out;
        out.swap(events);
        return out;
    }
};

SignalServerState serverState(bool up, int32_t code = 0) { return SignalServerState{up, code}; }

ConnectErrorMessage noRoomToken() { return ConnectErrorMessage{false, "pc", -1, "no token"}; }

// The model against a real IPC channel: orvo_server's stand-in on a socket
// pushes the signalling state as notification 6.
class SignalingStatusModelTest : public ::testing::Test {
protected:
    SignalingStatusModelTest() {
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            SignalingStatusModel::Dependencies dependencies;
            dependencies.nowSeconds = [this] { return now_.load(); };
            auto model = std::make_unique<SignalingStatusModel>(dependencies);
            model->statusChanged.connect(
                utils::makeSignalSlot<const SignalingStatusChangedEvent>(&recorder_, &Recorder::onStatus));
            return model;
        });
    }
    ~SignalingStatusModelTest() override {
        gui_.run([&] {
            model_.reset();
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
    // Pushes notification 6 and waits until the GUI thread handled it.
    void pushState(int state, int code) {
        const size_t before = handled_.load();
        server_->push(R"({"cmd":6,"state":)" + std::to_string(state) + R"(,"errorCode":)" + std::to_string(code) + "}");
        ASSERT_TRUE(waitFor([&] { return handled_.load() > before; }));
    }
    void countServerStates() {
        gui_.run([&] {
            core_->ipcSvrProxy()->signalServerStateSignal.connect(
                utils::makeSignalSlot<const SignalServerState>(this, &SignalingStatusModelTest::onState));
            return 0;
        });
    }
    void onState(const void*, const SignalServerState&) { ++handled_; }
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    std::atomic<int64_t> now_{1700000000};  // 2023-11-14T22:13:20Z
    std::atomic<size_t> handled_{0};
    Recorder recorder_;
    std::unique_ptr<SignalingStatusModel> model_;
};

TEST_F(SignalingStatusModelTest, FollowsTheServersReportsOverIpc) {
    onGui([&] {
        EXPECT_TRUE(model_->isConnected());
        EXPECT_EQ(model_->errorCode(), 0);
        EXPECT_FALSE(model_->isReconnecting());
        EXPECT_EQ(model_->connectionStatus(), SignalingConnectionStatus::Unknown);
        EXPECT_FALSE(model_->lastError());
        return 0;
    });
    connectServer();
    countServerStates();
    pushState(1, 0);
    EXPECT_TRUE(recorder_.take().empty()) << "already the published triple";
    EXPECT_EQ(model_->connectionStatus(), SignalingConnectionStatus::Connected);

    pushState(0, 7);
    EXPECT_EQ(recorder_.take(), (Events{{false, 7, false}}));
    EXPECT_EQ(model_->lastError(), (SignalingLastError{7, "Signal server connection failed", "2023-11-14T22:13:20Z"}));
    now_ += 60;
    pushState(0, 7);
    EXPECT_EQ(model_->lastError()->at, "2023-11-14T22:13:20Z") << "same failure keeps its time";
    pushState(0, 9);
    EXPECT_TRUE(recorder_.take().empty());
    EXPECT_EQ(model_->errorCode(), 7) << "the first failure's code stays";
    EXPECT_EQ(model_->lastError(), (SignalingLastError{9, "Signal server connection failed", "2023-11-14T22:14:20Z"}));

    onGui([&] {
        model_->beginReconnect();
        model_->beginReconnect();
        return 0;
    });
    EXPECT_EQ(recorder_.take(), (Events{{false, 7, true}}));
    EXPECT_TRUE(model_->lastError().has_value());
    pushState(1, 0);
    EXPECT_EQ(recorder_.take(), (Events{{true, 0, false}}));
    EXPECT_FALSE(model_->lastError());
    onGui([&] {
        model_->beginReconnect();
        return 0;
    });
    EXPECT_TRUE(recorder_.take().empty()) << "connected: nothing to reconnect";
}

TEST_F(SignalingStatusModelTest, AReconnectThatFailsCanBeAskedForAgain) {
    connectServer();
    countServerStates();
    pushState(0, 7);
    onGui([&] {
        model_->beginReconnect();
        return 0;
    });
    pushState(0, 9);
    EXPECT_EQ(recorder_.take(), (Events{{false, 7, false}, {false, 7, true}, {false, 7, false}}))
        << "the reconnect's own failure keeps the first failure's code";
    EXPECT_EQ(model_->lastError()->code, 9);
    onGui([&] {
        model_->beginReconnect();
        model_->endReconnect();  // the request could not be sent
        model_->endReconnect();
        return 0;
    });
    EXPECT_EQ(recorder_.take(), (Events{{false, 7, true}, {false, 7, false}}));
}

TEST_F(SignalingStatusModelTest, WatchedConnectionsReportFailuresUntilUnwatched) {
    auto connection = std::make_shared<ControlConnectionModel>("pc", 1, "4.50");
    auto stranger = std::make_shared<ControlConnectionModel>("tv", 5, "4.50");
    onGui([&] {
        model_->watchConnection(nullptr);
        model_->watchConnection(connection.get());
        model_->watchConnection(connection.get());
        return 0;
    });
    stranger->connectErrorSignal.emit(stranger.get(), noRoomToken());
    ConnectErrorMessage other = noRoomToken();
    other.code = 5;
    connection->connectErrorSignal.emit(connection.get(), other);
    EXPECT_TRUE(recorder_.take().empty()) << "only code -1 from a watched connection";
    // From the session's own thread, as a connection model publishes it.
    std::thread([&] { connection->connectErrorSignal.emit(connection.get(), noRoomToken()); }).join();
    EXPECT_EQ(recorder_.take(), (Events{{false, -1, false}})) << "one slot only";
    EXPECT_EQ(model_->lastError()->code, -1);
    onGui([&] {
        model_->beginReconnect();
        return 0;
    });
    connection->connectErrorSignal.emit(connection.get(), noRoomToken());
    EXPECT_EQ(recorder_.take(), (Events{{false, -1, true}, {false, -1, false}})) << "a failure ends the reconnect";

    onGui([&] {
        model_->unwatchConnection(connection.get());
        model_->beginReconnect();
        return 0;
    });
    recorder_.take();
    connection->connectErrorSignal.emit(connection.get(), noRoomToken());
    EXPECT_TRUE(recorder_.take().empty());

    // Destroying the model disconnects it from every watched connection.
    onGui([&] {
        model_->watchConnection(stranger.get());
        model_.reset();
        return 0;
    });
    EXPECT_FALSE(stranger->connectErrorSignal.isConnected(utils::makeSignalSlot<const ConnectErrorMessage>(
        static_cast<SignalingStatusModel*>(nullptr), &SignalingStatusModel::onConnectErrorMessage)));
}

TEST_F(SignalingStatusModelTest, ConcurrentSourcesKeepTheInvariant) {
    auto connection = std::make_shared<ControlConnectionModel>("pc", 1, "4.50");
    onGui([&] {
        model_->watchConnection(connection.get());
        return 0;
    });
    std::thread failures([&] {
        for (int i = 0; i < 2000; ++i) connection->connectErrorSignal.emit(connection.get(), noRoomToken());
    });
    std::thread states([&] {
        for (int i = 0; i < 2000; ++i) model_->onSignalServerState(nullptr, serverState(i % 2 == 0));
    });
    failures.join();
    states.join();
    model_->onSignalServerState(nullptr, serverState(true));
    const auto status = model_->status();
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.errorCode, 0);
    onGui([&] {
        model_->unwatchConnection(connection.get());  // before the connection goes
        return 0;
    });
    const Events events = recorder_.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), model_->status()) << "events arrive in the order the changes were stored";
    for (const auto& e : events) {
        if (e.connected) {
            EXPECT_TRUE(e.errorCode == 0 && !e.reconnecting);
        }
    }
}

TEST(SignalingConnectionStatusNameTest, EachStatusHasItsOwnName) {
    EXPECT_STREQ(signalingConnectionStatusName(SignalingConnectionStatus::Unknown), "unknown");
    EXPECT_STREQ(signalingConnectionStatusName(SignalingConnectionStatus::Connected), "connected");
    EXPECT_STREQ(signalingConnectionStatusName(SignalingConnectionStatus::Disconnected), "disconnected");
    EXPECT_STREQ(signalingConnectionStatusName(static_cast<SignalingConnectionStatus>(9)), "unknown");
}

}  // namespace
}  // namespace client_core::signaling
