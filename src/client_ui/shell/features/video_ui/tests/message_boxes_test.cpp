// The session window's message boxes: one at a time, the flag that blocks
// window moves follows the box shown, "Do not show again" counts only when
// confirmed, names from outside reach the boxes as text, and the question
// box keeps its fixed places, shows its icon on asking and reports its close;
// each answer of a box (OK, Cancel, Return, Escape) calls its own callback.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QLayout>
#include <QTest>
#include <QX11Info>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/buttons/check_box.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "tests/support/child_process.h"

namespace client_ui::video_ui {
namespace {

// Returns the content label's text as it was set, markup and escapes included, which is why the
// tests look for pieces such as ">two<" or "&lt;b&gt;". With no box open, or no such label in it,
// the result is an empty string, so a contains() check fails instead of crashing.
QString contentOf(VideoMainWindow& window) {
    VideoMessageFrame* frame = window.messageWindow();
    if (!frame) return {};
    auto* label = frame->findChild<QLabel*>("contentLabel");
    return label ? label->text() : QString();
}

// Gives each test a session window of its own, shown on the display, so a box or a raised flag
// from one test can't reach the next.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        window_ = new VideoMainWindow("dev-1", "", 1);
        // The fixture deletes the window itself in TearDown. With the attribute set, an accepted
        // close during a test would delete it first and leave window_ dangling.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->show();
        // The window has to be on screen before a test asks for a box, because a hidden window
        // shows none (see AHiddenWindowShowsNoBox).
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void TearDown() override {
        window_->closeMessageWindow();
        delete window_;
    }
    VideoMainWindow* window_ = nullptr;
};

// Two boxes are asked for in a row, and the checks run after the first one is destroyed. That is
// the moment when a late close of the old box could take down the flag that now belongs to the new
// one.
TEST_F(MessageBoxTest, AReplacedBoxDoesNotClearTheFlagOfTheBoxShown) {
    window_->showQuestionMessageBox("first", "one", "OK", "", nullptr, nullptr);
    // A QPointer turns null when the frame is destroyed, so the test can wait for that. A plain
    // pointer would go on holding the old address.
    QPointer<VideoMessageFrame> first = window_->messageWindow();
    ASSERT_TRUE(first);
    window_->showQuestionMessageBox("second", "two", "OK", "", nullptr, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "the first box went";
    EXPECT_TRUE(window_->isMessageBoxVisible()) << "the second box is still shown";
    // The brackets around the word match the end of the opening tag and the start of the closing
    // one, so the paragraph must hold exactly "two" and nothing left over from the first box.
    EXPECT_TRUE(contentOf(*window_).contains(">two<")) << contentOf(*window_).toStdString();
    window_->messageWindow()->findChild<QPushButton*>("okBtn")->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
}

// The device name carries a tag and an ampersand on purpose. The content label takes markup, so
// the name has to arrive escaped: "<b>" as "&lt;b&gt;" and "&" as "&amp;".
TEST_F(MessageBoxTest, TheQuitQuestionNamesTheDeviceAsText) {
    window_->becomePrimary();
    window_->setDeviceName("<b>Office</b> & co");
    window_->attachPresenter(std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office"));
    window_->onCloseBtnClicked();
    // There is no wait here: the question has to be open by the time onCloseBtnClicked returns.
    ASSERT_TRUE(window_->messageWindow());
    EXPECT_TRUE(contentOf(*window_).contains("&lt;b&gt;Office&lt;/b&gt; &amp; co"))
        << contentOf(*window_).toStdString();
    window_->messageWindow()->findChild<QPushButton*>("cancelBtn")->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
    EXPECT_TRUE(window_->isVisible()) << "cancel keeps the session";
}

TEST_F(MessageBoxTest, PeerTextsAndTheirArgumentsAreShownAsText) {
    // Both halves need escaping, the message and the argument that replaces its %1. The expected
    // text shows the argument in the middle of the message, before "failed". Left as it is, an img
    // tag would be taken by a rich text label for a picture to load and not shown as words.
    window_->showFailureMessageWithArgument(-1, L"<i>Screen</i> %1 failed", L"<img src=/etc/passwd>");
    EXPECT_TRUE(contentOf(*window_).contains("&lt;i&gt;Screen&lt;/i&gt; &lt;img src=/etc/passwd&gt; failed"))
        << contentOf(*window_).toStdString();
    // A peer with several screens: an error of a screen this window does
    // not show is not this window's to tell.
    window_->applyControlledVersion("5.0.0.0");
    window_->showFailureMessage(7, L"for a screen the window does not show");
    // The box of the first message is still open, and its text contains "img". Had the message for
    // screen 7 been shown, its own text, which has no "img", would have taken that place.
    EXPECT_NE(contentOf(*window_).toStdString().find("img"), std::string::npos) << "no box for another screen";
}

// The window manager's close (its WM_DELETE_WINDOW message) of a minimised
// session window brings the window back as it was (maximised or not) and
// asks whether to quit.
TEST_F(MessageBoxTest, TheWindowManagersCloseOfAMinimisedWindowBringsItBackToAsk) {
    window_->becomePrimary();
    window_->setDeviceName("Office");
    window_->attachPresenter(std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office"));
    xcb_connection_t* connection = QX11Info::connection();
    // Looks an atom up by name. The 0 asks the server to create the atom if it doesn't exist yet.
    // The reply is allocated by xcb and belongs to the caller, hence the free; a failed request
    // gives a null reply and the atom NONE.
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return found;
    };
    // Builds the message a window manager sends for its close button: type WM_PROTOCOLS, the
    // protocol's atom in the first data word and a time in the second. It takes the path of a real
    // close through the X server, which a direct call of close() would skip.
    const auto closeFromTheWindowManager = [&] {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = static_cast<xcb_window_t>(window_->winId());
        close.type = atom("WM_PROTOCOLS");
        close.data.data32[0] = atom("WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is this process.
        xcb_send_event(connection, 0, close.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        // xcb buffers its requests, so without the flush the event could stay in the process while
        // the test waits for its effect.
        xcb_flush(connection);
    };
    // As the window manager's own minimise button does (ICCCM's
    // WM_CHANGE_STATE to the root), asked again until it is done: a request
    // that meets Qt's bookkeeping of the maximise just before can be lost.
    const auto minimiseFromTheWindowManager = [&] {
        const auto ask = [&] {
            xcb_client_message_event_t iconify{};
            iconify.response_type = XCB_CLIENT_MESSAGE;
            iconify.format = 32;
            iconify.window = static_cast<xcb_window_t>(window_->winId());
            iconify.type = atom("WM_CHANGE_STATE");
            iconify.data.data32[0] = 3;  // IconicState
            const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
            // The message goes to the root window, while its window field names the one to
            // minimise. The two substructure masks are what bring it to the window manager, which
            // listens for them on the root.
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&iconify));
            xcb_flush(connection);
        };
        // Up to ten requests are made. The next one is sent only when the window manager hasn't
        // iconified the window within the wait, and the result is false if none of them worked.
        for (int attempt = 0; attempt < 10; ++attempt) {
            ask();
            if (kit_test::waitUntil([&] { return kit_test::iconifiedByWindowManager(*window_); }, 1000)) return true;
        }
        return false;
    };
    // The normal state comes first because the rounds share one window: the first round leaves it
    // on screen and not maximised, and the second then maximises it.
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (maximised) {
            window_->showMaximized();
            // The maximise must have reached the window manager before the minimise is asked for.
            // Otherwise the window might be minimised from its normal state, and there would be no
            // maximised state to come back to.
            ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::maximisedByWindowManager(*window_); }));
        }
        ASSERT_TRUE(minimiseFromTheWindowManager());
        closeFromTheWindowManager();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() != nullptr; })) << "no question";
        // The question, the return from minimised and the maximised state are waited for one by
        // one, since window states change through events from the X server and needn't be in place
        // when the box opens.
        EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->isMinimized() && window_->isVisible(); }))
            << "state " << window_->windowState();
        EXPECT_TRUE(kit_test::waitUntil([&] { return window_->isMaximized() == maximised; }))
            << "state " << window_->windowState();
        EXPECT_TRUE(contentOf(*window_).contains("Office")) << contentOf(*window_).toStdString();
        window_->messageWindow()->findChild<QPushButton*>("cancelBtn")->click();
        // The round ends with the flag down, so the next one begins without a question being
        // shown.
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
        EXPECT_TRUE(window_->isVisible()) << "cancel keeps the session";
    }
}

