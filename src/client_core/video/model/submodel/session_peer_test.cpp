// The video models' view of the device's control connection.

#include "client_core/video/model/submodel/session_peer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_clipboard_helper.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "tests/support/private_home.h"

namespace client_core::video {
namespace {

constexpr uint32_t kFlag = 0x40;

// Without a client core there is no connection: every request is refused
// with the answer a caller takes for "not connected".
TEST(ConnectionModelPeerTest, WithoutAClientCoreEveryRequestIsRefused) {
    // The peer stores just the id and the remote-assist flag and looks the connection up on each
    // call, so it can be built before a client core exists.
    ConnectionModelPeer peer("dev-1", false);
    int window = 0;
    EXPECT_FALSE(peer.available());
    // Drag and drop answers 0 when refused, while the render calls below answer -1, so callers
    // can't test both the same way.
    EXPECT_EQ(peer.startDragDropTransfer({L"/tmp/a.txt"}, true, 0, 1.0, 2.0), 0);
    EXPECT_EQ(peer.dragDropState(), 0);
    EXPECT_EQ(peer.stopVideoRender(1), -1);
    EXPECT_FALSE(peer.releaseVideoWindow(&window)) << "no engine to give the window up to";
    EXPECT_FALSE(peer.setRelayMode(true));
    EXPECT_EQ(peer.startAudioRender(2), -1);
    EXPECT_EQ(peer.stopAudioRender(2), -1);
    peer.addConnectFlags(kFlag);
    EXPECT_FALSE(peer.hasConnectFlags(kFlag));
    // These three return nothing, so the test asks only that they come back without a connection
    // to act on.
    peer.activateControlSession();
    peer.reconnectWithNewId("dev-2");
    peer.exitSignalRoom();
}

// A live connection whose engine session has not started: requests that need
// the session are refused, those kept by the connection itself go through.
TEST(ConnectionModelPeerTest, ALiveConnectionWithoutAnEngineSession) {
    const orvo_test::PrivateHome home;
    client_core::testing::TestGuiThread gui;
    // The core is created on the GUI thread because the models it holds are used there.
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        auto connection = core->modelContext()->ensureControlConnectionModel("dev-1", 8, "Office PC").lock();
        // The comma expression records the failure and still yields an int, which the lambda must
        // return; an ASSERT macro would return void and not compile here.
        if (!connection) return ADD_FAILURE() << "no connection model", 0;
        ConnectionModelPeer peer("dev-1", false);
        // Same device id, but the flag sends the lookup to the remote-assist registry, so this
        // peer stands for a core without a matching connection.
        ConnectionModelPeer other("dev-1", true);
        EXPECT_TRUE(peer.available());
        EXPECT_FALSE(other.available()) << "the remote-assist registry holds no such connection";

        peer.addConnectFlags(kFlag);
        EXPECT_TRUE(peer.hasConnectFlags(kFlag));
        // Reading the flag from the model itself shows that the connection holds it, not the peer
        // object.
        EXPECT_TRUE(connection->hasConnectFlags(kFlag));
        EXPECT_EQ(peer.dragDropState(), 0) << "no engine session yet";
        EXPECT_EQ(peer.startDragDropTransfer({}, false, 0, 0.0, 0.0), 0) << "this client core has no clipboard";
        EXPECT_EQ(peer.stopVideoRender(1), -1);
        EXPECT_FALSE(peer.setRelayMode(true));
        EXPECT_EQ(peer.startAudioRender(2), -1);
        EXPECT_EQ(peer.stopAudioRender(2), -1);
        if (!connection->clipboardHelper()) return ADD_FAILURE() << "no clipboard helper", 0;
        peer.syncClipboardState(true);
        EXPECT_TRUE(connection->clipboardHelper()->isClipboardSyncBlocked());
        peer.syncClipboardState(false);
        EXPECT_FALSE(connection->clipboardHelper()->isClipboardSyncBlocked());

        int window = 0;
        // Compare the test above: without a core the same call answers false.
        EXPECT_TRUE(other.releaseVideoWindow(&window)) << "no connection: the engine still lets the window go";
        EXPECT_EQ(other.startDragDropTransfer({}, false, 0, 0.0, 0.0), 0);
        return 0;
    });
    // Destroys the core on the thread that created it; left to the end of the test body, the
    // unique_ptr would do so on the test's own thread.
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::video
