// The title bar as one record: what the window context decides, and that a
// switch set once survives every later re-apply (a screen list, a clone,
// the window maximised).
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/panels/microphone_animation_button.h"
#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/child_window_title_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/title_bar_state.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

// Exercises the title bar record at three levels. Plain checks run fillTitleBarState on hand-built
// contexts and compare records field by field; widget checks hand a record to applyTitleBarState
// and read the controls of a lone VideoContentTitle; window checks drive real VideoMainWindow
// objects through TwoScreenSession and read both titleBarState() and the widgets. The tests that
// build widgets first assert kit_test::display(). Several of them apply a series of records to one
// title, so a later step also shows that what an earlier step set was undone.
TEST(TitleBarState, TheWindowContextDecidesTheTitleArea) {
    // addTabVisibleBefore is an input, put into the record ahead of the fill. The fields after it
    // are the values expected from the fill.
    struct Case {
        const char* name;
        TitleBarContext context;
        bool addTabVisibleBefore;
        uint32_t layout, kind, closeMode;
        bool tabsVisible, addTabVisible;
    };
    // The flags are positional: child, virtualScreen, superScreen, tabs, addBlocked. The two names
    // stay fixed, so the rows differ only in what should drive the result.
    const auto context = [](bool child, bool virtualScreen, bool superScreen, bool tabs, bool addBlocked) {
        TitleBarContext c;
        c.child = child;
        c.deviceName = "Office";
        c.screenName = "2";
        c.virtualScreen = virtualScreen;
        c.superScreen = superScreen;
        c.tabsInitialised = tabs;
        c.virtualDisplayAddBlocked = addBlocked;
        return c;
    };
    // Children get layout 2 and close mode 1, primaries 1 and 0. The super screen row also sets
    // virtualScreen yet expects kind 3, so super wins over virtual. Tabs need an initialised
    // primary: the clone rows pass tabs as true and still expect them hidden. The add button shows
    // only if it was visible before and adding is not blocked, which is why the third row ends in
    // false although nothing blocks it.
    const Case cases[] = {
        {"primary before its first screen list", context(false, false, false, false, true), true, 1, 1, 0, false,
         false},
        {"primary with tabs, virtual displays offered", context(false, false, false, true, false), true, 1, 1, 0, true,
         true},
        {"an add button hidden stays hidden", context(false, false, false, true, false), false, 1, 1, 0, true, false},
        {"clone of a screen of the peer's own", context(true, false, false, true, false), true, 2, 1, 1, false, true},
        {"clone of a virtual screen", context(true, true, false, true, false), true, 2, 2, 1, false, true},
        {"clone of the super screen", context(true, true, true, true, true), true, 2, 3, 1, false, false},
    };
    for (const Case& c : cases) {
        TitleBarState state;
        state.addTabVisible = c.addTabVisibleBefore;
        // A default record has the tabs enabled, so only false lets the last check in the loop
        // notice a fill that resets this field.
        state.tabsEnabled = false;  // not the context's: kept
        fillTitleBarState(state, c.context);
        EXPECT_EQ(state.titleLayout, c.layout) << c.name;
        EXPECT_EQ(state.screenTitleKind, c.kind) << c.name;
        EXPECT_EQ(state.closeButtonMode, c.closeMode) << c.name;
        EXPECT_EQ(state.tabsVisible, c.tabsVisible) << c.name;
        EXPECT_EQ(state.addTabVisible, c.addTabVisible) << c.name;
        EXPECT_EQ(state.isChild, c.context.child) << c.name;
        EXPECT_EQ(state.deviceTitle, "Office") << c.name;
        EXPECT_EQ(state.screenTitle, "2") << c.name;
        EXPECT_FALSE(state.tabsEnabled) << c.name;
    }
}

// Builds the name from the id, so screen(2) is "DP-2", the title the clone test expects.
shared::streaming::ScreenSource screen(int32_t id) {
    shared::streaming::ScreenSource source;
    source.id = id;
    source.identity.displayName = L"DP-" + std::to_wstring(id);
    source.current.width = 1920;
    source.current.height = 1080;
    return source;
}

// Matches part of the current image's path, so callers pass a folder and base name and need not
// know the rest of the path.
bool showsIcon(VideoContentTitle* title, const char* icon) {
    return title->titleTool()->closeButton()->currentImage().contains(QLatin1String(icon));
}