// The request is dropped, not kept for later: there is no frame and the flag stays down. A flag
// raised without a box would block window moves with no box whose close could lower it.
TEST_F(MessageBoxTest, AHiddenWindowShowsNoBox) {
    window_->hide();
    window_->showQuestionMessageBox("t", "c", "OK", "", nullptr, nullptr);
    EXPECT_FALSE(window_->messageWindow());
    EXPECT_FALSE(window_->isMessageBoxVisible());
}

TEST(VideoMessageBox, DoNotShowAgainCountsOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        bool tick;
        const char* button;
        // Holds each value onNeverShowConfirmed was called with. An empty list means it wasn't
        // called, {false} that it was called for an unticked box; the two differ, because OK
        // reports the state of the tick either way and Cancel reports nothing.
        std::vector<bool> stored;
    };
    for (const Case& c :
         {Case{"ticked and confirmed", true, "okBtn", {true}}, Case{"ticked and cancelled", true, "cancelBtn", {}},
          Case{"confirmed without tick", false, "okBtn", {false}}}) {
        VideoMessageBox box(nullptr);
        std::vector<bool> stored;
        bool confirmed = false;
        VideoMessageBoxOptions options;
        options.onConfirm = [&] { confirmed = true; };
        options.onNeverShowConfirmed = [&](bool never) { stored.push_back(never); };
        box.setup(MessageBoxHelper::kQuitControl, options);
        if (c.tick) QTest::mouseClick(box.findChild<QWidget*>("checkAll"), Qt::LeftButton);
        // The box knows its tick at once, before any answer. What waits for OK is the report
        // through the callback.
        EXPECT_EQ(box.neverShowChecked(), c.tick) << c.name;
        box.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(stored, c.stored) << c.name;
        // The std::string makes this a comparison of characters. Comparing the two const char
        // pointers would compare addresses.
        EXPECT_EQ(confirmed, std::string(c.button) == "okBtn") << c.name;
    }
    // A box without a title shows none.
    for (const QString& title : {QString(), QStringLiteral("Quit")}) {
        VideoMessageBox box(nullptr);
        VideoMessageBoxOptions options;
        options.title = title;
        box.setup(MessageBoxHelper::kQuitControl, options);
        // This box isn't shown, so isVisible() would be false for each of its parts. isHidden()
        // tells whether the label itself was hidden, which is what is meant here.
        EXPECT_EQ(box.findChild<QWidget*>("titleLabel")->isHidden(), title.isEmpty()) << title.toStdString();
    }
    // 24 around the parts, 12 between them and 12 more above the buttons;
    // the two buttons 8 apart.
    {
        VideoMessageBox box(nullptr);
        VideoMessageBoxOptions options;
        options.title = "Quit";
        options.content = "Quit the session?";
        box.setup(MessageBoxHelper::kQuitControl, options);
        // A layout normally places its parts when the widget is shown. This box stays unshown, so
        // the layout is run by hand; without it the geometries read below wouldn't be the final
        // ones.
        box.layout()->activate();
        const auto at = [&](const char* name) { return box.findChild<QWidget*>(name)->geometry(); };
        // The width adds up in two ways: 24 + 400 + 24 for the texts, and 24 + 196 + 8 + 196 + 24
        // for the buttons.
        EXPECT_EQ(box.width(), 448);
        EXPECT_EQ(at("titleLabel").topLeft(), QPoint(24, 24));
        EXPECT_EQ(at("titleLabel").width(), 400);
        // QRect::bottom() is the last row inside the rectangle, so the next free row is bottom() +
        // 1. A title 24 high at y 24 has its bottom at 47, and the text then starts at 47 + 1 + 12
        // = 60.
        EXPECT_EQ(at("contentLabel").topLeft(), QPoint(24, at("titleLabel").bottom() + 1 + 12));
        EXPECT_EQ(at("contentLabel").width(), 400);
        EXPECT_EQ(at("checkAll").top(), at("contentLabel").bottom() + 1 + 12);
        const int buttonsTop = at("checkAll").bottom() + 1 + 12 + 12;
        EXPECT_EQ(at("okBtn"), QRect(24, buttonsTop, 196, 32));
        EXPECT_EQ(at("cancelBtn"), QRect(24 + 196 + 8, buttonsTop, 196, 32));
        // The title plain, both texts wrapped; OK the primary button, and
        // neither button takes the focus from the keys that answer the box.
        auto* title = box.findChild<ui_kit::ThemedLabel*>("titleLabel");
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_TRUE(title->wordWrap());
        EXPECT_TRUE(box.findChild<QLabel*>("contentLabel")->wordWrap());
        EXPECT_EQ(box.findChild<ui_kit::CheckBox*>("checkAll")->text(), ui_text::kDoNotShowAgain);
        auto* ok = box.findChild<ui_kit::TextPushButton*>("okBtn");
        auto* cancel = box.findChild<ui_kit::TextPushButton*>("cancelBtn");
        EXPECT_EQ(ok->text(), ui_text::kOK);
        EXPECT_EQ(cancel->text(), ui_text::kCancel);
        EXPECT_EQ(ok->buttonType(), ui_kit::TextPushButton::kPrimary);
        EXPECT_EQ(cancel->buttonType(), ui_kit::TextPushButton::kSecondary);
        EXPECT_EQ(ok->focusPolicy(), Qt::ClickFocus);
        EXPECT_EQ(cancel->focusPolicy(), Qt::ClickFocus);
        // The options set no callbacks, so these clicks also cover a box without any. Both buttons
        // ask for the close through the signal, and the box stays in place after OK, which lets
        // the same box take the click on Cancel too.
        QSignalSpy confirmed(&box, &VideoMessageBox::sigConfirmClicked);
        QSignalSpy closed(&box, &VideoMessageBox::sigCloseWindow);
        ok->click();
        EXPECT_EQ(confirmed.count(), 1);
        EXPECT_EQ(closed.count(), 1);
        cancel->click();
        EXPECT_EQ(confirmed.count(), 1) << "cancel confirms nothing";
        EXPECT_EQ(closed.count(), 2);
    }
    // The names the "do not show again" choices are stored under.
    for (const auto& [type, name] : std::vector<std::pair<int, QString>>{{-1, QString()},
                                                                          {0, "kDisconnectScreen"},
                                                                          {MessageBoxHelper::kQuitControl, "kQuitControl"},
                                                                          {4, "kRemoveOnlyVirutalScreen"},
                                                                          {6, "kLeaveSuperScreen"},
                                                                          {7, QString()}}) {
        // The names are compared letter by letter as they are spelled here, because they are keys:
        // with another spelling, a choice stored earlier would no longer be found. A type without
        // a name gives an empty string.
        EXPECT_EQ(MessageBoxHelper::typeName(type), name) << type;
    }
}

