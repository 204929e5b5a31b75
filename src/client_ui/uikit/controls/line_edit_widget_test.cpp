/*
 * Drives the field in real windows with keys, pointer moves and hand-sent events, then checks its
 * status, text, sizes and painted pixels. Most tests share a fixture that shows a field 400 wide
 * and asks for its focus; those about the pattern check, width and length limit work on a window
 * that is never shown. Focus and pointer changes arrive through the event loop, so they are waited
 * for, while events sent directly take effect at once.
 */
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// A field in a shown window, set up without a length limit and asked to take the focus. The window
// owns the field as its child.
struct ShownEdit {
    ShownEdit() {
        window.resize(460, 80);
        edit = new ui_kit::LineEditWidget(&window);
        edit->setupEdit(400, 0, "placeholder", false);
        edit->move(20, 20);
        window.show();
        // Kept as a flag because ASSERT macros cannot be used in a constructor; each test asserts
        // it before relying on visibility or focus.
        shown = QTest::qWaitForWindowExposed(&window);
        // Keyboard focus only takes effect in the active window, so this comes before the focus
        // request.
        QApplication::setActiveWindow(&window);
        edit->setEditFocus(Qt::OtherFocusReason);
    }
    QWidget window;
    ui_kit::LineEditWidget* edit;
    bool shown = false;
};

TEST(LineEditWidget, ClearButtonFollowsTheText) {
    ShownEdit f;
    ASSERT_TRUE(f.shown);
    QSignalSpy changed(f.edit, &ui_kit::LineEditWidget::sigTextChanged);
    EXPECT_FALSE(f.edit->clearButton()->isVisible());
    QTest::keyClicks(f.edit->edit(), "abc");
    // One signal for each typed character.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(f.edit->clearButton()->isVisible());
    // Emitting the button's signal runs the field's clear slot without needing the pointer.
    emit f.edit->clearButton()->btnClicked();
    EXPECT_TRUE(f.edit->text().isEmpty());
    EXPECT_FALSE(f.edit->clearButton()->isVisible());
    f.edit->setClearButtonEnabled(false);
    f.edit->setText("xyz");
    EXPECT_FALSE(f.edit->clearButton()->isVisible());
    // No text change happens here, so the button can only come back if the setter itself looks at
    // the text again.
    f.edit->setClearButtonEnabled(true);
    EXPECT_TRUE(f.edit->clearButton()->isVisible()) << "enabled again over a text";
    // The fixture passed 0 as its limit, which stands for Qt's largest.
    EXPECT_EQ(f.edit->edit()->maxLength(), 32767);
    // The field's size, its text's look, its margins and the clear button's size.
    EXPECT_EQ(f.edit->size(), QSize(400, 32));
    EXPECT_EQ(f.edit->edit()->styleSheet(),
              "font-family:\"Microsoft YaHei UI\";font-size:14px;color:rgba(0, 0, 0, 230);border-style:none;"
              "background:transparent;");
    EXPECT_EQ(f.edit->layout()->contentsMargins(), QMargins(10, 6, 4, 6));
    EXPECT_EQ(f.edit->layout()->spacing(), 4);
    EXPECT_EQ(f.edit->clearButton()->size(), QSize(24, 20));
    EXPECT_EQ(f.edit->edit()->contextMenuPolicy(), Qt::NoContextMenu);
    const QPalette palette = f.edit->edit()->palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base).alpha(), 0) << "the container paints the field";
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::PlaceholderText),
              ui_kit::themeColor(client::theme::kTextBlackAlpha115))
        << "the hint is lighter than typed text, also once the field's style sheet is applied";
    // And as painted: the hint's darkest pixel against the same word typed.
    const auto darkest = [&] {
        // Only the inner edit's rectangle is grabbed, so the frame's darker edge cannot count as
        // ink.
        const QImage image = f.edit->grab(f.edit->edit()->geometry()).toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
        }
        return least;
    };
    // With the button off, showing text does not narrow the edit, so both grabs cover the same
    // area.
    f.edit->setClearButtonEnabled(false);
    f.edit->setText("");
    // A caret would be darker than the hint and would spoil the minimum.
    f.edit->edit()->clearFocus();
    const int hint = darkest();
    f.edit->setText("placeholder");
    // Black at alpha 115 over white comes to grey 140 and at alpha 230 to 25, a gap of 115 where a
    // pixel is fully covered; asking for 40 leaves room for thin, antialiased strokes.
    EXPECT_GT(hint, darkest() + 40) << "the hint is painted lighter than the typed word";
}