// A session over a recording peer with two screens in its primary window.
struct TwoScreenSession {
    TwoScreenSession() {
        primary->becomePrimary();
        primary->attachPresenter(presenter);
        std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(2)};
        primary->applyScreenSources({}, remaining);
        primary->show();
        // The new window copies the source's device id, session text and kind. If clone() refuses,
        // nobody else has received the window, so it is deleted here and the caller gets null. The
        // cast gives both returns the same type, which the lambda's deduced return type requires.
        primary->setCloneWindowFactory([](VideoMainWindow* source, const VideoWindowCloneOptions& options) {
            auto* window = new VideoMainWindow(source->deviceId(), source->sessionText(), source->sessionKind());
            if (source->clone(window, options)) return window;
            delete window;
            return static_cast<VideoMainWindow*>(nullptr);
        });
    }
    // Windows go first: this body runs before the members are destroyed, so presenter and model
    // are still held while the windows are torn down. Clearing WA_DeleteOnClose leaves the
    // explicit delete as the one that frees the primary, even if it gets closed on the way.
    ~TwoScreenSession() {
        delete clone.data();
        primary->setAttribute(Qt::WA_DeleteOnClose, false);
        delete primary;
    }
    // Members initialise in declaration order, and the presenter takes the model, so the model has
    // to stay above it.
    std::shared_ptr<client_core::video::VideoModel> model = std::make_shared<client_core::video::VideoModel>(
        "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
    std::shared_ptr<VideoPresenter> presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    VideoMainWindow* primary = new VideoMainWindow("dev-1", "", 1);
    // Filled by the test that drags a tab out. QPointer turns null once the window is destroyed,
    // so the destructor's delete does nothing if there was no clone or it has already gone.
    QPointer<VideoMainWindow> clone;
};

TEST(TitleBarState, ACloneShowsTheChildTitleAndTheReturnButton) {
    ASSERT_TRUE(kit_test::display());
    TwoScreenSession session;
    auto* primaryTitle = session.primary->findChild<VideoContentTitle*>();
    ASSERT_NE(primaryTitle, nullptr);
    EXPECT_TRUE(showsIcon(primaryTitle, "multi_screen/close"));
    // isHidden() reads the widget's own hidden flag. isVisible() would also be false whenever the
    // surrounding window is not on screen, so it could not tell the two cases apart.
    EXPECT_FALSE(primaryTitle->tabWidget()->isHidden());
    EXPECT_FALSE(primaryTitle->titleTool()->menuButton()->isHidden()) << "a window with tabs offers the menu";

    session.clone = session.primary->onTabDraggedOut(2, QPoint(300, 300));
    ASSERT_TRUE(session.clone);
    auto* title = session.clone->findChild<VideoContentTitle*>();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(session.clone->titleBarState().isChild);
    EXPECT_TRUE(showsIcon(title, "window/return_main_window"));
    EXPECT_TRUE(title->tabWidget()->isHidden()) << "a clone shows no tabs";
    EXPECT_FALSE(title->childTitle()->isHidden());
    EXPECT_TRUE(title->titleSection()->isHidden());
    EXPECT_EQ(session.clone->titleBarState().screenTitle, "DP-2");
    EXPECT_FALSE(title->titleTool()->menuButton()->isHidden());
    EXPECT_TRUE(title->titleTool()->microphoneButton()->isHidden()) << "every apply hides the microphone";
    // Optional picture for a person to look at, taken only when the variable is set. The exposure
    // result is dropped on purpose, so a slow window system does not fail the test here.
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        session.clone->show();
        (void)QTest::qWaitForWindowExposed(session.clone);
        QTest::qWait(100);
        title->grab().save(QString::fromLocal8Bit(shots) + "/clone_window_title.png");
    }

    // The clone made primary (its primary went) shows the primary's bar.
    session.clone->becomePrimary();
    // title was fetched before the change, so the same widget must switch its icon and tabs back;
    // a replaced title would not satisfy this.
    EXPECT_FALSE(session.clone->titleBarState().isChild);
    EXPECT_TRUE(showsIcon(title, "multi_screen/close"));
    EXPECT_FALSE(title->tabWidget()->isHidden());
}

