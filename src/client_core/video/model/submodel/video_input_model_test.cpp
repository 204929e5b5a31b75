#include "client_core/video/model/submodel/video_input_model.h"

#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "client_core/video/input_diag/input_diag.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model_fixture.h"
#include "input_translation/input_translator.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_display.h"

namespace client_core::video {
namespace {

using testing::RecordingSessionPeer;

constexpr int32_t kMacPlatform = 4;

struct InputFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::unique_ptr<VideoInputModel> model;

    explicit InputFixture(int32_t platform = 1) {
        peer->peerPlatform = platform;
        model = std::make_unique<VideoInputModel>("dev-1", peer);
    }
    // A 1000x600 view with the video drawn over all of it.
    void layOut(int32_t screen, bool perScreen = true) {
        model->setScreenSize(screen, 1000, 600, perScreen);
        model->setRenderRect(screen, 0, 0, 1000, 600, perScreen);
    }
    std::string last() const { return peer->controlData.empty() ? "" : peer->controlData.back(); }
};

// The kseq the next key record will carry.
uint64_t peekKeySequence(InputFixture& f) {
    f.model->sendKeyboardEvent(false, 65, false, 0, true, 0);
    const std::string text = f.last();
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("\"kseq\":([0-9]+)"))) << text;
    return std::stoull(match[1]) + 1;
}

TEST(VideoInputModelTest, KeyRecordsForAWindowsPeerAreCompactAndOrdered) {
    InputFixture f;
    const uint64_t next = peekKeySequence(f);
    f.model->sendKeyboardEvent(false, 65, false, 0, true, 0);
    EXPECT_EQ(f.last(), R"({"action":"kbd_press","key":65,"kseq":)" + std::to_string(next) + "}");
    f.model->sendKeyboardEvent(true, 65, true, 0, true, 0);
    EXPECT_EQ(f.last(), R"({"action":"kbd_release","interrept":"i","key":65,"kseq":)" + std::to_string(next + 1) + "}");

    // A closed gate sends nothing and uses no sequence number.
    const size_t sent = f.peer->controlData.size();
    f.model->setShortcutGate(false);
    f.model->sendKeyboardEvent(false, 66, false, 0, true, 0);
    EXPECT_EQ(f.peer->controlData.size(), sent);
    f.model->setShortcutGate(true);
    f.model->sendKeyboardEvent(false, 66, false, 0, true, 0);
    EXPECT_EQ(f.last(), R"({"action":"kbd_press","key":66,"kseq":)" + std::to_string(next + 2) + "}");

    // Without an engine session nothing goes out.
    f.peer->handle = 0;
    f.model->sendKeyboardEvent(false, 67, false, 0, true, 0);
    f.model->sendMouseEvent(6, 0, 1, 1, 0, 0, true);
    EXPECT_EQ(f.peer->controlData.size(), sent + 1);
}

TEST(VideoInputModelTest, LockKeysCarryTheirStateOrAreSkipped) {
    struct Case {
        int32_t key;
        uint32_t lockState;
        const char* member;  // nullptr: nothing sent
    };
    const Case cases[] = {
        {20, 0x101, R"("status_key_value":128)"},
        {20, 0x100, R"("status_key_value":0)"},
        {144, 0x101, R"("lockkeysstatus":128)"},
        {145, 0x100, R"("status_key_value":0)"},
        {145, 0x1FF, R"("status_key_value":128)"},  // known, on, and the other bits set
        {144, 0x102, R"("lockkeysstatus":0)"},      // only bit 0 says on
        {144, 0x10100, R"("lockkeysstatus":0)"},
        {20, 0x001, nullptr},
        {20, 0x0FF, nullptr},  // the highest unknown state word
        {145, 0x0FF, nullptr},
        {144, 0x10000, nullptr},  // only the low 16 bits count
        {144, 0x100FF, nullptr},
    };
    for (const Case& c : cases) {
        InputFixture f;
        f.model->sendKeyboardEvent(false, c.key, false, 0, true, c.lockState);
        if (!c.member) {
            EXPECT_TRUE(f.peer->controlData.empty()) << c.key << " " << c.lockState;
            continue;
        }
        ASSERT_EQ(f.peer->controlData.size(), 1u);
        const std::string tail = "," + std::string(c.member) + "}";
        EXPECT_TRUE(f.last().ends_with(tail)) << f.last();
    }
}