// The question box's places: title and text beside the icon (or where it
// would be), the text as high as it needs, the buttons below it and the box
// ending 56 px below the buttons' top.
TEST(VideoQuestionMessageBox, PlacesTitleTextAndButtonsByTheTextsHeight) {
    ASSERT_TRUE(kit_test::display());
    const QString oneLine = "Please check the network.";
    const QString threeLines =
        "Please check your network and try again, or choose another picture to upload. The picture must be a "
        "JPG or PNG file of at most 5 MB, and at least 1280 by 720 pixels.";
    // One row for each mix of title, text, buttons and icon. The height of the text depends on the
    // font, so a row holds places as offsets and the test adds the measured height to them.
    struct Case {
        const char* name;
        QString title;
        QString content;
        QString confirm;
        QString cancel;
        bool icon;
        // 56 is the top margin 24, a title line of 24 and a gap of 8. Alone, one line of 20 starts
        // at 32, so its middle at 42 is level with the middle of the icon's place (24 + 36 / 2);
        // several lines alone start at the margin, 24.
        int contentY;        // -1: the text is hidden
        // The buttons start 48 below what is above them: 56 + 48 = 104 with a title and text, 24 +
        // 24 + 48 = 96 for a title alone, 24 + 48 = 72 for several lines alone or no text at all.
        // One line alone is measured from the bottom of the icon's place: 60 + 48 = 108, which is
        // 88 plus the line's 20.
        int buttonsOverC;    // buttons' y minus the text's height
        // 56 more than buttonsOverC in each row: a button of 32 and the bottom margin of 24.
        int heightOverC;     // box height minus the text's height
        bool multiLine;
    };
    const Case cases[] = {
        {"title and one line", "Upload failed", oneLine, "Re-upload", "Got It", true, 56, 104, 160, false},
        // An English title longer than the text's width takes a second line.
        {"long title and one line",
         "Unable to switch to the specified frame rate. You can use [Super Screen] to achieve the desired effect.",
         oneLine, "Use it", "Cancel", true, 56, 104, 160, false},
        {"title and three lines", "Upload failed", threeLines, "Re-upload", "Got It", true, 56, 104, 160, true},
        {"one line alone", "", oneLine, "Re-upload", "Cancel", false, 32, 88, 144, false},
        {"three lines alone", "", threeLines, "Re-upload", "Cancel", true, 24, 72, 128, true},
        {"title alone", "Upload failed", "", "Re-upload", "", false, -1, 96, 152, false},
        {"buttons alone", "", "", "", "Cancel", false, -1, 72, 128, false},
    };
    // With this variable unset no picture is written. The checks are the same either way.
    const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
    for (const Case& c : cases) {
        QWidget host;
        host.setStyleSheet("background: white;");
        auto* box = new VideoQuestionMessageBox(&host);
        box->move(26, 20);
        box->setup(c.title, c.content, c.confirm, c.cancel, nullptr, nullptr);
        box->setIconVisible(c.icon);
        // The height is read after setup and setIconVisible, so that it is the final one. The host
        // leaves 20 above and below the box and 26 at each side: 26 + 448 + 26 = 500.
        host.resize(500, box->height() + 40);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host)) << c.name;
        auto* icon = box->findChild<QWidget*>("iconLabel");
        auto* title = box->findChild<ui_kit::ThemedLabel*>("titleLabel");
        auto* content = box->findChild<ui_kit::HtmlLabel*>("contentLabel");
        auto* ok = box->findChild<QPushButton*>("okBtn");
        auto* cancel = box->findChild<QPushButton*>("cancelBtn");
        ASSERT_TRUE(icon && title && content && ok && cancel) << c.name;

        // 76 is the margin 24, the icon's 36 and a gap of 16. The text keeps its width of 348 in
        // both cases, so it ends at the right margin (76 + 348 = 424) with an icon and earlier, at
        // 372, without one.
        const int textX = c.icon ? 76 : 24;
        EXPECT_EQ(icon->isVisible(), c.icon) << c.name;
        if (c.icon) { EXPECT_EQ(icon->geometry(), QRect(24, 24, 36, 36)) << c.name; }
        EXPECT_EQ(title->isVisible(), !c.title.isEmpty()) << c.name;
        // The title as high as its lines, one line of 24 px at least; what
        // follows moves down by what it adds.
        int titleExtra = 0;
        if (!c.title.isEmpty()) {
            // For example, a title 48 high adds 24: the text moves from 56 to 80, and the buttons
            // and the box's lower edge go down by the same 24.
            const int titleHeight = std::max(24, title->heightForWidth(348));
            EXPECT_EQ(title->geometry(), QRect(textX, 24, 348, titleHeight)) << c.name;
            titleExtra = titleHeight - 24;
        }
        EXPECT_EQ(titleExtra > 0, c.title.size() > 60) << c.name << ": only the long title wraps";
        // Collects what the table leaves open, the title's extra height and the text's own. A
        // hidden text adds nothing, whatever height its label still has.
        int textHeight = titleExtra;
        EXPECT_EQ(content->isVisible(), c.contentY >= 0) << c.name;
        if (c.contentY >= 0) {
            textHeight += content->height();
            EXPECT_EQ(content->geometry(), QRect(textX, c.contentY + titleExtra, 348, content->height())) << c.name;
            // A line of the text is 20 high, so more than 20 means that it wrapped.
            EXPECT_EQ(content->height() > 20, c.multiLine) << c.name << " text height " << content->height();
            EXPECT_GE(content->height(), content->heightForWidth(348)) << c.name << ": the whole text shows";
        }
        EXPECT_EQ(box->size(), QSize(448, c.heightOverC + textHeight)) << c.name;
        // The place of OK is checked even in the row where it is hidden: Cancel doesn't move into
        // the gap but keeps its own place on the right, at 24 + 196 + 8 = 228.
        EXPECT_EQ(ok->geometry(), QRect(24, c.buttonsOverC + textHeight, 196, 32)) << c.name;
        EXPECT_EQ(ok->isVisible(), !c.confirm.isEmpty()) << c.name;
        EXPECT_EQ(cancel->isVisible(), !c.cancel.isEmpty()) << c.name;
        if (!c.cancel.isEmpty()) { EXPECT_EQ(cancel->geometry(), QRect(228, c.buttonsOverC + textHeight, 196, 32)); }
        EXPECT_TRUE(box->rect().contains(ok->geometry())) << c.name;
        // The title in 18 px and plain, the text in 14 px; the buttons say
        // what they were given and take clicks.
        EXPECT_EQ(title->textPixelSize(), 18) << c.name;
        EXPECT_EQ(title->textFormat(), Qt::PlainText) << c.name;
        if (c.contentY >= 0) {
            const QString style = ui_kit::buildTextStyle(client::theme::kTextBlackAlpha230, 14, 20, 0, "width:100%");
            // Style and text go in through one arg call, which replaces both markers in a single
            // pass, so no part of the style, its per cent sign included, can be taken for a
            // marker.
            EXPECT_EQ(content->text(), QString("<p style='%1'>%2</p>").arg(style, c.content)) << c.name;
        }
        auto* okButton = box->findChild<ui_kit::TextPushButton*>("okBtn");
        auto* cancelButton = box->findChild<ui_kit::TextPushButton*>("cancelBtn");
        EXPECT_EQ(okButton->text(), c.confirm) << c.name;
        EXPECT_EQ(cancelButton->text(), c.cancel) << c.name;
        EXPECT_EQ(okButton->buttonType(), ui_kit::TextPushButton::kPrimary) << c.name;
        EXPECT_EQ(cancelButton->buttonType(), ui_kit::TextPushButton::kSecondary) << c.name;
        EXPECT_TRUE(okButton->isEnabled() && cancelButton->isEnabled()) << c.name;

        // Pictures are taken just for the rows where something wraps. The spaces of the row's name
        // become underscores, as in question_box_title_and_three_lines.png.
        if (!shots.isEmpty() && (c.multiLine || titleExtra > 0)) {
            QTest::qWait(50);
            host.grab().save(QString("%1/question_box_%2.png")
                                 .arg(QString::fromLocal8Bit(shots), QString(c.name).replace(' ', '_')));
        }
    }
}

