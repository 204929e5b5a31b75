// The session window's own controls, one table per bar, each row a real
// click and what it must bring about in the window and the session, and
// nothing more: the title bar (minimise, maximise, the session menu, a
// screen's tab, close with its question) and a mini window's chrome (switch
// screen, pin, minimise, close with its question, leave mini mode).
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/sub_windows/smart_mouse_message_box.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_window_chrome.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_push_button.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <ostream>

namespace client_ui::video_ui {
namespace {

// What a control of the window's bars can change, read back from the
// window and the peer.
struct WindowSnapshot {
    // Defaults describe a live window in its normal state. snapshot() leaves the other fields at
    // these values when the window is gone, so they are also part of what a closed window compares
    // equal to.
    bool alive = true;
    bool minimized = false;
    bool maximized = false;
    bool menuOpen = false;
    bool questionShown = false;
    bool mini = false;
    bool pinned = false;
    int screen = 0;
    // Every field takes part, so a row fails on a side effect it did not announce as well as on a
    // missing change. A field added to the struct has to be compared here, or its changes go
    // unnoticed.
    bool operator==(const WindowSnapshot& o) const {
        return alive == o.alive && minimized == o.minimized && maximized == o.maximized && menuOpen == o.menuOpen &&
               questionShown == o.questionShown && mini == o.mini && pinned == o.pinned && screen == o.screen;
    }
};

std::ostream& operator<<(std::ostream& out, const WindowSnapshot& s) {
    return out << "{alive " << s.alive << ", minimised " << s.minimized << ", maximised " << s.maximized
               << ", menu " << s.menuOpen << ", question " << s.questionShown << ", mini " << s.mini << ", pinned "
               << s.pinned << ", screen " << s.screen << "}";
}

// An open menu is a top-level widget of its own, so it is looked for in the whole application and
// not among the window's children. Menus that exist but are hidden are passed over.
QMenu* openPopupMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
    }
    return nullptr;
}

// The assertions return from this function only. A failed click is recorded, but the caller
// carries on with its next step.
void clickCentre(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // A test click is delivered straight to the widget, so without this check a control the user
    // cannot see could still be pressed.
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

class SessionWindowActionsTest : public content_test::ContentSessionTest {
protected:
    // Set in the constructor, which runs before SetUp(), so the base class finds the count when it
    // builds the session. The rows move from screen 1 to screen 2 and need both.
    SessionWindowActionsTest() { setup_.screens = 2; }
    void SetUp() override {
        ContentSessionTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that call, so its outcome is
        // checked before window_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        guard_ = window_;
        // A menu that ran its own event loop would keep the click from returning until it closed,
        // and the row could never look at the open menu. TearDown() sets it back for later tests
        // in the same process.
        setVideoMenuModalForTesting(false);
    }
    void TearDown() override {
        setVideoMenuModalForTesting(true);
        // A row that failed, or whose undo did not work, can leave its menu on screen, where the
        // next test's openPopupMenu() would find it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(widget) && widget->isVisible()) widget->close();
        }
        if (!guard_) window_ = nullptr;  // closed by a row: the window deleted itself
        ContentSessionTest::TearDown();
    }

    // The question asked in the window's message frame or, in mini mode,
    // in its own box.
    QWidget* question() const {
        if (!guard_) return nullptr;
        // The mini box is tried first, and a hidden one does not end the search: the message frame
        // is still looked at.
        if (MiniMessageBox* box = window_->miniConfirmBox(); box && box->isVisible()) return box;
        VideoMessageFrame* frame = window_->messageWindow();
        auto* box = frame ? frame->findChild<VideoMessageBox*>() : nullptr;
        // A box that exists but is hidden counts as no question, so a dismissed question reads the
        // same as one never asked.
        return box && box->isVisible() ? box : nullptr;
    }
    WindowSnapshot snapshot() const {
        WindowSnapshot s;
        s.alive = !guard_.isNull();
        // Nothing may be read through window_ once it is destroyed, so a closed window always
        // gives alive false with all other fields at their defaults, screen 0 included.
        if (!s.alive) return s;
        s.minimized = window_->isMinimized();
        s.maximized = window_->isMaximized();
        s.menuOpen = openPopupMenu() != nullptr;
        s.questionShown = question() != nullptr;
        s.mini = window_->isMiniMode();
        s.pinned = window_->isPinnedOnTop();
        s.screen = window_->currentScreenId();
        return s;
    }
    // The question's answer, by its button's name.
    std::function<void()> answer(const char* button) {
        // The lambda keeps the bare name pointer and runs later, so callers must pass a string
        // that outlives it, such as a literal.
        return [this, button] {
            QWidget* box = nullptr;
            // The question may appear some time after the click that asks for it, so it is polled
            // for and the box found is kept for the steps below.
            ASSERT_TRUE(kit_test::waitUntil([&] { return (box = question()) != nullptr; })) << "no question";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box->window()));
            clickCentre(box->findChild<QPushButton*>(button));
        };
    }

    struct Row {
        const char* control;
        std::function<void()> act;
        std::function<void(WindowSnapshot&)> changes;  // what the control must change, all of it
        std::function<void()> undo;                    // puts the window back for the next row
    };
    void runRows(std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.control);
            // Taken from the live window just before the action, so rows build on each other:
            // "maximise" leaves maximized true, and "maximise again" starts from that and only has
            // to turn it false. The order of the rows therefore matters.
            WindowSnapshot expected = snapshot();
            row.changes(expected);
            row.act();
            // The whole snapshot must match at one moment, within the wait. This is an EXPECT so
            // that after a failure the undo and the remaining rows still run.
            EXPECT_TRUE(kit_test::waitUntil([&] { return snapshot() == expected; }))
                << snapshot() << " wanted " << expected;
            // An empty undo, written {} in the tables, means the next row starts from the state
            // this one leaves.
            if (row.undo) row.undo();
        }
    }
    void restoreFromMinimized() {
        window_->showNormal();
        window_->activateWindow();
        // Without this wait the next row could take its starting snapshot while the window still
        // counts as minimised, and then expect that state to last.
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMinimized() && window_->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }

    // Becomes null by itself when the window is destroyed. question(), snapshot() and TearDown()
    // ask it before they trust window_.
    QPointer<VideoMainWindow> guard_;
};