TEST(VideoInputModelTest, KeysToAMacPeerAreTranslated) {
    InputFixture f(kMacPlatform);
    f.model->sendKeyboardEvent(false, 65, false, 3, true, 0);
    EXPECT_TRUE(f.peer->controlData.empty()) << "no device pair for the screen yet";
    f.layOut(3);
    f.model->sendKeyboardEvent(false, 65, false, 3, true, 0);
    ASSERT_EQ(f.peer->controlData.size(), 1u);
    EXPECT_EQ(f.last(), R"({"action":"kbd_press","key":0})") << "A is Mac key code 0";
}

TEST(VideoInputModelTest, MouseRecordsGoThroughTheTranslationWithTheScreen) {
    InputFixture f;
    f.model->sendMouseEvent(1, 0, 500, 300, 2, 0, true);
    f.model->sendMouseEvent(6, 0, 5, -3, 2, 1, true);
    ASSERT_EQ(f.peer->controlData.size(), 1u) << "only the relative move needs no device pair";
    EXPECT_EQ(f.last(), R"({"action":"mouse_move_relative","delta_x":5,"delta_y":-3,"mousetype":1})");

    f.layOut(2);
    f.model->sendMouseEvent(1, 0, 500, 300, 2, 0, true);
    EXPECT_EQ(f.last(), R"({"abs_x":0.5,"abs_y":0.5,"action":"mouse_move_absolute","screen_id":2})");
    f.model->sendMouseEvent(5, 0, 0, -120, 2, 1, true);
    EXPECT_NE(f.last().find(R"("screen_id":2)"), std::string::npos) << f.last();
    f.model->sendMouseWheel(2, 7, -120, true);
    EXPECT_EQ(f.last(), R"({"action":"mouse_scroll","delta_x":7,"delta_y":-120})") << "no screen and no pointer type";

    const size_t sent = f.peer->controlData.size();
    f.peer->pbConnected = false;
    f.model->sendMouseEvent(1, 0, 500, 300, 2, 0, true);
    f.model->sendMouseWheel(2, 0, -120, true);
    EXPECT_EQ(f.peer->controlData.size(), sent);
}

TEST(VideoInputModelTest, BuildsOneRecordPerMouseKind) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, R"({"abs_x":10,"abs_y":20,"action":"mouse_move_absolute","mousetype":3})"},
        {2, R"({"action":"mouse_press","button":16,"mousetype":3})"},
        {3, R"({"action":"mouse_release","button":16,"mousetype":3})"},
        {4, R"({"action":"mouse_click","button":16,"mousetype":3})"},
        {5, R"({"action":"mouse_scroll","delta_x":10,"delta_y":20,"mousetype":3})"},
        {6, R"({"action":"mouse_move_relative","delta_x":10,"delta_y":20,"mousetype":3})"},
        {7, "{}"},
        {0, "{}"},
    };
    for (const auto& [kind, expected] : cases) {
        EXPECT_EQ(VideoInputModel::buildMouseRecord(kind, 16, 10, 20, 3), expected) << kind;
    }
}