TEST(LineEditWidget, PasteFilterKeepsOnlyDigits) {
    ShownEdit f;
    ASSERT_TRUE(f.shown);
    // In the first two rows the filter removes all but the digits: separators and letters, then a
    // non-ASCII character, a tab and a line break. In the last row the filter is off, so the whole
    // "12-34" reaches the pattern, which has no place for the hyphen, and the field stays empty.
    const struct {
        bool filter;
        const char* clipboard;
        const char* expected;
    } cases[] = {
        {true, "12-34 ab5", "12345"},
        {true, "\xe4\xb8\x80 9\t8\n7", "987"},
        {false, "12-34", ""},  // QLineEdit's own paste: the pattern refuses it
    };
    for (const auto& c : cases) {
        // Ctrl+V and Shift+Insert alike.
        for (const auto& [key, modifier] : {std::pair{Qt::Key_V, Qt::ControlModifier},
                                            std::pair{Qt::Key_Insert, Qt::ShiftModifier}}) {
            // Emptied for each round, or the digits of the previous paste would remain in front of
            // the new ones.
            f.edit->setText("");
            f.edit->setInputPattern("[0-9]{0,9}", false, c.filter);
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
            // Sent to the inner edit, since that is the object the field's event filter watches.
            QTest::keyClick(f.edit->edit(), key, modifier);
            EXPECT_EQ(f.edit->text(), c.expected) << c.clipboard << (key == Qt::Key_V ? " Ctrl+V" : " Shift+Insert");
        }
    }
    // Insert alone, or Shift with another key, pastes nothing.
    for (const auto& [key, modifier] :
         {std::pair{Qt::Key_Insert, Qt::NoModifier}, std::pair{Qt::Key_Home, Qt::ShiftModifier}}) {
        // The filter is on and the clipboard holds only digits, so a key wrongly taken for a paste
        // would show up as "123".
        f.edit->setText("");
        f.edit->setInputPattern("[0-9]{0,9}", false, true);
        QGuiApplication::clipboard()->setText(QStringLiteral("123"));
        QTest::keyClick(f.edit->edit(), key, modifier);
        EXPECT_EQ(f.edit->text(), "") << key;
    }
}

TEST(LineEditWidget, UpperCasePattern) {
    ShownEdit f;
    ASSERT_TRUE(f.shown);
    // The pattern knows capitals only, so the lower-case keys below get in only because the
    // validator raises them before matching.
    f.edit->setInputPattern("[A-Z0-9]{0,6}", true, false);
    QTest::keyClicks(f.edit->edit(), "ab1c");
    EXPECT_EQ(f.edit->text(), "AB1C");
    EXPECT_TRUE(f.edit->isTextAcceptable());
}

