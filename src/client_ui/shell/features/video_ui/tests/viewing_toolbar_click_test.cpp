// The view-only toolbar's pen and hand buttons clicked with the real
// pointer (xdotool on their place on the screen) over a session window's
// render surface: the pen goes on at the peer, the hand takes it off.
#include "client_core/video/presenter/viewing_annotation_session.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"

namespace client_ui::video_ui {
namespace {

using client_core::video::DrawToggleResult;
using content_test::clickWithPointer;

class ViewingToolbarClickTest : public content_test::ContentSessionTest {
protected:
    // The peer's answer to the last pen request: accepted.
    void answerPenRequest() {
        for (auto it = peer_->messages.rbegin(); it != peer_->messages.rend(); ++it) {
            if (!it->rpc_request().draw_req().has_toggle_request()) continue;
            presenter_->onDrawToggleResult(
                DrawToggleResult{static_cast<int64_t>(it->rpc_request().request_header().request_id()), 0});
            return;
        }
        ADD_FAILURE() << "no pen request went to the peer";
    }
    size_t penRequests() const {
        size_t count = 0;
        for (const auto& m : peer_->messages) count += m.rpc_request().draw_req().has_toggle_request();
        return count;
    }
};

TEST_F(ViewingToolbarClickTest, PenAndHandButtonsTakeARealClick) {
    // A Linux peer recent enough to show the pen.
    peer_->peerPlatform = 8;
    model_->setControlledVersion("4.41.0.0");
    ViewingModeToolbar* toolbar = showViewingToolbar();
    ASSERT_NE(toolbar, nullptr);
    auto* pen = toolbar->findChild<QWidget*>("ViewingModeToolbarPen");
    auto* hand = toolbar->findChild<QWidget*>("ViewingModeToolbarHand");
    ASSERT_TRUE(pen && hand);
    ASSERT_TRUE(pen->isVisible()) << "the peer takes annotations";

    clickWithPointer(pen);
    ASSERT_TRUE(kit_test::waitUntil([&] { return penRequests() == 1; })) << "the pen click reached the presenter";
    answerPenRequest();
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->isViewingPenActive(); }));
    content_test::shootScreen("viewing_toolbar_pen_on", {toolbar});

    clickWithPointer(hand);
    ASSERT_TRUE(kit_test::waitUntil([&] { return penRequests() == 2; })) << "the hand click reached the presenter";
    answerPenRequest();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !presenter_->isViewingPenActive(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