TEST(TitleBarState, ASwitchSetOnceSurvivesEveryLaterApply) {
    ASSERT_TRUE(kit_test::display());
    TwoScreenSession session;
    auto* title = session.primary->findChild<VideoContentTitle*>();
    ASSERT_NE(title, nullptr);
    // The three switches are moved away from their starting values before anything is applied
    // again, so a re-apply that rebuilt the record from defaults would show up below.
    session.primary->setTabsEnabled(false);
    session.primary->setToolsEnabled(false);
    session.primary->setPrivacyAttention(true);

    // A new screen list, a device name and a maximised window each apply
    // the record again.
    std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(2), screen(3)};
    session.primary->applyScreenSources({}, remaining);
    session.primary->setDeviceName("Lab PC");
    session.primary->showMaximized();
    // Maximising may finish only after the window system answers, so the test polls; checking at
    // once could read the bar as it was before the change.
    ASSERT_TRUE(kit_test::waitUntil([&] { return session.primary->isTitleBarMaximized(); }));

    // Three tabs instead of two prove that the new list was really taken in, so the checks after
    // it do follow a re-apply.
    EXPECT_EQ(session.primary->tabCount(), 3);
    EXPECT_FALSE(title->tabWidget()->isEnabled()) << "the tabs stay off";
    EXPECT_FALSE(title->titleTool()->menuButton()->isEnabled()) << "the tool area stays off";
    EXPECT_EQ(session.primary->titleBarState().privacyAttention, 1u);
    EXPECT_EQ(session.primary->titleBarState().deviceTitle, "Lab PC");
    EXPECT_FALSE(title->titleTool()->normalState()) << "the maximise button shows the restore icon";

    // Turning both back on shows that the controls were held off by the switches and still follow
    // them.
    session.primary->setTabsEnabled(true);
    session.primary->setToolsEnabled(true);
    EXPECT_TRUE(title->tabWidget()->isEnabled());
    EXPECT_TRUE(title->titleTool()->menuButton()->isEnabled());
}

// Sibling switches each reach their own control, whichever way round.
TEST(TitleBarState, EachSwitchReachesItsOwnControl) {
    ASSERT_TRUE(kit_test::display());
    VideoContentTitle title(1, nullptr);
    // Within a pair the two values are always opposite. With first true, tabs are on and tools
    // off, the network icon shows and the privacy icon is hidden; the second pass inverts all
    // four. Crossed wiring fails, and so does a control that only ever moves one way.
    for (const bool first : {true, false}) {
        TitleBarState state;
        state.titleLayout = 1;
        state.tabsVisible = true;
        state.tabsEnabled = first;
        state.toolsEnabled = !first;
        state.networkIconVisible = first;
        state.privacyIconVisible = !first;
        applyTitleBarState(state, &title);
        SCOPED_TRACE(first);
        EXPECT_EQ(title.tabWidget()->isEnabled(), first);
        EXPECT_EQ(title.titleTool()->menuButton()->isEnabled(), !first);
        EXPECT_EQ(title.connectionStatus()->isHidden(), !first);
        EXPECT_EQ(title.privacyStatus()->isHidden(), first);
    }
    // Only attention 1 marks the privacy icon.
    for (const auto& [attention, marked] : {std::pair{0u, 0}, std::pair{1u, 1}, std::pair{2u, 0}}) {
        // The order matters: 2 comes right after 1 on the same title, so it must clear the mark
        // and not merely fail to set one.
        TitleBarState state;
        state.privacyAttention = attention;
        applyTitleBarState(state, &title);
        EXPECT_EQ(title.privacyStatus()->privacyState(), marked) << attention;
    }
    // Goes to layout 0 and back on one title, so the section has to be shown again explicitly, not
    // just left alone.
    TitleBarState none;
    none.titleLayout = 0;
    applyTitleBarState(none, &title);
    EXPECT_TRUE(title.titleSection()->isHidden()) << "layout 0 shows no title";
    TitleBarState normal;
    normal.titleLayout = 1;
    normal.deviceTitle = "Office";
    applyTitleBarState(normal, &title);
    EXPECT_FALSE(title.titleSection()->isHidden()) << "layout 1 shows it again";
    EXPECT_EQ(title.titleSection()->titleText(), "Office");
}

// A clone's title shows the icon of its screen's kind.
TEST(TitleBarState, AClonesTitleShowsItsScreensKind) {
    ASSERT_TRUE(kit_test::display());
    VideoContentTitle title(1, nullptr);
    for (const auto& [kind, icon] : {std::pair{1u, "multi_screen/real_screen"}, std::pair{2u, "multi_screen/virtual_screen"},
                                     std::pair{3u, "multi_screen/super_screen"}}) {
        TitleBarState state;
        state.titleLayout = 2;
        state.deviceTitle = "Office";
        state.screenTitle = "2";
        state.screenTitleKind = kind;
        applyTitleBarState(state, &title);
        const QStringList& paths = title.childTitle()->iconLabel()->paths();
        // Exactly one path means the icon of the previous kind was replaced, not added to.
        // Stopping here also protects first(), which must not be called on an empty list.
        ASSERT_EQ(paths.size(), 1) << kind;
        EXPECT_TRUE(paths.first().contains(QLatin1String(icon))) << kind << ": " << paths.first().toStdString();
    }
}