// The close callback has to be called on each way out: OK, Cancel, and being replaced by another
// box. The replaced case comes last because it leaves a box open, which the end of the test
// closes.
TEST_F(MessageBoxTest, TheWindowsQuestionBoxShowsItsIconOnAskingAndReportsItsClose) {
    struct Case {
        const char* name;
        bool icon;
        const char* button;  // null: replaced by another box
    };
    for (const Case& c : {Case{"icon, confirmed", true, "okBtn"}, Case{"no icon, cancelled", false, "cancelBtn"},
                          Case{"replaced", true, nullptr}}) {
        int closed = 0;
        window_->showQuestionMessageBox("Question", "Go on?", "OK", "Cancel", nullptr, nullptr, c.icon,
                                        [&] { ++closed; });
        VideoMessageFrame* frame = window_->messageWindow();
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(frame->objectName(), "VideoMessageFrame");
        EXPECT_EQ(frame->windowTitle(), "VideoMessageFrame");
        auto* box = frame->findChild<VideoQuestionMessageBox*>();
        ASSERT_TRUE(box) << c.name;
        // The picture is checked in the row without an icon as well: there the label is hidden,
        // but it still has its image.
        EXPECT_TRUE(box->findChild<ui_kit::SvgLabel*>("iconLabel")->currentImage().contains("error_icon")) << c.name;
        EXPECT_EQ(!box->findChild<QWidget*>("iconLabel")->isHidden(), c.icon) << c.name;
        EXPECT_EQ(box->findChild<QWidget*>("titleLabel")->x(), c.icon ? 76 : 24) << c.name;
        // The holder fits the box as it was laid out, not a layout's guess.
        auto* holder = box->parentWidget();
        ASSERT_TRUE(holder) << c.name;
        ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); })) << c.name;
        EXPECT_TRUE(holder->rect().contains(box->geometry())) << c.name << " box " << box->geometry().width() << "x"
                                                              << box->geometry().height();
        // Laying the box out and showing it must not report a close, or the wait for the count of
        // 1 below would prove nothing.
        EXPECT_EQ(closed, 0) << c.name;
        if (c.button) {
            box->findChild<QPushButton*>(c.button)->click();
        } else {
            window_->showQuestionMessageBox("Next", "Another", "OK", "", nullptr, nullptr);
        }
        // The report can come after the click returns, so it is waited for. The callback holds a
        // reference to this round's counter, which is one more reason not to leave the round
        // before it has been called.
        ASSERT_TRUE(kit_test::waitUntil([&] { return closed == 1; })) << c.name << " closed " << closed;
    }
    window_->closeMessageWindow();
}