TEST_F(SessionWindowActionsTest, EachTitleBarControlDoesItsOwnThingOnly) {
    VideoContentTitle* title = window_->findChild<VideoContentTitle*>();
    ASSERT_NE(title, nullptr);
    TitleToolWidget* tools = title->titleTool();
    // Takes a way to find the widget and not the widget, because the table is built in full before
    // its first row runs. The lookup happens at the moment of the click.
    const auto click = [](std::function<QWidget*()> find) { return [find] { clickCentre(find()); }; };
    runRows({
        {"minimise", click([&] { return tools->findChild<QWidget*>("minBtn"); }),
         [](WindowSnapshot& s) { s.minimized = true; }, [&] { restoreFromMinimized(); }},
        {"maximise", click([&] { return tools->maxButton(); }), [](WindowSnapshot& s) { s.maximized = true; }, {}},
        {"maximise again", click([&] { return tools->maxButton(); }), [](WindowSnapshot& s) { s.maximized = false; },
         {}},
        {"session menu", click([&] { return tools->menuButton(); }), [](WindowSnapshot& s) { s.menuOpen = true; },
         [] {
             if (QMenu* menu = openPopupMenu()) menu->close();
             // The next row's expected state is copied from the live window, so a menu still
             // closing would be carried into it as open.
             ASSERT_TRUE(kit_test::waitUntil([] { return openPopupMenu() == nullptr; }));
         }},
        {"the second screen's tab", click([&] { return window_->tabWidget()->itemAt(1); }),
         [](WindowSnapshot& s) { s.screen = 2; }, {}},
        {"close, the question answered Cancel",
         [&] {
             // The question opens and goes away within the action, so the row expects no net
             // change: the window must be alive, with no question left and the screen and size
             // state as before.
             clickCentre(tools->closeButton());
             answer("cancelBtn")();
         },
         [](WindowSnapshot&) {}, {}},
        {"close, the question answered OK",
         [&] {
             // This row has to stay last, since the title bar goes with the window. The expected
             // snapshot is replaced as a whole: the session was on screen 2, but a destroyed
             // window reads as screen 0.
             clickCentre(tools->closeButton());
             answer("okBtn")();
         },
         [](WindowSnapshot& s) { s = WindowSnapshot{false, false, false, false, false, false, false, 0}; },
         {}},
    });
}