// Focus: a field set up to take it later takes it with its text selected,
// unless it was made read-only first (nothing selected); leaving the field with the pointer
// keeps it focused. The state given by hand is kept within the states.
TEST(LineEditWidget, FocusLaterAndTheStatesKept) {
    ShownEdit f;
    ASSERT_TRUE(f.shown);
    // A second field holds the focus first, so that the request below causes a real focus change
    // and not a repeat.
    auto* other = new QLineEdit(&f.window);
    other->move(20, 56);
    other->show();
    other->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return other->hasFocus(); }));
    f.edit->setEditFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(kit_test::waitUntil([&] { return f.edit->edit()->hasFocus(); })) << "asked for focus";
    EXPECT_TRUE(kit_test::waitUntil([&] { return f.edit->mouseStatus() == ui_kit::LineEditWidget::kFocused; }));
    QEvent leave(QEvent::Leave);
    // Sent straight to the container, so its event() has run by the time the status is read.
    QApplication::sendEvent(f.edit, &leave);
    EXPECT_EQ(f.edit->mouseStatus(), ui_kit::LineEditWidget::kFocused) << "the pointer left a focused field";
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(f.edit, &enter);
    EXPECT_EQ(f.edit->mouseStatus(), ui_kit::LineEditWidget::kFocused) << "the pointer came over a focused field";

    // Statuses from normal to read-only are taken; one outside them keeps the last.
    using Edit = ui_kit::LineEditWidget;
    // The rows build on each other: -1 is asked for while the status is read-only and 4 while it
    // is normal. A refused value must leave two different statuses in place, so a fallback to one
    // fixed status would fail.
    for (const auto& [asked, status] : {std::pair<int, int>{Edit::kReadOnly, Edit::kReadOnly},
                                        {-1, Edit::kReadOnly},
                                        {Edit::kNormal, Edit::kNormal},
                                        {Edit::kReadOnly + 1, Edit::kNormal},
                                        {Edit::kReadOnly, Edit::kReadOnly}}) {
        f.edit->setMouseStatus(asked);
        EXPECT_EQ(f.edit->mouseStatus(), status) << asked;
    }
    // Zero is the smallest width accepted, and the hint must report it instead of falling back to
    // the default.
    f.edit->setEditSize(QSize(0, 30));
    EXPECT_EQ(f.edit->sizeHint(), QSize(0, 30));

    for (const bool readOnlyFirst : {false, true}) {
        SCOPED_TRACE(readOnlyFirst ? "made read-only first" : "editable");
        QWidget window;
        window.resize(460, 80);
        auto* edit = new ui_kit::LineEditWidget(&window);
        edit->setupEdit(400, 0, "placeholder", true);
        // Set after setup but before the event loop runs, so the field's delayed selection has to
        // cover this text.
        edit->setText("abc");
        // The delayed call reads the status when it runs, not when it was scheduled, so this is
        // still in time to stop it.
        if (readOnlyFirst) edit->setEditable(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        bool after = false;  // a zero timer started after the field's own
        QTimer::singleShot(0, [&] { after = true; });
        // Once the later timer has fired, the field's own has had its turn, so an empty selection
        // means it declined and not that it is still pending.
        ASSERT_TRUE(kit_test::waitUntil([&] { return after; }));
        if (readOnlyFirst) {
            // (The window may still focus its only field on activation.)
            EXPECT_TRUE(edit->edit()->selectedText().isEmpty()) << "selected for typing over";
        } else {
            // Waited for, because the window may become active only after the timer has run.
            EXPECT_TRUE(kit_test::waitUntil([&] { return edit->edit()->hasFocus(); }));
            EXPECT_EQ(edit->edit()->selectedText(), "abc");
        }
    }
}

// Without a pattern any text passes; with one, only a whole match.
TEST(LineEditWidget, TextPassesOnlyAWholeMatch) {
    // Never shown: the text and the validator work without a visible window.
    QWidget window;
    auto* edit = new ui_kit::LineEditWidget(&window);
    edit->setupEdit(400, 0, "placeholder", false);
    edit->setText("anything");
    EXPECT_TRUE(edit->isTextAcceptable());
    edit->setInputPattern("[0-9]{3}", false, false);
    // setText is not held back by the validator, so an incomplete value can be placed in the
    // field. "12" could still grow into a match, yet it does not pass.
    edit->setText("12");
    EXPECT_FALSE(edit->isTextAcceptable());
    edit->setText("123");
    EXPECT_TRUE(edit->isTextAcceptable());
}

// The field keeps the width its parent gave it; one given none yet gets
// the default width instead of staying invisible.
TEST(LineEditWidget, SetupKeepingWidthFallsBackToTheDefaultWidth) {
    // A width of 1 is the smallest one kept; 0 is where the default of 170 takes over.
    const struct {
        int given;
        int expected;
    } cases[] = {{220, 220}, {1, 1}, {0, 170}};
    for (const auto& c : cases) {
        QWidget parent;
        auto* edit = new ui_kit::LineEditWidget(&parent);
        // Must precede the setup call, which reads the current width.
        edit->setGeometry(16, 120, c.given, 32);
        edit->setupEditKeepingWidth(9, "placeholder");
        EXPECT_EQ(edit->width(), c.expected) << c.given;
        EXPECT_EQ(edit->height(), 32);
        EXPECT_EQ(edit->edit()->maxLength(), 9);
    }
}