// Each answer of the window's two boxes (a click on OK or Cancel, Return,
// Escape) calls its own callback and no other, and the box goes.
TEST_F(MessageBoxTest, EachAnswerOfABoxCallsItsOwnCallbackOnly) {
    // Records the callbacks in the order they come, so a row checks the order as well: the answer
    // first, then "closed".
    QStringList calls;
    // The quit box gets no close callback. That is why Escape on it leaves the list empty: it
    // closes the box without counting as Cancel.
    const auto typed = [&] {
        VideoMessageBoxOptions options;
        options.content = QStringLiteral("Quit?");
        options.onConfirm = [&] { calls << "confirm"; };
        options.onCancel = [&] { calls << "cancel"; };
        window_->showTypedMessageBox(MessageBoxHelper::kQuitControl, options);
    };
    const auto question = [&] {
        window_->showQuestionMessageBox("Question", "Go on?", "OK", "Cancel", [&] { calls << "confirm"; },
                                        [&] { calls << "cancel"; }, true, [&] { calls << "closed"; });
    };
    // Returns a function instead of clicking, because the rows are built before any box exists;
    // the button is looked up when the row acts. The name is captured by value, since the
    // parameter is gone by then.
    const auto click = [&](const char* button) {
        return [this, button] {
            auto* b = window_->messageWindow()->findChild<QPushButton*>(button);
            ASSERT_TRUE(b && b->isVisible()) << button;
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        };
    };
    // The key goes to the frame and not to a button, so Return and Escape have to work without a
    // button having the focus.
    const auto key = [&](Qt::Key k) { return [this, k] { QTest::keyClick(window_->messageWindow(), k); }; };
    struct Row {
        const char* answer;
        std::function<void()> show;
        std::function<void()> act;
        QStringList calls;
    };
    const Row rows[] = {
        {"the quit box: OK", typed, click("okBtn"), {"confirm"}},
        {"the quit box: Cancel", typed, click("cancelBtn"), {"cancel"}},
        {"the quit box: Return", typed, key(Qt::Key_Return), {"confirm"}},
        {"the quit box: Escape", typed, key(Qt::Key_Escape), {}},
        {"a question: OK", question, click("okBtn"), {"confirm", "closed"}},
        {"a question: Cancel", question, click("cancelBtn"), {"cancel", "closed"}},
        {"a question: Escape", question, key(Qt::Key_Escape), {"closed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        calls.clear();
        row.show();
        ASSERT_TRUE(window_->messageWindow());
        // Clicks and keys are sent to a frame that is already on screen; the click also checks
        // that its button is visible.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->messageWindow()));
        row.act();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); })) << "the box goes";
        QTest::qWait(20);  // the frame's close is reported queued
        EXPECT_EQ(calls, row.calls) << calls.join('|').toStdString();
    }
}

