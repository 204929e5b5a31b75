/*
 * Runs the facade end to end over a real Unix socket, with one facade as server and another as
 * client. Each dispatcher turns callbacks into recorder entries such as "new:linux-1" or
 * "recv:{...}", and the tests wait for an entry before they go on, because events arrive on
 * transport threads. Comparing the whole recorded list then also proves which events did not
 * happen.
 */
#include "shared/protocols/ipc/ipc_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "event_recorder.h"
#include "tests/support/temp_dir.h"

namespace shared::ipc {
namespace {

using ::testing::ElementsAre;

constexpr const wchar_t* kName = L"UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";

// Dispatchers that write into an EventRecorder with the transports' words.
class ClientDispatch : public IIPCClientDispatch {
public:
    explicit ClientDispatch(orvo_test::EventRecorder& events) : events_(events) {}
    void onConnected() override { events_.onClientConnected(); }
    void onDisconnected() override { events_.onClientDisconnected(); }
    void onError(LocalSocketError error) override { events_.onClientError(error); }
    void onRecvData(const std::string& payload) override { events_.onClientRecvData(payload); }

private:
    orvo_test::EventRecorder& events_;
};

class ServerDispatch : public IIPCServerDispatch {
public:
    explicit ServerDispatch(orvo_test::EventRecorder& events) : events_(events) {}
    void newClientConnection(const std::string& id) override { events_.onServerNewConnection(id); }
    void clientConnectionClose(const std::string& id) override { events_.onServerConnectionClose(id); }
    void onRecvData(const std::string& id, const std::string& payload) override {
        events_.onServerRecvData(id, payload);
    }
    void onClientSignatureVerificationFailed() override { events_.onServerSignatureVerificationFailed(); }

private:
    orvo_test::EventRecorder& events_;
};

// Two facades in one process, joined by a fixed endpoint; the peer program
// check is replaced since both ends are this test program.
class IpcApiTest : public ::testing::Test {
protected:
    IpcApiTest() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
        IpcDiscovery discovery;
        // The endpoint is captured by value and the same discovery goes to both facades, so client
        // and server resolve to one socket path under the temporary directory.
        discovery.queryTarget = [endpoint = utils::ExplicitEndpoint{(dir_ / "run" / "ipc.sock").string(),
                                                                    ::geteuid(), ::geteuid()}](
                                    bool, std::int64_t, std::error_code&) { return std::optional(endpoint); };
        discovery.verifyPeerProgram = [](utils::LocalSocket&, bool, std::int64_t) { return true; };
        // Set before either facade has a transport, since a client keeps the discovery it was
        // built with.
        serverSide_.setDiscovery(discovery);
        clientSide_.setDiscovery(discovery);
    }

    void startServer() {
        // The order matters: the dispatcher is in place before a connection can arrive, and the
        // admission check comes before initServer because a listening server refuses to change it.
        serverSide_.setServerDispatch(&serverDispatch_);
        // An empty error_code admits the connecting process.
        serverSide_.setServerAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
        serverSide_.initServer(kName, L"key");
    }

    orvo_test::TempDir dir_;
    // Members are destroyed in reverse order, so the dispatchers and recorders go before the
    // facades. A test that starts a transport must therefore release it or clear its dispatch
    // before it returns.
    IPCApi serverSide_;
    IPCApi clientSide_;
    orvo_test::EventRecorder serverEvents_;
    orvo_test::EventRecorder clientEvents_;
    ServerDispatch serverDispatch_{serverEvents_};
    ClientDispatch clientDispatch_{clientEvents_};
};

TEST_F(IpcApiTest, UnusedHalvesStayQuiet) {
    // This builds a client transport, but with no socket the send is refused at once and nothing
    // is queued.
    EXPECT_FALSE(clientSide_.sendToServer("{}"));
    EXPECT_EQ(clientSide_.clientProcessId("linux-1"), 0u);
    clientSide_.closeServer();  // logged as skipped
    EXPECT_EQ(clientSide_.clientDispatch(), nullptr);
    clientSide_.setClientDispatch(&clientDispatch_);
    EXPECT_EQ(clientSide_.clientDispatch(), &clientDispatch_);
    clientSide_.clearClientDispatch();
    EXPECT_EQ(clientSide_.clientDispatch(), nullptr);
}

TEST_F(IpcApiTest, ForwardsEventsAndReleasesTheClientQuietly) {
    startServer();
    // startServer has already made the server listen, so a change of admission must throw.
    EXPECT_THROW(serverSide_.setServerAdmission({}), std::logic_error);
    clientSide_.setClientDispatch(&clientDispatch_);
    // Only checks that the key can be normalized; the connection starts with connectToServer.
    ASSERT_TRUE(clientSide_.initClient(L"VGDW-UWZ-BSAIFA-HRXO-MDE-00000000-0000-0000-0000-000000000000"));
    clientSide_.connectToServer(kName);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    // Sends are refused until the socket is connected, so this wait keeps the next expectation
    // from racing the connection thread.
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    EXPECT_TRUE(clientSide_.sendToServer("{\"cmd\":1}"));
    ASSERT_TRUE(serverEvents_.waitFor("data:linux-1:{\"cmd\":1}"));
    // Both ends live in this process, so the peer's process id is our own.
    EXPECT_EQ(serverSide_.clientProcessId("linux-1"), static_cast<std::uint32_t>(::getpid()));
    serverSide_.sendToClient("linux-1", "{\"cmd\":2}");
    serverSide_.broadcastToClients("{\"cmd\":3}");
    // Waiting for the second message is enough: the list compared below shows that the first
    // arrived before it.
    ASSERT_TRUE(clientEvents_.waitFor("recv:{\"cmd\":3}"));

    // The release marks the client as stopping before it closes the socket, so the list below has
    // no "disconnected" or "error" entry.
    clientSide_.releaseClient();
    ASSERT_TRUE(serverEvents_.waitFor("close:linux-1"));
    EXPECT_THAT(clientEvents_.events(), ElementsAre("connected", "recv:{\"cmd\":2}", "recv:{\"cmd\":3}"));

    // A new transport for the next connection; without a dispatch its
    // events are dropped.
    clientSide_.clearClientDispatch();
    clientSide_.connectToServer(kName);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-2"));
    // Stops and restarts the same server transport, without setting the admission check again.
    serverSide_.closeServer();
    serverSide_.clearServerDispatch();
    serverSide_.initServer(kName, L"key");
    clientSide_.releaseClient();
    // Still the three entries from the first connection: the second one ran with no client
    // dispatch.
    EXPECT_EQ(clientEvents_.events().size(), 3u);
}

// A client whose server is not there hears that it is disconnected, then
// why.
TEST_F(IpcApiTest, ClientWithoutServerHearsItsDisconnectThenTheError) {
    clientSide_.setClientDispatch(&clientDispatch_);
    ASSERT_TRUE(clientSide_.initClient(L"VGDW-UWZ-BSAIFA-HRXO-MDE-00000000-0000-0000-0000-000000000000"));
    // The endpoint lookup succeeds even here, so the failure comes from connecting to a socket
    // that nobody listens on.
    clientSide_.connectToServer(kName);
    // The error is the later of the two callbacks, so once it is recorded the list is complete.
    ASSERT_TRUE(clientEvents_.waitFor("error:2"));
    EXPECT_THAT(clientEvents_.events(), ElementsAre("disconnected", "error:2"));
    clientSide_.releaseClient();
}

}  // namespace
}  // namespace shared::ipc