// A limit of one character is a limit; none (zero or less) is Qt's largest.
TEST(LineEditWidget, MaxLengthFromOneUpAndNoneBelow) {
    for (const auto& [given, taken] : {std::pair{2, 2}, {1, 1}, {0, 32767}, {-1, 32767}}) {
        QWidget parent;
        auto* edit = new ui_kit::LineEditWidget(&parent);
        // Starting from a limit of 9 shows that zero and below lift a limit already in force.
        edit->setupEditKeepingWidth(9, "placeholder");
        edit->setMaxLength(given);
        EXPECT_EQ(edit->edit()->maxLength(), taken) << given;
    }
}

TEST(LineEditWidget, ReadOnlyLookAndErrorBorder) {
    ShownEdit f;
    ASSERT_TRUE(f.shown);
    // Gives the clear button a reason to be visible, so that its absence below comes from the
    // read-only state.
    f.edit->setText("kept");
    f.edit->setEditable(false);
    EXPECT_EQ(f.edit->mouseStatus(), ui_kit::LineEditWidget::kReadOnly);
    EXPECT_TRUE(f.edit->edit()->isReadOnly());
    EXPECT_TRUE(f.edit->edit()->styleSheet().contains("rgba(0, 0, 0, 89)"));
    EXPECT_FALSE(f.edit->clearButton()->isVisible());
    QEvent enter(QEvent::Enter);
    // Hover is not tracked while read-only, so the status must not move.
    QApplication::sendEvent(f.edit, &enter);
    EXPECT_EQ(f.edit->mouseStatus(), ui_kit::LineEditWidget::kReadOnly);
    f.edit->setEditFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(f.edit->edit()->hasFocus());
    EXPECT_EQ(f.edit->text(), "kept");
    // Out of range, so the read-only status must survive it.
    f.edit->setMouseStatus(7);
    EXPECT_EQ(f.edit->mouseStatus(), ui_kit::LineEditWidget::kReadOnly);
    // The field shows the disabled grey behind its text, not a white edit.
    const QImage readOnly = f.edit->grab().toImage();
    const QRect inner = f.edit->edit()->geometry();
    // Near the right end of the edit, well past the short text, so the pixel shows the container's
    // background through the transparent edit.
    EXPECT_EQ(readOnly.pixelColor(inner.right() - 4, inner.center().y()).name().toStdString(), "#f5f5f5");

    // Set while still read-only: the border is drawn over whichever background the status picks.
    f.edit->setError(true);
    const QImage image = f.edit->grab().toImage();
    // The outermost column at half height, clear of the rounded corners. The bounds below only ask
    // for a clearly red pixel, not an exact shade.
    const QColor border = image.pixelColor(0, f.edit->height() / 2);
    EXPECT_GT(border.red(), 150);
    EXPECT_LT(border.green(), 120);
}