// The mini window's own box: OK, Cancel and Escape, each its callback
// only, and a request to close the box.
// A question exactly two widths long takes two lines, one pixel more three;
// exactly one width takes one line, one pixel more two. The short name
// leaves the question its third line.
TEST(MiniMessageBox, TheQuestionsLinesAreCountedAtTheirExactEdges) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString pattern = ui_text::kAreYouSureYouWantToExit;
    // replace() changes the string it is called on, so it works on a copy and the pattern keeps
    // its %1 for the next call.
    const auto fullText = [&](const QString& name) { return QString(pattern).replace(QLatin1String("%1"), name); };
    // The name grows by one narrow letter at a time until the question's width is even. With an
    // odd width, half of it would be rounded down, and two such lines would come out a pixel short
    // of the question.
    QString name = QStringLiteral("ab");
    while (metrics.horizontalAdvance(fullText(name)) % 2 != 0) name += QLatin1Char('i');
    const int advance = metrics.horizontalAdvance(fullText(name));
    struct Row {
        int width;
        int lines;
    };
    // With a question 300 wide, 150 gives two lines, 149 gives three (2 x 149 = 298 is too
    // little), 300 gives one and 299 gives two.
    for (const Row& row : {Row{advance / 2, 2}, Row{advance / 2 - 1, 3}, Row{advance, 1}, Row{advance - 1, 2}}) {
        int lines = 0;
        // The full text is expected at each width: the short name isn't elided, even when the
        // question needs its third line.
        EXPECT_EQ(MiniMessageBox::questionText(name, metrics, row.width, &lines), fullText(name)) << row.width;
        EXPECT_EQ(lines, row.lines) << "width " << row.width << " for a question of " << advance;
    }
}