TEST_F(SessionWindowActionsTest, EachMiniWindowControlDoesItsOwnThingOnly) {
    window_->toggleMiniMode();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMiniMode(); }));
    MiniWindowChrome* chrome = window_->miniChrome();
    ASSERT_NE(chrome, nullptr);
    // The mode flag and the chrome's visibility are waited for separately, as clickCentre()
    // refuses a button that is not visible yet.
    ASSERT_TRUE(kit_test::waitUntil([&] { return chrome->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    // Leaving mini mode and minimising have no name of their own: found by
    // the tool tips the user sees.
    const auto button = [&](const QString& toolTip) -> ui_kit::SvgPushButton* {
        for (auto* b : chrome->findChildren<ui_kit::SvgPushButton*>()) {
            if (b->toolTipText() == toolTip) return b;
        }
        return nullptr;
    };
    ui_kit::SvgPushButton* leaveMini = button(ui_text::kExitMiniWindow);
    ui_kit::SvgPushButton* minimise = button(ui_text::kMinimize);
    // A tool tip that no button carries gives null, which stops the test here with a clear cause.
    ASSERT_TRUE(leaveMini && minimise);
    // The buttons are looked up once, before the first row, so the table relies on the chrome
    // keeping the same button objects throughout. Leaving mini mode comes last because every row
    // clicks on this chrome.
    const auto click = [](QWidget* button) { return [button] { clickCentre(button); }; };
    runRows({
        {"switch screen", click(chrome->switchScreenButton()), [](WindowSnapshot& s) { s.screen = 2; }, {}},
        {"pin", click(chrome->pinButton()), [](WindowSnapshot& s) { s.pinned = true; }, {}},
        {"pin again", click(chrome->pinButton()), [](WindowSnapshot& s) { s.pinned = false; }, {}},
        {"minimise", click(minimise), [](WindowSnapshot& s) { s.minimized = true; }, [&] { restoreFromMinimized(); }},
        {"close, the question answered Cancel",
         [&] {
             clickCentre(chrome->closeButton());
             // The mini window's box has button names of its own, different from those in the
             // message frame.
             answer("MiniMessageBoxCancelBtn")();
         },
         [](WindowSnapshot&) {}, {}},
        {"leave mini mode", click(leaveMini), [](WindowSnapshot& s) { s.mini = false; }, {}},
    });
}

// The session menu's steps that act on the window it was opened from, as
// the menu asks for them: the next screen in the session's order (back to
// the first after the last), the opacity's picture outside mini mode only,
// the hint that comes with the remote mouse, and mini mode.
TEST_F(SessionWindowActionsTest, TheSessionMenusStepsActOnItsOwnWindow) {
    auto* methods = new NewMenuMethodObject(presenter_.get(), "dev-1", 0, 1, content_);
    const auto step = [methods](const char* method, int value) {
        return [methods, method, value] {
            // Steps are called by name, and invokeMethod returns false when no invokable method
            // takes an int and a QString under that name. A renamed step thus fails here and is
            // not silently skipped.
            ASSERT_TRUE(QMetaObject::invokeMethod(methods, method, Q_ARG(int, value), Q_ARG(QString, QString())));
        };
    };
    const auto previewShown = [this] { return content_->opacityPreview() && content_->opacityPreview()->isVisible(); };
    const auto hintShown = [this] { return content_->smartMouseBox() && content_->smartMouseBox()->isVisible(); };
    // Fixes the start for the two rows below: with two screens, the first step goes from 1 to 2
    // and the second wraps from 2 to 1.
    ASSERT_EQ(window_->currentScreenId(), 1);
    runRows({
        {"next screen", step("switchToNextScreen", 0), [](WindowSnapshot& s) { s.screen = 2; }, {}},
        {"next screen after the last", step("switchToNextScreen", 0), [](WindowSnapshot& s) { s.screen = 1; }, {}},
    });

    // The window modes, each from the other.
    for (const auto& [mode, videoMode] : {std::pair{"keep_size", 0}, std::pair{"fit_window", 1}}) {
        // The mode travels as text in the second argument, and the presenter reports it as a
        // number: "keep_size" gives 0, then "fit_window" gives 1.
        ASSERT_TRUE(QMetaObject::invokeMethod(methods, "changeWindowMode", Q_ARG(int, 0), Q_ARG(QString, mode)));
        EXPECT_TRUE(kit_test::waitUntil([&] { return presenter_->videoMode() == videoMode; })) << mode;
    }

    step("onWindowOpacityChanged", 50)();
    EXPECT_TRUE(kit_test::waitUntil(previewShown)) << "no picture of the opacity";
    step("onSmartMouse", 0)();
    step("onMasterControlMouse", 0)();
    // Waiting for "not shown" would succeed at once, so pending events are run first to give a
    // wrong hint the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_FALSE(hintShown()) << "only the remote mouse has a hint";
    step("onControlledMouse", 0)();
    EXPECT_TRUE(kit_test::waitUntil(hintShown)) << "no hint for the remote mouse";
    if (content_->smartMouseBox()) content_->smartMouseBox()->close();

    // Brings the picture up right before mini mode is entered, so that its absence afterwards is
    // down to the switch.
    step("onWindowOpacityChanged", 50)();
    ASSERT_TRUE(kit_test::waitUntil(previewShown));
    runRows({{"mini window", step("onToggleMiniWindow", 0), [](WindowSnapshot& s) { s.mini = true; }, {}}});
    EXPECT_FALSE(previewShown()) << "the picture stays over the mini window";
    step("onWindowOpacityChanged", 60)();
    EXPECT_FALSE(previewShown()) << "a mini window shows the opacity itself";
    // The step takes percent and the window a fraction, so 60 becomes 0.6. The small tolerance
    // allows for rounding in the stored opacity.
    EXPECT_TRUE(kit_test::waitUntil([&] { return qAbs(window_->windowOpacity() - 0.6) < 0.01; }));
}

// A mini window's close asks its own question: "do not ask again" ticked
// with OK is kept for the device, and a later close of a mini window ends
// the session at once. OK alone keeps the question.
struct MiniQuitCase {
    const char* name;
    bool suppressedBefore;
    // Read only when asked is true, since without a question there is no box to tick.
    bool tick;
    bool asked;
    bool suppressedAfter;
};

// GoogleTest picks this up to show the case by its name in place of a dump of its bytes.
void PrintTo(const MiniQuitCase& c, std::ostream* out) { *out << c.name; }

class MiniQuitQuestionTest : public SessionWindowActionsTest, public ::testing::WithParamInterface<MiniQuitCase> {};

TEST_P(MiniQuitQuestionTest, TheAnswerDecidesWhetherTheNextCloseAsks) {
    const MiniQuitCase& c = GetParam();
    const std::string key = MessageBoxHelper::typeName(MessageBoxHelper::kQuitControl).toStdString();
    // Written in every case, false included, so the outcome does not depend on what was stored
    // before.
    presenter_->setMessageBoxSuppressed(key, c.suppressedBefore);
    window_->toggleMiniMode();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMiniMode() && window_->miniChrome()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    clickCentre(window_->miniChrome()->closeButton());
    if (c.asked) {
        if (c.tick) {
            // question() is dereferenced on the next line, so it must be non-null first. The tick
            // has to come before OK, which ends the question.
            ASSERT_TRUE(kit_test::waitUntil([&] { return question() != nullptr; }));
            clickCentre(question()->findChild<QWidget*>("MiniMessageBoxCheckAll"));
        }
        answer("MiniMessageBoxOkBtn")();
    }
    bool askedSeen = false;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        // Remembered on every poll, because question() returns null once the window is gone and a
        // question shown briefly would be missed by a single look at the end.
        askedSeen = askedSeen || question() != nullptr;
        return guard_.isNull();
    })) << "the session ends";
    if (!c.asked) {
        EXPECT_FALSE(askedSeen) << "asked again";
    }
    // Read through the test's own presenter_, as the window no longer exists here. In the ticked
    // case the value goes from false to true.
    EXPECT_EQ(presenter_->isMessageBoxSuppressed(key), c.suppressedAfter);
}

INSTANTIATE_TEST_SUITE_P(, MiniQuitQuestionTest,
                         ::testing::Values(MiniQuitCase{"answered OK", false, false, true, false},
                                           MiniQuitCase{"ticked and answered OK", false, true, true, true},
                                           MiniQuitCase{"asked no more", true, false, false, true}));

}  // namespace
}  // namespace client_ui::video_ui