// The field as a user goes over it, clicks into it, types and tabs away:
// its edge (x 0) and fill (x 4) from the state's image, named by the theme's
// tokens of the same colour, and the text's ink once no caret shows.
TEST(LineEditWidget, PaintsEachStateInItsColours) {
    using namespace client::theme;
    // Moves the pointer away before the window opens, so that the field does not start out
    // hovered.
    kit_test::movePointer(QPoint(1900, 1060));
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(window);
    window.resize(460, 120);
    auto* field = new ui_kit::LineEditWidget(&window);
    field->setupEdit(400, 0, QStringLiteral("placeholder"), false);
    field->move(20, 20);
    auto* next = new QLineEdit(&window);
    next->setGeometry(20, 70, 100, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window's first field takes the focus as the window activates: the
    // other one has it to begin with.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // With the focus here, the field starts in its normal state, and a later Tab has somewhere to
    // go.
    next->setFocus(Qt::OtherFocusReason);
    const QPoint middle(field->width() / 2, field->height() / 2);
    const QPoint edge(0, middle.y()), fill(4, middle.y());
    // Waits for the status, as real pointer and focus events are delivered some time after they
    // are caused.
    const auto status = [&](int wanted) { return kit_test::waitUntil([&] { return field->mouseStatus() == wanted; }); };
    // The steps form one sequence, each starting from the pointer position, focus and text the one
    // before left behind, so they cannot be reordered or run alone.
    const struct {
        const char* state;
        std::function<bool()> drive;
        ThemeColorToken edge, fill;
        ThemeColorToken text;  // kFillTransparent: not checked (a caret shows)
    } steps[] = {
        {"normal", [&] { return status(ui_kit::LineEditWidget::kNormal); }, kShadowBlackAlpha38, kFillSolidWhite,
         kFillTransparent},
        {"hovered",
         [&] { return kit_test::movePointer(field->mapToGlobal(middle)) && status(ui_kit::LineEditWidget::kHover); },
         kBorderBlackAlpha89, kFillSolidWhite, kFillTransparent},
        {"focused by a click",
         [&] {
             // No move is needed: the pointer still rests on the field from the hover step.
             return kit_test::pressLeftButton() && kit_test::releaseLeftButton() &&
                    status(ui_kit::LineEditWidget::kFocused);
         },
         kBorderBrand, kFillSolidWhite, kFillTransparent},
        {"focused, typed into, the pointer gone",
         [&] {
             // Typing goes to whichever widget has the focus, so "WWW" in the field proves that
             // the click put it there. The same letters supply the ink for the text checks in the
             // later steps.
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("WWW"));
             return kit_test::movePointer(QPoint(1900, 1060)) && field->text() == QStringLiteral("WWW") &&
                    status(ui_kit::LineEditWidget::kFocused);
         },
         kBorderBrand, kFillSolidWhite, kFillTransparent},
        {"tabbed away",
         [&] {
             // Losing the focus sets the status to normal, and as the pointer has already gone, no
             // hover follows.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             return kit_test::waitUntil([&] { return next->hasFocus(); }) && status(ui_kit::LineEditWidget::kNormal);
         },
         kShadowBlackAlpha38, kFillSolidWhite, kTextBlackAlpha230},
        {"read-only under the pointer",
         [&] {
             // Made read-only first, so the pointer's arrival must not turn into a hover.
             field->setEditable(false);
             return kit_test::movePointer(field->mapToGlobal(middle)) && status(ui_kit::LineEditWidget::kReadOnly);
         },
         kFillTransparent, kFillGray245, kTextBlackAlpha89},
        {"marked wrong",
         [&] {
             // Becoming editable sets the status to normal even though the pointer is still over
             // the field, because hover begins only with a new Enter event. The expected fill is
             // therefore white again, with the error border at the edge.
             field->setEditable(true);
             field->setError(true);
             return status(ui_kit::LineEditWidget::kNormal);
         },
         kBorderRed201, kFillSolidWhite, kTextBlackAlpha230},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        // Stops the test at the first step that fails, since those after it depend on its outcome.
        ASSERT_TRUE(step.drive()) << "status " << field->mouseStatus();
        const QImage painted = field->grab().toImage();
        // A transparent token stands for "not checked" at the edge too, as in the read-only step.
        if (step.edge != kFillTransparent) {
            EXPECT_TRUE(kit_test::paintedAs(painted, edge, {step.edge})) << "edge";
        }
        EXPECT_TRUE(kit_test::paintedAs(painted, fill, {step.fill})) << "fill";
        if (step.text != kFillTransparent) {
            const QPoint ink =
                kit_test::inkPoint(painted, field->edit()->geometry(), kit_test::shownColour({step.fill}));
            // The text tokens are translucent, so the expected ink is the text colour laid over
            // the fill, not the token's colour alone.
            EXPECT_TRUE(kit_test::paintedAs(painted, ink, {step.fill, step.text})) << "text";
        }
    }
}

}  // namespace