// Two lines hold the question while they leave the name six average
// characters, exactly six too; only less room takes a third line.
TEST(MiniMessageBox, TwoLinesThatLeaveTheNameSixCharactersKeepTheQuestionOnThem) {
    const QString pattern = ui_text::kAreYouSureYouWantToExit;
    const int at = pattern.indexOf(QLatin1String("%1"));
    ASSERT_GE(at, 0);
    const QString prefix = pattern.left(at);
    // The 2 is the length of the "%1" marker, so prefix and suffix are the question without the
    // name.
    const QString suffix = pattern.mid(at + 2);
    // A font whose question and six characters fill two lines of a whole
    // width exactly.
    QFont font;
    int question = 0;
    int least = 0;
    // Tries font sizes until the question and the six characters add up to an even number that two
    // equal lines can fill. The loop leaves font, question and least at the size that fits, and
    // they are used together below.
    for (int pixels = 10; pixels < 30; ++pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        question = metrics.horizontalAdvance(prefix) + metrics.horizontalAdvance(suffix);
        least = 6 * metrics.averageCharWidth();
        if ((question + least) % 2 == 0) break;
    }
    ASSERT_EQ((question + least) % 2, 0);
    const QFontMetrics metrics(font);
    // Each line gives 14 of its width away, so two lines hold 2 x (width - 14). With a question of
    // 200 and 48 for the six characters, width is 124 + 14 = 138, and 2 x 124 - 200 leaves the
    // name exactly 48.
    const int width = (question + least) / 2 + 14;
    // Sixty wide letters don't fit the room left in either case, so the result shows by its cut
    // how much room the name was given.
    const QString name(60, QLatin1Char('W'));
    int lines = 0;
    EXPECT_EQ(MiniMessageBox::questionText(name, metrics, width, &lines),
              prefix + metrics.elidedText(name, Qt::ElideRight, least) + suffix);
    // An elided name can come out narrower than its room, so the count is checked as an upper
    // limit.
    EXPECT_LE(lines, 2);
    // In the same example a width of 137 leaves 2 x 123 - 200 = 46, less than the 48 needed. The
    // third line is then taken and the name gets 3 x 123 - 200 = 169; width - 15 is this narrower
    // width less its 14.
    EXPECT_EQ(MiniMessageBox::questionText(name, metrics, width - 1, &lines),
              prefix + metrics.elidedText(name, Qt::ElideRight, 3 * (width - 15) - question) + suffix)
        << "a pixel narrower";
}

