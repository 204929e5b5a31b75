// What a capture thread learns from the engine about a room's link: the
// queue is open to media only during a session, and a frame the full link
// refused is reported as not sent.
#include "engine_core.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "relay_link.h"

namespace zodizazuvov {
namespace {

// An engine without a loop thread or relay: its rooms are set up by hand.
class HandMadeRooms : public EngineCore {
public:
    HandMadeRooms() : EngineCore(Side::kControlled) { initialized_ = true; }
    ~HandMadeRooms() override { initialized_ = false; }  // no loop to stop

    Room& add(std::uint32_t handle, std::shared_ptr<RelayLink> link, bool linkUp, bool sessionUp) {
        auto room = std::make_shared<Room>();
        room->handle = handle;
        room->link = std::move(link);
        room->linkUp = linkUp;
        room->joined = linkUp;
        room->sessionUp = sessionUp;
        rooms_[handle] = room;
        return *room;
    }
    void setInitialized(bool value) { initialized_ = value; }

    using EngineCore::mediaQueue;
    using EngineCore::sendMedia;

private:
    void onJoinStart(Room&, Fire&) override {}
    void onConnectGaveUp(Room&, Fire&) override {}
    void onRelayLost(Room&, Fire&) override {}
    void onRelayFrame(Room&, const wire::FrameView&, Fire&) override {}
    void onHookEvent(Room&, HookEvent, int, Fire&) override {}
    void onHookMessage(Room&, const HookMessage&, Fire&) override {}
};

// A link whose far end nobody reads.
struct UnreadLink {
    UnreadLink() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return;
        peer = fds[1];
        link = std::make_shared<RelayLink>(fds[0], [] {});
    }
    ~UnreadLink() {
        if (link) link->close();
        if (peer >= 0) ::close(peer);
    }
    // Queues frames that wait for no room until the link is at its mark.
    void fill() {
        const std::string chunk(256 * 1024, 'a');
        while (link->queuedBytes() < RelayLink::kHighWaterBytes) link->send(wire::FrameType::kPeer, chunk, {}, false);
    }
    std::shared_ptr<RelayLink> link;
    int peer = -1;
};

TEST(EngineMediaPath, TheQueueIsOpenToMediaOnlyDuringASession) {
    struct Case {
        const char* name;
        bool linkUp;
        bool sessionUp;
        bool open;
    };
    for (const Case& c : {Case{"session up", true, true, true}, Case{"relay link up, no session", true, false, false},
                          Case{"no relay link", false, false, false},
                          Case{"relay link lost, session not yet ended", false, true, false}}) {
        SCOPED_TRACE(c.name);
        UnreadLink unread;
        ASSERT_TRUE(unread.link);
        HandMadeRooms engine;
        Room& room = engine.add(7, unread.link, c.linkUp, c.sessionUp);
        EXPECT_EQ(engine.mediaQueue(7), c.open ? 0 : -1);
        EXPECT_EQ(engine.sendMedia(7, "frame"), c.open);
        EXPECT_EQ(room.bytesSent, c.open ? 5u : 0u);
        EXPECT_EQ(engine.mediaQueue(8), -1) << "an unknown room";
        engine.setInitialized(false);
        EXPECT_EQ(engine.mediaQueue(7), -1) << "a finalised engine";
        EXPECT_FALSE(engine.sendMedia(7, "frame")) << "a finalised engine";
    }
}

TEST(EngineMediaPath, AFrameTheFullLinkRefusedIsNotReportedSent) {
    UnreadLink unread;
    ASSERT_TRUE(unread.link);
    HandMadeRooms engine;
    Room& room = engine.add(7, unread.link, true, true);
    unread.fill();
    EXPECT_EQ(engine.mediaQueue(7), static_cast<long>(unread.link->queuedBytes()));
    EXPECT_FALSE(engine.sendMedia(7, "frame"));
    EXPECT_EQ(room.bytesSent, 0u) << "nothing counted as sent";
}

}  // namespace
}  // namespace zodizazuvov