TEST(VideoInputModelTest, DevicePairsFollowTheScreenKeyAndGeometry) {
    InputFixture f;
    f.model->setScreenSize(2, 800, 500, false);
    const auto shared1 = f.model->findInputDevices(1, false);
    const auto shared2 = f.model->findInputDevices(2, false);
    ASSERT_TRUE(shared1 && shared2);
    EXPECT_EQ(shared1->sourceId, shared2->sourceId) << "without per-screen input all screens share key 0";
    EXPECT_FALSE(f.model->findInputDevices(1, true));

    f.model->setRenderRect(2, 0, 0, 0, 400, false);
    EXPECT_EQ(getInputDeviceSize(shared1->targetId).size.width, kUnsetCoordinate) << "an empty rect changes nothing";
    f.model->setRenderRect(2, 10, 20, 700, 400, false);
    EXPECT_EQ(getInputDeviceSize(shared1->targetId), (InputDeviceSizes{{800, 500}, {700, 400}}));

    const auto point = f.model->mapAnnotationPoint(2, 360, 220, false, "pen");
    ASSERT_TRUE(point);
    EXPECT_FLOAT_EQ(point->first, 0.5f);
    EXPECT_FLOAT_EQ(point->second, 0.5f);
    EXPECT_FALSE(f.model->mapAnnotationPoint(2, 5000, 220, false, "pen")) << "outside the drawn video";
    EXPECT_FALSE(f.model->mapAnnotationPoint(2, 360, 220, true, "pen")) << "no pair under key 2";

    EXPECT_EQ(f.model->startDragDropTransfer({L"/tmp/a.txt"}, 2, 360, 220, false), 1);
    ASSERT_EQ(f.peer->drops.size(), 1u);
    EXPECT_TRUE(f.peer->drops[0].valid);
    EXPECT_DOUBLE_EQ(f.peer->drops[0].x, 0.5);
    f.peer->present = false;
    EXPECT_EQ(f.model->startDragDropTransfer({L"/tmp/a.txt"}, 2, 360, 220, false), 0);
}

// The lock state comes from the X server: toggle Caps Lock there and the
// model reports it.
TEST(VideoInputModelTest, CapsLockOnTheXServerIsSyncedToThePeer) {
    orvo_test::XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();
    const uint32_t before = readLocalLockKeyState(kCapsLockKey);
    ASSERT_EQ(before & kLockStateKnown, kLockStateKnown);
    EXPECT_EQ(before & kLockStateOn, 0u);
    EXPECT_EQ(readLocalLockKeyState(65), 0u);

    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = x.name();
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "key", "Caps_Lock"}, options).exitCode, 0);
    EXPECT_EQ(readLocalLockKeyState(kCapsLockKey), kLockStateKnown | kLockStateOn);

    InputFixture f;
    f.model->syncKeysStatus();
    // Xvfb's keymap binds no modifier to Scroll Lock: its state is unknown
    // and it is not synced.
    EXPECT_EQ(readLocalLockKeyState(kScrollLockKey), 0u);
    ASSERT_EQ(f.peer->messages.size(), 2u) << "Caps and Num Lock";
    const auto& caps = f.peer->messages[0].simple_action();
    EXPECT_EQ(caps.action(), qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE);
    EXPECT_EQ(caps.key_toggle().key_type(), qz_pb::ActionKeyToggle::CAPS_LOCK);
    EXPECT_EQ(caps.key_toggle().toggle(), qz_pb::ActionKeyToggle::ON);
    EXPECT_EQ(f.peer->messages[1].simple_action().key_toggle().toggle(), qz_pb::ActionKeyToggle::OFF);
    EXPECT_EQ(f.peer->messages[0].seq(), 0u);

    f.model->syncKeyStatus(65);  // not a lock key
    EXPECT_EQ(f.peer->messages.size(), 2u);

    testing::ModelFixture session;
    session.model->syncKeyState(kCapsLockKey);
    ASSERT_EQ(session.peer->messages.size(), 1u) << "the session passes a lock key on";
    EXPECT_EQ(session.peer->messages[0].simple_action().key_toggle().key_type(), qz_pb::ActionKeyToggle::CAPS_LOCK);
    const auto toggles = [&session] {
        size_t count = 0;
        for (const auto& m : session.peer->messages) count += m.simple_action().has_key_toggle();
        return count;
    };
    session.model->onPbConnected();
    EXPECT_EQ(toggles(), 3u) << "the lock keys are synced when the channel comes up";
    session.model->onPbConnected();
    EXPECT_EQ(toggles(), 3u) << "once per session";
    session.model->onConnectionHandleChanged(8);
    session.model->onPbConnected();
    EXPECT_EQ(toggles(), 5u) << "and again in a new one";
}

}  // namespace
}  // namespace client_core::video