// Two records are equal only when every field is.
TEST(TitleBarState, RecordsDifferingInAnyOneFieldAreNotEqual) {
    // Every entry must move its field off the default, otherwise the two records stay equal and
    // the row fails. A field added to the record needs a row here, or leaving it out of the
    // comparison goes unnoticed.
    const std::vector<std::pair<const char*, std::function<void(TitleBarState&)>>> changes{
        {"isChild", [](TitleBarState& s) { s.isChild = true; }},
        {"deviceTitle", [](TitleBarState& s) { s.deviceTitle = "a"; }},
        {"screenTitle", [](TitleBarState& s) { s.screenTitle = "a"; }},
        {"screenTitleKind", [](TitleBarState& s) { s.screenTitleKind = 2; }},
        {"titleLayout", [](TitleBarState& s) { s.titleLayout = 2; }},
        {"tabsVisible", [](TitleBarState& s) { s.tabsVisible = true; }},
        {"addTabVisible", [](TitleBarState& s) { s.addTabVisible = false; }},
        {"tabsEnabled", [](TitleBarState& s) { s.tabsEnabled = false; }},
        {"menuEntryVisible", [](TitleBarState& s) { s.menuEntryVisible = true; }},
        {"toolsEnabled", [](TitleBarState& s) { s.toolsEnabled = false; }},
        {"closeButtonMode", [](TitleBarState& s) { s.closeButtonMode = 1; }},
        {"maximized", [](TitleBarState& s) { s.maximized = true; }},
        {"addTabBusy", [](TitleBarState& s) { s.addTabBusy = true; }},
        {"networkIconVisible", [](TitleBarState& s) { s.networkIconVisible = false; }},
        {"privacyIconVisible", [](TitleBarState& s) { s.privacyIconVisible = false; }},
        {"privacyAttention", [](TitleBarState& s) { s.privacyAttention = 1; }},
        {"toolFlag", [](TitleBarState& s) { s.toolFlag = false; }},
        {"viewingFlag", [](TitleBarState& s) { s.viewingFlag = false; }},
        {"toolValue", [](TitleBarState& s) { s.toolValue = 1; }},
        {"toolIndex", [](TitleBarState& s) { s.toolIndex = 1; }},
    };
    const TitleBarState base;
    // Guards the loop below, which an operator== that always answered false would pass.
    EXPECT_TRUE(base == TitleBarState{});
    for (const auto& [name, change] : changes) {
        TitleBarState other;
        change(other);
        EXPECT_FALSE(base == other) << name;
    }
}

TEST(TitleBarState, TheToolIndexPicksTheMicrophonePage) {
    ASSERT_TRUE(kit_test::display());
    VideoContentTitle title(1, nullptr);
    MicrophoneAnimationButton* microphone = title.titleTool()->microphoneButton();
    TitleBarState state;
    struct Case {
        uint8_t toolIndex;
        int page;
    };
    // An index with no page leaves the page shown before.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{2, 2}, Case{7, 2}}) {
        // One record and one title serve all steps, so the page carries over: 1, 2, 0, 2, and then
        // index 7 leaves page 2. Having 2 before 7 matters, since after page 0 a fallback to the
        // first page would look the same.
        state.toolIndex = c.toolIndex;
        applyTitleBarState(state, &title);
        // The cast makes a failure print the index as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(microphone->currentIndex(), c.page) << int(c.toolIndex);
        EXPECT_TRUE(microphone->isHidden()) << "the page changes, the button stays hidden";
    }

    // Where a microphone is offered, the tool row feeds the button and
    // passes its click on with the muted state of that moment.
    TitleToolWidget* tool = title.titleTool();
    // Listens on the title rather than the button, so the click counts only if it is passed all
    // the way up.
    QSignalSpy clicks(&title, &VideoContentTitle::btnMicrophoneClicked);
    // The applies above left the button hidden, so it is shown by hand to stand for a bar that
    // offers a microphone.
    microphone->show();
    tool->setMicrophoneEnabled(true);
    tool->setMicrophoneActive(true);
    EXPECT_EQ(microphone->currentIndex(), MicrophoneAnimationButton::kUnmutePage);
    tool->setMicrophoneLevel(0.5f);
    // The level goes in as a fraction and is held as a percentage: 0.5 becomes 50.
    EXPECT_EQ(microphone->levelPage()->targetLevel(), 50);
    QTest::mouseClick(microphone, Qt::LeftButton, {}, microphone->rect().center());
    ASSERT_EQ(clicks.count(), 1);
    // at(0).at(0) is the first argument of the first emission, the muted state. The microphone was
    // made active above, so false is expected.
    EXPECT_FALSE(clicks.at(0).at(0).toBool()) << "live at the click";
}

}  // namespace
}  // namespace client_ui::video_ui