TEST(MiniMessageBox, EachAnswerCallsItsOwnCallbackOnly) {
    ASSERT_TRUE(kit_test::display());
    QWidget host;
    host.resize(290, 196);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Row {
        const char* answer;
        std::function<void(MiniMessageBox&)> act;
        QStringList calls;
    };
    const auto click = [](const char* name) {
        return [name](MiniMessageBox& box) {
            auto* b = box.findChild<QWidget*>(name);
            ASSERT_NE(b, nullptr) << name;
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        };
    };
    // OK reports the state of the tick first and then confirms; Cancel reports no tick. Escape
    // counts as Cancel here, unlike in the session window's quit box, where it calls nothing.
    const Row rows[] = {
        {"OK", click("MiniMessageBoxOkBtn"), {"never false", "confirm"}},
        {"Cancel", click("MiniMessageBoxCancelBtn"), {"cancel"}},
        {"Escape", [](MiniMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, {"cancel"}},
        {"Do not show again, then OK",
         [&](MiniMessageBox& box) {
             // Ticking calls nothing by itself: the list expected for this row has a single "never
             // true", which comes with OK.
             click("MiniMessageBoxCheckAll")(box);
             click("MiniMessageBoxOkBtn")(box);
         },
         {"never true", "confirm"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        QStringList calls;
        VideoMessageBoxOptions options;
        options.title = QStringLiteral("Office");
        options.onConfirm = [&] { calls << "confirm"; };
        options.onCancel = [&] { calls << "cancel"; };
        options.onNeverShowConfirmed = [&](bool never) { calls << QString("never %1").arg(never ? "true" : "false"); };
        // The box has a parent but lives on the stack. It is destroyed at the end of the round,
        // before the host, and takes itself off the host's children, so the host doesn't delete it
        // again.
        MiniMessageBox box("dev-1", MessageBoxHelper::kQuitControl, options, false, &host);
        QSignalSpy close(&box, &MiniMessageBox::sigCloseRequested);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        row.act(box);
        EXPECT_EQ(calls, row.calls) << calls.join('|').toStdString();
        // Each answer asks for the close exactly once, and the tick before OK doesn't ask for one
        // of its own.
        EXPECT_EQ(close.count(), 1);
    }
}

// The words beside a box's check box toggle it as the box does: two quick
// clicks on them (a real double click through the X server) tick it and
// take the tick away again, and the box is painted unticked after.
TEST(CheckBoxWords, TwoQuickClicksTickAndUntickTheBox) {
    ASSERT_TRUE(kit_test::display());
    // What the test needs from either widget: the words to click, the check box whose picture is
    // compared, and a way to read the tick.
    struct Watched {
        QWidget* words;
        QWidget* box;
        std::function<bool()> ticked;
    };
    // Each case builds its widget as a child of the host. The host owns it, so the pointers in
    // Watched and the one captured by ticked hold until the end of the round.
    const struct {
        const char* name;
        std::function<Watched(QWidget*)> build;
    } cases[] = {
        {"the mini window's box",
         [](QWidget* host) {
             auto* box = new MiniMessageBox("dev-1", MessageBoxHelper::kQuitControl, {}, false, host);
             box->show();
             return Watched{box->findChild<QWidget*>("MiniMessageBoxNeverShow"),
                            box->findChild<QWidget*>("MiniMessageBoxCheckAll"), [box] { return box->neverShowChecked(); }};
         }},
        {"the delay notice",
         [](QWidget* host) {
             auto* tips = new DelayReasonTips(host);
             tips->show();
             return Watched{tips->tipsLabel(), tips->checkBox(), [tips] { return tips->checked(); }};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(400, 240);
        const Watched watched = c.build(&host);
        ASSERT_TRUE(watched.words && watched.box);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // xdotool clicks wherever the pointer is, so it is put over the words first. This waits
        // for the exposed window, because the global position depends on where the window ended
        // up.
        ASSERT_TRUE(kit_test::movePointer(watched.words->mapToGlobal(watched.words->rect().center())));
        // Taken with the pointer already on the words, as it will be for the second picture, so
        // that the tick is what can make the two differ.
        const QImage unticked = watched.box->grab().toImage();
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
        // Without this wait the check after the second click could pass at once, with neither
        // click handled yet, as the box starts out unticked.
        ASSERT_TRUE(kit_test::waitUntil([&] { return watched.ticked(); }));
        // A second press soon after the first reaches the widget as a double click event and not
        // as another press. A widget that handles presses alone would miss it and stay ticked.
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return !watched.ticked(); })) << "the second click is lost";
        // Reading the state isn't enough: a box can be unticked and still be drawn with its tick,
        // so its picture is compared with the first one.
        EXPECT_TRUE(kit_test::waitUntil([&] { return watched.box->grab().toImage() == unticked; }))
            << "painted ticked";
    }
}

TEST_F(MessageBoxTest, TheMiniWindowSwitchQuestionShowsNoIcon) {
    window_->executeMiniModeToggleDecision(4);  // ask before taking another device's mini window
    VideoMessageFrame* frame = window_->messageWindow();
    ASSERT_TRUE(frame);
    auto* box = frame->findChild<VideoQuestionMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->findChild<QWidget*>("iconLabel")->isHidden());
    // With no icon the title starts at the margin, 24, and not at 76 beside an empty place.
    EXPECT_EQ(box->findChild<QWidget*>("titleLabel")->x(), 24);
    box->findChild<QPushButton*>("cancelBtn")->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
