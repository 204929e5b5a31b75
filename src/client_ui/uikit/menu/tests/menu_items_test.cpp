/*
 * Builds menu rows, slider rows and the round tray menu from small hand-made entries, drives them
 * with mouse, key and enter or leave events, and checks what they show and run. For the session
 * menu rows a test sets fields on NewMenuObject nodes, constructs a widget over a node, and reads
 * back the widget's state, geometry and pixels together with the calls gathered by a
 * MethodRecorder. The tray menu is filled from a list of entries and reports through its
 * actionTriggered signal instead. Widgets keep using their nodes, so nodes and recorders are
 * declared before the widgets and outlive them. Some tests send events straight to a widget, while
 * others move the real pointer and have to wait until the screen or the state follows.
 */
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/menu/round_menu_widget.h"
#include "client_ui/uikit/menu/tests/method_recorder.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget_factory.h"
#include "client_ui/uikit/menu/widgets/menu_slider_items.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/tool_tip.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QLabel>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using menu_test::MethodRecorder;
using ui_kit::NewMenuObject;

// A parent radio entry with its custom-bitrate child, as in the quality menu.
struct BitrateTree {
    // The members are built in the order of their declaration, so recorder and parent exist before
    // the child receives their addresses.
    explicit BitrateTree(int parentRate, int parentMax)
        : parent(&recorder, nullptr, 1.0), child(new NewMenuObject(&recorder, &parent, 1.0)) {
        parent.method = QStringLiteral("changeVideoQuality");
        // The child row takes its bitrate and its upper limit from these two fields of the parent,
        // not from its own node.
        parent.int_param = parentRate;
        parent.int_param_ex = parentMax;
        child->item_width = 320;
        child->type = QStringLiteral("quality_custom_control");
    }
    MethodRecorder recorder;
    NewMenuObject parent;
    NewMenuObject* child;  // not in parent's list: freed by the test
};

// Both ends of each range of the slider's scale. An even value is a
// slider step and comes back from its bitrate; an odd one reads as the
// step above it.
TEST(MenuSliderItemTest, BitrateScaleAtTheEndsOfEachRange) {
    // The slider counts half steps, so a value is first rounded up to a step: 41 and 42 are both
    // step 21. The table shows the step size growing: 1 Mbps up to 20, then 5 up to 100 (step 36),
    // 10 up to 200 (step 46), and 50 after that, with 500 at step 51. A value past the last step
    // stays at 500, as 140 shows.
    const struct {
        int value;
        int mbps;
    } cases[] = {
        {0, 0},     {2, 1},     {40, 20},   {41, 25},   {42, 25},   {72, 100},  {73, 110},  {74, 110},
        {92, 200},  {93, 250},  {94, 250},  {100, 400}, {101, 500}, {102, 500}, {140, 500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui_kit::MenuCustomBitrateWidget::bitrateOfValue(c.value), c.mbps) << c.value;
        // Only values that survive a round trip are checked backwards. 73 gives 110, which leads
        // back to 74, and 140 gives 500, which leads back to 102.
        if (c.value % 2 == 0 && c.value <= 102) {
            EXPECT_EQ(2 * ui_kit::MenuCustomBitrateWidget::stepsOfBitrate(c.mbps), c.value) << c.mbps;
        }
    }
    // Bitrates between two steps fall to the step below them.
    const struct {
        int mbps;
        int steps;
    } between[] = {{21, 20}, {24, 20}, {101, 36}, {109, 36}, {201, 46}, {249, 46}, {401, 51}, {900, 51}};
    // The tables hold the edges just under and just over a step: 24 is still step 20 because step
    // 21 starts at 25, and 900 stays at the last step, 51.
    for (const auto& c : between) EXPECT_EQ(ui_kit::MenuCustomBitrateWidget::stepsOfBitrate(c.mbps), c.steps) << c.mbps;
}

TEST(MenuSliderItemTest, BitrateRangesAndCommit) {
    // The slider ends at the step of the parent's limit: 300 is step 48, hence 96. A limit of 0 or
    // above 500 counts as 500, hence 102. The label clamps the rate as well: 0 reads as 30, and
    // 900 under a limit of 300 reads as 300.
    const struct {
        int parentRate;
        int parentMax;
        int sliderMax;
        const char* label;
    } cases[] = {
        {0, 300, 96, "30/300Mbps"},    {0, 0, 102, "30/500Mbps"},      {0, 600, 102, "30/500Mbps"},
        {900, 300, 96, "300/300Mbps"}, {110, 500, 102, "110/500Mbps"},
    };
    for (const auto& c : cases) {
        BitrateTree tree(c.parentRate, c.parentMax);
        // Locals go in reverse order, so the widget is destroyed first, then the child node, and
        // the tree with the parent last.
        std::unique_ptr<NewMenuObject> owned(tree.child);
        ui_kit::MenuCustomBitrateWidget widget(tree.child, nullptr);
        EXPECT_EQ(widget.slider()->maximum(), c.sliderMax) << c.parentMax;
        EXPECT_EQ(widget.rateLabel()->text().toStdString(), c.label) << c.parentMax;
        // Two pixels narrower than the item_width of 320 set on the child.
        EXPECT_EQ(widget.width(), 318);
        EXPECT_FALSE(widget.option()->isChecked()) << "the parent is not checked";
    }
    {
        // A checked parent shows its option checked from the start; a
        // refresh follows the parent.
        BitrateTree checked(110, 500);
        // Set before the widget is built, because the constructor reads the parent's check state.
        checked.parent.check_state = true;
        std::unique_ptr<NewMenuObject> owned(checked.child);
        ui_kit::MenuCustomBitrateWidget widget(checked.child, nullptr);
        EXPECT_TRUE(widget.option()->isChecked());
        checked.parent.check_state = false;
        // The change on the node alone does not reach the option; the widget reads the parent
        // again in this call.
        widget.refreshCheckState();
        EXPECT_FALSE(widget.option()->isChecked()) << "unchecked since";
    }
    EXPECT_EQ(ui_kit::MenuCustomBitrateWidget::bitrateOfValue(74), 110);
    EXPECT_EQ(ui_kit::MenuCustomBitrateWidget::bitrateOfValue(96), 300);
    EXPECT_EQ(ui_kit::MenuCustomBitrateWidget::bitrateOfValue(102), 500);

    BitrateTree tree(0, 500);
    std::unique_ptr<NewMenuObject> owned(tree.child);
    ui_kit::MenuCustomBitrateWidget widget(tree.child, nullptr);
    // 74 is step 37, one step of 10 above the 100 Mbps of step 36, so the label turns to 110.
    widget.slider()->setValue(74);
    EXPECT_EQ(widget.rateLabel()->text(), QStringLiteral("110/500Mbps"));
    EXPECT_TRUE(tree.recorder.calls.isEmpty());  // nothing while the handle moves
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 5000));
    // The release on the slider is what commits: it writes the rate to the parent, checks the
    // parent and runs the parent's method once. No press is needed before it, since the handle was
    // already placed by setValue.
    QTest::mouseRelease(widget.slider(), Qt::LeftButton);
    EXPECT_EQ(tree.parent.int_param, 110);
    EXPECT_TRUE(tree.parent.check_state);
    ASSERT_EQ(tree.recorder.calls.size(), 1);
    // The recorded call carries the Mbps figure, not the slider value of 74.
    EXPECT_EQ(tree.recorder.calls[0].intParam, 110);
    EXPECT_TRUE(widget.option()->isChecked());
    // A click on the already checked option row runs nothing more.
    QTest::mouseClick(widget.option(), Qt::LeftButton);
    EXPECT_EQ(tree.recorder.calls.size(), 1);
    // The second press of a double click paints the row as a press does.
    ui_kit::MenuCustomBitrateOptionWidget* option = widget.option();
    // A pixel close to the right edge, so the colour read is the row's fill.
    const QPoint inside(option->width() - 4, option->height() / 2);
    const auto painted = [&] { return option->grab().toImage().pixelColor(inside); };
    QTest::mousePress(option, Qt::LeftButton, Qt::NoModifier, inside);
    // Kept as the reference colour for a pressed row, so the test does not depend on which colour
    // the theme uses.
    const QColor pressed = painted();
    QTest::mouseRelease(option, Qt::LeftButton, Qt::NoModifier, inside);
    // The released row has to look different first; otherwise the comparison after the double
    // click would prove nothing.
    EXPECT_NE(painted(), pressed);
    QTest::mouseDClick(option, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(painted(), pressed);
    QTest::mouseRelease(option, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(tree.recorder.calls.size(), 1);
    // The wheel does not move the bitrate.
    const int value = widget.slider()->value();
    // An angle of 120 is one notch of an ordinary wheel, enough to move a plain QSlider. The event
    // goes directly to the slider, so the outcome does not depend on the pointer.
    QWheelEvent wheel(QPointF(5, 5), widget.slider()->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.slider(), &wheel);
    EXPECT_EQ(widget.slider()->value(), value);
}

TEST(MenuSliderItemTest, OpacityClampsAndDisabledVolumeStaysSilent) {
    MethodRecorder recorder;
    NewMenuObject node(&recorder, nullptr, 1.0);
    node.method = QStringLiteral("onWindowOpacityChanged");
    // The shown value is held between 10 and 100: 5 is raised to 10, 250 is lowered to 100, and 55
    // passes unchanged.
    for (auto [given, shown] : {std::pair{5, 10}, {250, 100}, {55, 55}}) {
        node.int_param = given;
        ui_kit::MenuOpacityControlWidget opacity(&node, nullptr);
        EXPECT_EQ(opacity.slider()->value(), shown);
        EXPECT_EQ(opacity.size(), QSize(262, 32));
    }
    // A click with any button puts the handle where it lands; the node
    // follows at once.
    {
        // Starting from the lowest value makes the jump to the far end visible.
        node.int_param = 10;
        ui_kit::MenuOpacityControlWidget opacity(&node, nullptr);
        opacity.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opacity, 5000));
        ui_kit::MenuValueSlider* slider = opacity.slider();
        // Two pixels from the right edge lands near the top of the range, but the exact value
        // depends on the handle's size, so the check accepts 95 and above.
        QTest::mouseClick(slider, Qt::RightButton, Qt::NoModifier, QPoint(slider->width() - 2, slider->height() / 2));
        EXPECT_GE(slider->value(), 95);
        ASSERT_FALSE(recorder.calls.isEmpty());
        // Compared with the slider's own value, so the test holds wherever between 95 and 100 the
        // click landed.
        EXPECT_EQ(recorder.calls.last().intParam, slider->value());
    }
    // The same node is now reused for a volume row; the opacity widgets above are out of scope, so
    // none of them still reads it.
    node.enable = false;
    node.method = QStringLiteral("onVolumeChanged");
    node.text = QStringLiteral("Volume");
    node.int_param = 40;
    // The opacity click has already left calls in the recorder, so silence is measured as no
    // growth from this count.
    const int before = recorder.calls.size();
    ui_kit::MenuVolumeControlWidget volume(&node, nullptr);
    // A disabled row shows 0 and not the 40 held by the node, and setting that 0 must not be
    // reported as a volume change.
    EXPECT_EQ(volume.slider()->value(), 0);
    EXPECT_FALSE(volume.slider()->isEnabled());
    EXPECT_EQ(volume.icon()->paths().value(0), QStringLiteral(":/control/menu/new_menu_off_volume_disabled.svg"));
    EXPECT_EQ(recorder.calls.size(), before);
    // A long title puts the slider on a second row.
    node.enable = true;
    // Forty wide letters exceed the width left beside the slider, so the row grows from 32 to 52
    // pixels.
    node.text = QString(40, QLatin1Char('W'));
    ui_kit::MenuVolumeControlWidget tall(&node, nullptr);
    EXPECT_EQ(tall.height(), 52);
}

// A title of up to 110 pixels shares the row with the slider; one pixel
// more puts the slider on a second row.
TEST(MenuSliderItemTest, AVolumeTitleOf110PixelsIsTheWidestBesideTheSlider) {
    // Finds a text that measures exactly the given number of pixels. The widths depend on the font
    // in use, so it tries mixes of up to 39 wide and 39 narrow letters and returns the first that
    // fits. An empty result means that no mix matched, and the caller must stop on it.
    const auto titleOf = [](int width) {
        for (int wide = 0; wide < 40; ++wide) {
            for (int narrow = 0; narrow < 40; ++narrow) {
                const QString text = QString(wide, QLatin1Char('x')) + QString(narrow, QLatin1Char('i'));
                int measured = 0;
                // Uses the measuring function of the menu code with a limit of 236, well above the
                // widths searched for, so the number is comparable with the one the row works
                // with.
                ui_kit::elideMenuText(text, 236, &measured, nullptr);
                if (measured == width) return text;
            }
        }
        return QString();
    };
    MethodRecorder recorder;
    NewMenuObject node(&recorder, nullptr, 1.0);
    node.method = QStringLiteral("onVolumeChanged");
    const struct {
        int titleWidth;
        int height;
    } cases[] = {{110, 32}, {111, 52}};
    for (const auto& c : cases) {
        node.text = titleOf(c.titleWidth);
        ASSERT_FALSE(node.text.isEmpty()) << "no title of " << c.titleWidth << " pixels";
        ui_kit::MenuVolumeControlWidget volume(&node, nullptr);
        EXPECT_EQ(volume.height(), c.height) << c.titleWidth;
        if (c.height == 32) {
            // The slider starts 64 pixels after the title's width and always ends at 290: for a
            // title of 110 it is at 174 with a width of 116.
            EXPECT_EQ(volume.slider()->geometry(), QRect(c.titleWidth + 64, 4, 226 - c.titleWidth, 24));
        } else {
            // On its own row the slider no longer depends on the title: it starts at 44 and is 208
            // wide.
            EXPECT_EQ(volume.slider()->geometry(), QRect(44, 28, 208, 24));
        }
    }
}

// Two command entries in a column, the first with a text too long to show
// whole, on a white window.
struct EntryColumn {
    // Builds the nodes first and then the widgets over them. The first text also contains markup,
    // so that a test can tell plain text from rendered HTML.
    EntryColumn() : parent(&recorder, nullptr, 1.0) {
        longer = new NewMenuObject(&recorder, &parent, 1.0);
        next = new NewMenuObject(&recorder, &parent, 1.0);
        // children() hands out a constant list, so the cast is needed to add to it. Nodes in this
        // list are left to the parent, unlike the child of BitrateTree, which the test frees
        // itself.
        const_cast<QList<NewMenuObject*>&>(parent.children()).append({longer, next});
        longer->text = QStringLiteral("<b>Screen</b> of ") + QString(60, QLatin1Char('w'));
        longer->method = QStringLiteral("switchToNextScreen");
        next->text = QStringLiteral("Next");
        QPalette palette = host.palette();
        // The entry fills are translucent; over plain white the expected screen colour can be
        // worked out from the fill's alpha alone.
        palette.setColor(QPalette::Window, Qt::white);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&host);
        // The 120 pixels on top leave room inside the window for a tip that opens above the first
        // entry.
        column->setContentsMargins(0, 120, 0, 0);
        column->setSpacing(0);
        first = new ui_kit::MenuCommandItemWidget(240, longer, &host);
        second = new ui_kit::MenuCommandItemWidget(240, next, &host);
        column->addWidget(first);
        column->addWidget(second);
    }
    MethodRecorder recorder;
    NewMenuObject parent;
    NewMenuObject* longer;
    NewMenuObject* next;
    QWidget host;  // goes first: its entries read the nodes
    ui_kit::MenuCommandItemWidget* first;
    ui_kit::MenuCommandItemWidget* second;
};

// An entry may carry a small picture right after its text, with a tip of
// its own; an entry without one shows none.
TEST(MenuItemWidgetTest, APictureAfterTheTextSitsBesideItWithItsTip) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    MethodRecorder recorder;
    NewMenuObject plain(&recorder, nullptr, 1.0);
    plain.text = QStringLiteral("Quality");
    NewMenuObject marked(&recorder, nullptr, 1.0);
    marked.text = QStringLiteral("Quality");
    marked.text_follow_icon = QStringLiteral("control/menu/new_menu_triangle");
    // A size unlike the default square, so that the geometry check below shows the node's size was
    // used.
    marked.text_follow_icon_size = QSize(14, 10);
    marked.text_follow_tips = QStringLiteral("Only on wired networks");
    QWidget host;
    auto* without = new ui_kit::MenuCommandItemWidget(240, &plain, &host);
    auto* with = new ui_kit::MenuCommandItemWidget(240, &marked, &host);
    // The lookup by object name must find nothing here, not merely a hidden label.
    EXPECT_EQ(without->findChild<ui_kit::SvgLabel*>(QStringLiteral("textFollowImage")), nullptr);
    auto* picture = with->findChild<ui_kit::SvgLabel*>(QStringLiteral("textFollowImage"));
    ASSERT_NE(picture, nullptr);
    auto* text = with->findChild<QWidget*>(QStringLiteral("menuItemText"));
    ASSERT_NE(text, nullptr);
    // QRect::right() is the last pixel inside, so 1 is added to reach the edge, then a gap of 4.
    // Vertically the picture is centred in the 32-pixel row: (32 - 10) / 2 gives 11.
    EXPECT_EQ(picture->geometry(), QRect(text->geometry().right() + 1 + 4, (32 - 10) / 2, 14, 10));
    // The leading bracket and the closing tag show that the tip is the whole content of a
    // paragraph.
    EXPECT_TRUE(picture->toolTip().contains(QStringLiteral(">Only on wired networks</p>")))
        << picture->toolTip().toStdString();
}

// The whole text of a shortened entry shows, as plain text, above the entry
// while the pointer rests on it: never over the entry below.
TEST(MenuItemWidgetTest, AShortenedEntryShowsItsWholeTextAboveItself) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    EntryColumn entries;
    ui_kit::MenuCommandItemWidget* first = entries.first;
    ui_kit::MenuCommandItemWidget* second = entries.second;
    QWidget& host = entries.host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Both conditions are needed: the first entry must be shortened to have a tip at all, and the
    // second must not, so that moving there hides the tip without bringing up another.
    ASSERT_TRUE(first->textElided());
    ASSERT_FALSE(second->textElided());

    // The tip is shared between widgets, so asking for it with the window's pixel ratio gives the
    // object that the entry will show.
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(host.devicePixelRatioF());
    ASSERT_TRUE(kit_test::movePointer(first->mapToGlobal(first->rect().center())));
    // The tip appears some time after the pointer arrives, so its visibility is polled instead of
    // read once.
    ASSERT_TRUE(kit_test::waitUntil([&] { return tip->isVisible(); }));
    // The expected text still has its <b> tags, which together with the plain text format shows
    // that they are not interpreted.
    EXPECT_EQ(tip->contentLabel()->text(), entries.longer->text);
    EXPECT_EQ(tip->contentLabel()->textFormat(), Qt::PlainText);
    const QRect below(second->mapToGlobal(QPoint(0, 0)), second->size());
    EXPECT_FALSE(tip->geometry().intersects(below));
    // The tip's last row may touch the entry's top edge but not reach further down.
    EXPECT_LE(tip->geometry().bottom(), first->mapToGlobal(QPoint(0, 0)).y());
    kit_test::saveScreenShot(&host, QStringLiteral("menu_entry_whole_text_tip"));

    ASSERT_TRUE(kit_test::movePointer(second->mapToGlobal(second->rect().center())));
    // The pointer has to leave first; otherwise the tip from the earlier hover could pass for one
    // shown by the disabled entry.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !tip->isVisible(); }));
    first->setItemEnabled(false);
    ASSERT_TRUE(kit_test::movePointer(first->mapToGlobal(first->rect().center())));
    // Absence cannot be waited for, so the test gives the tip a short time to appear before
    // looking.
    QTest::qWait(50);
    EXPECT_FALSE(tip->isVisible()) << "a disabled entry offers nothing";
}

// A real left press on an entry: the entry shows pressed on the screen at
// once and the tip shown on hover goes; the release runs the entry once.
TEST(MenuItemWidgetTest, APressShowsTheEntryPressedAndHidesItsTipTheReleaseRunsIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    EntryColumn entries;
    ui_kit::MenuCommandItemWidget* first = entries.first;
    QWidget& host = entries.host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(host.devicePixelRatioF());
    ASSERT_TRUE(kit_test::movePointer(first->mapToGlobal(first->rect().center())));
    // The tip must be up before the press, or its disappearance afterwards would show nothing.
    ASSERT_TRUE(kit_test::waitUntil([&] { return tip->isVisible(); }));

    // A point of the entry's background, left of its text; its fill over white.
    const QPoint probe = first->mapTo(&host, QPoint(8, first->height() / 2));
    // Black with alpha a painted over white leaves 255 - a in each channel: an alpha of 23 would
    // give 232, one of 40 would give 215.
    const auto overWhite = [](ui_kit::ThemeColorToken token) { return 255 - ui_kit::themeColor(token).alpha(); };
    // Reads the real screen and not a grab, so the fill must actually have been shown. A
    // difference of 3 allows for rounding when blending; equal channels rule out a tinted pixel.
    const auto shows = [&](ui_kit::ThemeColorToken token) {
        const QColor shown = kit_test::screenPixel(host, probe);
        return std::abs(shown.red() - overWhite(token)) <= 3 && shown.red() == shown.green() &&
               shown.green() == shown.blue();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return shows(client::theme::kFillBlackAlpha23); }))
        << "hovered: " << kit_test::screenPixel(host, probe).name().toStdString();

    // Moves the real button 1 through the X server, so that the event takes the same way as a
    // user's press. Down and up are sent apart to allow looking at the screen in between.
    const auto xdotool = [](const char* action) {
        return orvo_test::runProcess({"xdotool", action, "1"}).exitCode == 0;
    };
    ASSERT_TRUE(xdotool("mousedown"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return shows(client::theme::kBorderBlackAlpha40); }))
        << "pressed: " << kit_test::screenPixel(host, probe).name().toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !tip->isVisible(); })) << "the tip stays over a pressed entry";
    kit_test::saveScreenShot(&host, QStringLiteral("menu_entry_pressed"));
    EXPECT_TRUE(entries.recorder.calls.isEmpty()) << "a press alone runs nothing";

    ASSERT_TRUE(xdotool("mouseup"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !entries.recorder.calls.isEmpty(); }));
    // A second run caused by the same release would arrive within this pause and fail the count
    // after it.
    QTest::qWait(50);
    ASSERT_EQ(entries.recorder.calls.size(), 1);
    EXPECT_EQ(entries.recorder.calls[0].method, QStringLiteral("switchToNextScreen"));

    // The second press of a double click shows pressed too. (Away and back
    // first, so that the next press does not pair with the one before.)
    ASSERT_TRUE(kit_test::movePointer(entries.second->mapToGlobal(entries.second->rect().center())));
    // Coming back puts the entry in its hovered state again before the next press.
    ASSERT_TRUE(kit_test::movePointer(first->mapToGlobal(first->rect().center())));
    // One process sends the full click and the second press, so the two presses follow each other
    // closely enough to count as a double click.
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1", "mousedown", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return shows(client::theme::kBorderBlackAlpha40); }))
        << "pressed again: " << kit_test::screenPixel(host, probe).name().toStdString();
    ASSERT_TRUE(xdotool("mouseup"));
    // The last release must also clear the pressed fill, even though it runs nothing.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !shows(client::theme::kBorderBlackAlpha40); }));
    EXPECT_EQ(entries.recorder.calls.size(), 1) << "the entry ran once; the menus are closing";
}

// Another button neither presses an entry nor runs it, also while the left
// button holds the entry pressed.
TEST(MenuItemWidgetTest, OnlyTheLeftButtonPressesAndRunsAnEntry) {
    // No display check here: all events are sent directly to the widget and the outcome is read
    // from its state, not from the screen.
    EntryColumn entries;
    ui_kit::MenuCommandItemWidget* first = entries.first;
    const QPoint at(8, first->height() / 2);
    QTest::mousePress(first, Qt::RightButton, {}, at);
    EXPECT_NE(first->state(), ui_kit::kItemPressed);
    // Built by hand so that the widget receives exactly one double-click event with the right
    // button, the event that with the left button would count as a press.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, first->mapToGlobal(at), Qt::RightButton,
                            Qt::RightButton, {});
    QApplication::sendEvent(first, &doubleClick);
    EXPECT_NE(first->state(), ui_kit::kItemPressed);
    QTest::mouseRelease(first, Qt::RightButton, {}, at);
    EXPECT_TRUE(entries.recorder.calls.isEmpty());

    QTest::mousePress(first, Qt::LeftButton, {}, at);
    EXPECT_EQ(first->state(), ui_kit::kItemPressed);
    // The right release arrives while the left button still holds the entry. It must neither run
    // the entry nor end the press, or the left release that follows would do nothing.
    QTest::mouseRelease(first, Qt::RightButton, {}, at);
    EXPECT_EQ(first->state(), ui_kit::kItemPressed);
    EXPECT_TRUE(entries.recorder.calls.isEmpty());
    QTest::mouseRelease(first, Qt::LeftButton, {}, at);
    ASSERT_EQ(entries.recorder.calls.size(), 1);
    EXPECT_EQ(entries.recorder.calls[0].method, QStringLiteral("switchToNextScreen"));
}

// A session menu's entries on a white panel as the pointer goes over them:
// the entry under the pointer in the hover fill, a pressed one in the press
// fill, the others clear; the text in its own colour (plain, red, the grey
// of a disabled entry, which never takes the hover); the custom bitrate row
// the same, and clear again once the pointer has left it.
TEST(MenuItemWidgetTest, EntriesPaintTheirStatesInTheirColours) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    using namespace client::theme;
    // Puts the pointer far from the window, so that no row begins hovered in the first step.
    kit_test::movePointer(QPoint(1900, 1060));
    MethodRecorder recorder;
    NewMenuObject parent(&recorder, nullptr, 1.0);
    auto* plain = new NewMenuObject(&recorder, &parent, 1.0);
    auto* red = new NewMenuObject(&recorder, &parent, 1.0);
    auto* disabled = new NewMenuObject(&recorder, &parent, 1.0);
    const_cast<QList<NewMenuObject*>&>(parent.children()).append({plain, red, disabled});
    plain->text = QStringLiteral("Next screen");
    plain->method = QStringLiteral("switchToNextScreen");
    red->text = QStringLiteral("Disconnect");
    red->red_text = true;
    disabled->text = QStringLiteral("Lock screen");
    disabled->enable = false;
    BitrateTree tree(0, 500);
    // Declared before host, so the bitrate row inside host is destroyed before the node it reads.
    std::unique_ptr<NewMenuObject> ownedChild(tree.child);
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(host);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* plainEntry = new ui_kit::MenuCommandItemWidget(240, plain, &host);
    auto* redEntry = new ui_kit::MenuCommandItemWidget(240, red, &host);
    auto* disabledEntry = new ui_kit::MenuCommandItemWidget(240, disabled, &host);
    auto* bitrate = new ui_kit::MenuCustomBitrateWidget(tree.child, &host);
    for (QWidget* row : std::initializer_list<QWidget*>{plainEntry, redEntry, disabledEntry, bitrate}) {
        column->addWidget(row);
    }
    ui_kit::MenuCustomBitrateOptionWidget* option = bitrate->option();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The disabled state comes from the node at construction; the steps below rely on it never
    // changing.
    ASSERT_EQ(disabledEntry->state(), ui_kit::kItemDisabled);

    struct Entry {
        ui_kit::MenuTextItemWidget* widget;
        ThemeColorToken text;
    };
    const Entry entries[] = {{plainEntry, kTextDeepPrimary}, {redEntry, kTextRed201}, {disabledEntry, kTextGray167}};
    const auto pointAt = [&](QWidget* row) { return kit_test::movePointer(row->mapToGlobal(row->rect().center())); };
    // Tells whether the bitrate option shows a fill, read near its right edge. The option is
    // judged by its pixels here, both for the checks and for waiting on hover.
    const auto optionShows = [&](ThemeColorToken fill) {
        return kit_test::paintedAs(option->grab().toImage(), QPoint(option->width() - 4, option->height() / 2), {fill});
    };
    // Each step continues from where the one before left the pointer, so the order matters. In the
    // states compared below, 0 is a row at rest, 1 a hovered one and 2 a pressed one. The fills
    // are listed in the order of entries: plain, red, disabled.
    const struct {
        const char* state;
        std::function<bool()> drive;
        std::vector<ThemeColorToken> fills;  // per entry
        ThemeColorToken optionFill;
    } steps[] = {
        {"nothing under the pointer", [] { return true; }, {kFillTransparent, kFillTransparent, kFillTransparent},
         kFillTransparent},
        {"pointer on the plain entry",
         [&] { return pointAt(plainEntry) && kit_test::waitUntil([&] { return plainEntry->state() == 1; }); },
         {kFillBlackAlpha23, kFillTransparent, kFillTransparent}, kFillTransparent},
        {"pointer on the red entry",
         [&] {
             // The plain entry must be back at rest in the same moment, so that two rows are never
             // highlighted together.
             return pointAt(redEntry) && kit_test::waitUntil([&] { return redEntry->state() == 1; }) &&
                    plainEntry->state() == 0;
         },
         {kFillTransparent, kFillBlackAlpha23, kFillTransparent}, kFillTransparent},
        {"pointer on the disabled entry",
         [&] {
             // The disabled entry's state does not change when the pointer arrives, so the red
             // entry losing its hover is what shows that the move has taken effect.
             return pointAt(disabledEntry) && kit_test::waitUntil([&] { return redEntry->state() == 0; }) &&
                    disabledEntry->state() == ui_kit::kItemDisabled;
         },
         {kFillTransparent, kFillTransparent, kFillTransparent}, kFillTransparent},
        {"pointer on the bitrate row",
         [&] { return pointAt(option) && kit_test::waitUntil([&] { return bool(optionShows(kFillBlackAlpha23)); }); },
         {kFillTransparent, kFillTransparent, kFillTransparent}, kFillBlackAlpha23},
        {"the bitrate row left",
         [&] { return pointAt(plainEntry) && kit_test::waitUntil([&] { return bool(optionShows(kFillTransparent)); }); },
         {kFillBlackAlpha23, kFillTransparent, kFillTransparent}, kFillTransparent},
        {"the plain entry pressed",
         [&] {
             // Does not move the pointer: the step before has left it on the plain entry. The
             // button stays down until after the loop, so that the pressed look can be checked.
             return kit_test::pressLeftButton() && kit_test::waitUntil([&] { return plainEntry->state() == 2; });
         },
         {kBorderBlackAlpha40, kFillTransparent, kFillTransparent}, kFillTransparent},
    };
    for (const auto& step : steps) {
        // Adds the step's name to each failure inside the loop, since the same checks run for all
        // steps.
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(step.drive());
        for (int i = 0; i < 3; ++i) {
            const Entry& entry = entries[i];
            // One picture serves both checks, so fill and text are judged at the same moment.
            const QImage painted = entry.widget->grab().toImage();
            const ThemeColorToken fill = step.fills[i];
            EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(8, entry.widget->height() / 2), {fill}))
                << "fill of " << entry.widget->textLabel()->text().toStdString();
            // Looks within the label for a pixel that differs from the fill. The letters'
            // positions depend on the font, so a fixed point could fall between them.
            const QPoint ink = kit_test::inkPoint(painted, entry.widget->textLabel()->geometry(),
                                                  kit_test::shownColour({fill}));
            // The colours are listed from the bottom up: the fill first, then the text over it.
            EXPECT_TRUE(kit_test::paintedAs(painted, ink, {fill, entry.text}))
                << "text of " << entry.widget->textLabel()->text().toStdString();
        }
        // Checked in each step too, so a hover on an entry that also lit the bitrate row would be
        // found.
        EXPECT_TRUE(optionShows(step.optionFill)) << "bitrate row";
    }
    // Ends the press begun in the last step; the entry runs on this release, not before.
    ASSERT_TRUE(kit_test::releaseLeftButton());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !recorder.calls.isEmpty(); }));
    EXPECT_EQ(recorder.calls[0].method, QStringLiteral("switchToNextScreen"));
}

TEST(MenuItemWidgetTest, TextItemsElideDependAndRefresh) {
    MethodRecorder recorder;
    NewMenuObject parent(&recorder, nullptr, 1.0);
    auto* silent = new NewMenuObject(&recorder, &parent, 1.0);
    auto* restore = new NewMenuObject(&recorder, &parent, 1.0);
    const_cast<QList<NewMenuObject*>&>(parent.children()).append({silent, restore});
    silent->menu_name = QStringLiteral("silent");
    silent->check_state = false;
    silent->left_icon = QStringLiteral("control/menu/new_menu_checked");
    // The text is far wider than the 240 pixels of the row and holds tags, so the shortening also
    // meets markup characters.
    silent->text = QStringLiteral("<i>") + QString(80, QLatin1Char('x')) + QStringLiteral("</i>");
    // The general notice gives way to the one for the current check state, so this short text is
    // not the one expected below.
    silent->notice_text = QStringLiteral("n");
    silent->checked_notice_text = QStringLiteral("checked notice");
    silent->unchecked_notice_text = QStringLiteral("unchecked notice");
    restore->menu_name = QStringLiteral("restore");
    restore->text = QStringLiteral("<b>x</b>");
    // The dependency is given by menu_name and looked up among the entries of the same parent:
    // restore follows the check state of silent.
    restore->depends_on = QStringLiteral("silent");

    ui_kit::MenuCheckItemWidget check(240, silent, nullptr);
    EXPECT_TRUE(check.textElided());
    // The row itself is never shown, so isVisible() would be false in either case; isVisibleTo()
    // tells whether the icon would appear with its row.
    EXPECT_FALSE(check.leftIcon()->isVisibleTo(&check));
    EXPECT_TRUE(check.noticeLabel()->text().contains(QStringLiteral("unchecked notice")));
    // The notice under the text makes the row taller than the plain 32 pixels.
    EXPECT_GT(check.height(), 32);
    // A round trip through the disabled state; the checks after the refresh then show that the
    // icon and notice still follow the node.
    check.setItemEnabled(false);
    check.setItemEnabled(true);

    silent->check_state = true;
    check.refreshCheckState();
    EXPECT_TRUE(check.leftIcon()->isVisibleTo(&check));
    // The bracket matters: "unchecked notice" also contains "checked notice", but only the right
    // text begins directly after the tag.
    EXPECT_TRUE(check.noticeLabel()->text().contains(QStringLiteral(">checked notice")));

    // Must be set before the next widget is built, because the dependent entry works out its state
    // from the other node in its constructor.
    silent->check_state = false;
    ui_kit::MenuRadioItemWidget dependent(240, restore, nullptr);
    EXPECT_EQ(dependent.state(), ui_kit::kItemDisabled);
    // Peer-provided entry texts show literally.
    EXPECT_EQ(dependent.textLabel()->textFormat(), Qt::PlainText);
    // Disabled: no click goes through.
    dependent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dependent, 5000));
    // Goes to a window already exposed, so a missing call is due to the disabled state and not to
    // a widget that was not on screen.
    QTest::mouseClick(&dependent, Qt::LeftButton);
    EXPECT_TRUE(recorder.calls.isEmpty());

    // A submenu entry shows hover but never triggers.
    restore->method = QStringLiteral("quitControl");
    ui_kit::MenuSubmenuItemWidget submenu(240, restore, nullptr);
    submenu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&submenu, 5000));
    QTest::mouseClick(&submenu, Qt::LeftButton);
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST(MenuItemWidgetTest, ALabelShowsItsNoticeBesideItsIcon) {
    struct Case {
        const char* notice;
        bool paragraph;
    };
    // The icon must appear and stay in its place in both cases; only the paragraph depends on the
    // notice being present.
    for (const Case& c : {Case{"Some resolutions cannot be chosen on this host.", true}, Case{"", false}}) {
        // The label runs nothing, so the node needs no object to receive calls.
        NewMenuObject node(nullptr, nullptr, 1.0);
        node.notice_text = QString::fromUtf8(c.notice);
        node.left_icon = QStringLiteral("control/menu/new_menu_checked");
        ui_kit::MenuLabelWidget label(240, &node, nullptr);
        const QList<ui_kit::HtmlLabel*> paragraphs = label.findChildren<ui_kit::HtmlLabel*>();
        ASSERT_EQ(paragraphs.size(), c.paragraph ? 1 : 0) << c.notice;
        const QList<ui_kit::SvgLabel*> icons = label.findChildren<ui_kit::SvgLabel*>();
        ASSERT_EQ(icons.size(), 1) << c.notice;
        // Sixteen pixels from the left and from there to 32, which leaves a gap of 12 before the
        // paragraph at 44.
        EXPECT_EQ(icons[0]->geometry(), QRect(16, 11, 16, 16)) << c.notice;
        if (!c.paragraph) continue;
        const ui_kit::HtmlLabel* paragraph = paragraphs[0];
        EXPECT_TRUE(paragraph->text().contains(node.notice_text));
        EXPECT_EQ(paragraph->pos(), QPoint(44, 6));
        // The 56 pixels taken off are 44 on the left, for the icon and its gap, and 12 on the
        // right: 184 remain.
        EXPECT_EQ(paragraph->width(), 240 - 56);
        // The height follows the wrapped text, with 6 pixels above and 6 below it.
        EXPECT_EQ(label.size(), QSize(240, paragraph->height() + 12));
    }
}

TEST(MenuItemWidgetTest, FactoryKnowsExactTypeWords) {
    NewMenuObject node(nullptr, nullptr, 1.0);
    node.item_width = 320;
    // The words are matched by case, so "Split" is unknown although "split" is built below. "menu"
    // and "action" give no widget from this function either, and the caller has to handle a null
    // result.
    EXPECT_EQ(ui_kit::createMenuItemWidget(QStringLiteral("Split"), 200, &node, nullptr), nullptr);
    EXPECT_EQ(ui_kit::createMenuItemWidget(QStringLiteral("menu"), 200, &node, nullptr), nullptr);
    EXPECT_EQ(ui_kit::createMenuItemWidget(QStringLiteral("action"), 200, &node, nullptr), nullptr);
    EXPECT_EQ(ui_kit::createMenuItemWidget(QStringLiteral("custom_label"), 200, nullptr, nullptr), nullptr)
        << "a known word without its menu entry builds nothing";
    std::unique_ptr<QWidget> split(ui_kit::createMenuItemWidget(QStringLiteral("split"), 200, &node, nullptr));
    // A separator takes the full width it is given and is one pixel high.
    EXPECT_EQ(split->size(), QSize(200, 1));
    NewMenuObject parent(nullptr, nullptr, 1.0);
    NewMenuObject child(nullptr, &parent, 1.0);
    // The bitrate row takes its width from this field and not from the argument: the 999 passed in
    // is ignored and 320 becomes 318. It also needs a parent node, since it reads its rate from
    // there.
    child.item_width = 320;
    std::unique_ptr<QWidget> bitrate(
        ui_kit::createMenuItemWidget(QStringLiteral("quality_custom_control"), 999, &child, nullptr));
    EXPECT_EQ(bitrate->width(), 318);
}

TEST(RoundMenuTest, RowsSeparatorsMaskAndOneTrigger) {
    ui_kit::RoundMenuWidget menu;
    // In each entry the first value is the id reported on a click, the fourth marks a disabled row
    // and the last one, when 1, a separator. The ids differ although two rows share text and icon,
    // so a wrong trigger can be told apart.
    ui_kit::buildRoundMenuItems(
        &menu, {
                   {1, QStringLiteral("common/tray/show"), QStringLiteral("Show main interface"), false, 0},
                   {0, {}, {}, false, 1},
                   {2, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), true, 0},
                   {3, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), false, 0},
               });
    EXPECT_EQ(menu.width(), 126);
    QSignalSpy triggered(&menu, &ui_kit::RoundMenuWidget::actionTriggered);
    menu.popup(QPoint(300, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    QList<ui_kit::RoundMenuItem*> rows = menu.findChildren<ui_kit::RoundMenuItem*>();
    // Four entries but three rows: the separator is not a RoundMenuItem, so rows[1] is the
    // disabled entry with id 2.
    ASSERT_EQ(rows.size(), 3);
    for (ui_kit::RoundMenuItem* row : rows) {
        EXPECT_EQ(row->height(), 28);
        // The text's box: 80 wide, 18 high, so 12-pixel text is whole.
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        // The row has more than one label, so the test looks for any that has the size of the text
        // box and is not empty.
        const bool hasTextBox = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->size() == QSize(80, 18) && !label->text().isEmpty();
        });
        EXPECT_TRUE(hasTextBox);
    }
    ui_kit::RoundMenuItem* disabled = rows[1];
    // 3 is the disabled state; 0 to 2 are rest, hover and press, as for the other menu entries.
    EXPECT_EQ(disabled->state(), 3);
    // The mask lies over the whole row and gives it the faded look; the click after this must not
    // get past it.
    ASSERT_NE(disabled->mask(), nullptr);
    EXPECT_TRUE(disabled->mask()->isVisibleTo(disabled));
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 0);
    // Press, move out and release outside: no click.
    QTest::mousePress(rows[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The row is 28 pixels high, so y = 50 lies outside it although the release is still delivered
    // to the same widget.
    QTest::mouseRelease(rows[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 50));
    EXPECT_EQ(triggered.count(), 0);
    // Another button's press leaves the row unpressed.
    QEvent leave(QEvent::Leave);
    // Brings the row back to rest after the abandoned press, so that the state of 0 checked below
    // can only be changed by the right button.
    QCoreApplication::sendEvent(rows[0], &leave);
    QTest::mousePress(rows[0], Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(rows[0]->state(), 0);
    EXPECT_EQ(triggered.count(), 0);
    QTest::mouseClick(rows[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(triggered.count(), 1);
    // The signal's first argument is the id of the entry, not its position in the menu.
    EXPECT_EQ(triggered[0][0].toInt(), 1);
    // The second press of a double click paints the row pressed.
    ui_kit::RoundMenuItem* quit = rows[2];
    const QPoint edge(quit->width() - 4, quit->height() / 2);
    QTest::mouseDClick(quit, Qt::LeftButton, Qt::NoModifier, edge);
    // The expected colour is opaque, so the pixel can be compared directly, without regard to the
    // panel under it.
    EXPECT_EQ(quit->grab().toImage().pixelColor(edge), ui_kit::themeColor(client::theme::kFillGray224Alt));
    // Released outside the row, so the double click ends without triggering the entry.
    QTest::mouseRelease(quit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 50));
    // The mask must follow each later change as well, not just the flag given when the menu was
    // filled.
    disabled->setItemEnabled(true);
    EXPECT_FALSE(disabled->mask()->isVisibleTo(disabled));
    disabled->setItemEnabled(false);
    EXPECT_TRUE(disabled->mask()->isVisibleTo(disabled));
}

// The pointer entering a row paints it hovered and makes its action the
// menu's active one; leaving takes both back. The menu opens at a point of
// the widget it is placed against.
TEST(RoundMenuTest, PointerOverARowHighlightsItAndItsAction) {
    ui_kit::RoundMenuWidget menu;
    ui_kit::buildRoundMenuItems(
        &menu, {
                   {1, QStringLiteral("common/tray/show"), QStringLiteral("Show main interface"), false, 0},
                   {2, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), false, 0},
               });
    QWidget anchor;
    anchor.setGeometry(200, 150, 100, 100);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor, 5000));
    // Worked out from the anchor once it is on screen, since its final position may differ from
    // the one requested.
    const QPoint expected = anchor.mapToGlobal(QPoint(10, 20));
    menu.popupAt(QPoint(10, 20), &anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    // The position is polled because the window system may place the menu a little after it is
    // exposed.
    EXPECT_TRUE(kit_test::waitUntil([&] { return menu.pos() == expected; }))
        << menu.pos().x() << "," << menu.pos().y();
    QList<ui_kit::RoundMenuItem*> rows = menu.findChildren<ui_kit::RoundMenuItem*>();
    ASSERT_EQ(rows.size(), 2);
    // The actions run parallel to the rows, one each in the same order, which lets actions[1]
    // stand for rows[1].
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 2);
    ui_kit::RoundMenuItem* quit = rows[1];
    const QPoint inside(quit->width() - 4, quit->height() / 2);
    // The event is sent by hand so that the result does not depend on where the real pointer is;
    // the point is given in the row's and in the global coordinates.
    QEnterEvent enter(inside, quit->mapToGlobal(inside), quit->mapToGlobal(inside));
    QApplication::sendEvent(quit, &enter);
    // The active action matters beyond the paint: the arrow keys move on from it.
    EXPECT_EQ(menu.activeAction(), actions[1]);
    EXPECT_EQ(quit->grab().toImage().pixelColor(inside), ui_kit::themeColor(client::theme::kFillGray233));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(quit, &leave);
    // Without this the row would stay selected for the keyboard after the pointer has gone.
    EXPECT_EQ(menu.activeAction(), nullptr);
    EXPECT_NE(quit->grab().toImage().pixelColor(inside), ui_kit::themeColor(client::theme::kFillGray233));
    // Leaving a row that is not the active one leaves the active one be.
    QApplication::sendEvent(quit, &enter);
    // Enter and leave events of two rows can arrive in either order, so a late leave from the old
    // row must not clear the highlight of the new one.
    QApplication::sendEvent(rows[0], &leave);
    EXPECT_EQ(menu.activeAction(), actions[1]);
}

// The tray menu as the user goes over it with the pointer and the keys:
// the row under the pointer (or reached with Down) in the hover fill, a
// pressed row in the pressed fill, the others showing the menu's own panel;
// a disabled row never takes the hover.
TEST(RoundMenuTest, RowsPaintTheirStateOverTheMenuPanel) {
    using namespace client::theme;
    // Moves the pointer away from where the menu will open, so that the first step starts with no
    // row hovered.
    kit_test::movePointer(QPoint(1900, 1060));
    ui_kit::RoundMenuWidget menu;
    ui_kit::buildRoundMenuItems(
        &menu, {
                   {1, QStringLiteral("common/tray/show"), QStringLiteral("Show main interface"), false, 0},
                   {2, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), false, 0},
                   {3, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), true, 0},
               });
    QSignalSpy triggered(&menu, &ui_kit::RoundMenuWidget::actionTriggered);
    menu.popup(QPoint(300, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    const QList<ui_kit::RoundMenuItem*> rows = menu.findChildren<ui_kit::RoundMenuItem*>();
    ASSERT_EQ(rows.size(), 3);
    ui_kit::RoundMenuItem* show = rows[0];
    ui_kit::RoundMenuItem* quit = rows[1];
    ui_kit::RoundMenuItem* disabled = rows[2];
    // Gives a row's probe point in the coordinates of the menu, because the whole menu is grabbed
    // and not the single row. It is near the right edge, away from the text.
    const auto probe = [&](ui_kit::RoundMenuItem* row) {
        return row->mapTo(&menu, QPoint(row->width() - 4, row->height() / 2));
    };
    const auto pointAt = [&](ui_kit::RoundMenuItem* row) {
        return kit_test::movePointer(row->mapToGlobal(row->rect().center()));
    };
    // The colours of each list are blended in order, the panel first and the row's fill on top; a
    // row at rest adds nothing to the panel.
    const std::vector<ThemeColorToken> panel{kFillAlmostWhiteAlpha250}, hovered{kFillAlmostWhiteAlpha250, kFillGray233},
        pressed{kFillAlmostWhiteAlpha250, kFillGray224Alt};
    // The mask changes the colours of this row, so its first look is kept as the reference and
    // each step must leave it unchanged.
    const QColor disabledLook = menu.grab().toImage().pixelColor(probe(disabled));
    // The steps build on each other. The Down key needs the first row active, and the last step
    // leaves the button pressed for the release after the loop.
    const struct {
        const char* state;
        std::function<bool()> drive;
        std::vector<std::pair<ui_kit::RoundMenuItem*, std::vector<ThemeColorToken>>> points;
    } steps[] = {
        {"nothing under the pointer", [] { return true; }, {{show, panel}, {quit, panel}}},
        {"pointer on the first row",
         [&] { return kit_test::waitUntil([&] { return pointAt(show) && show->state() == 1; }); },
         {{show, hovered}, {quit, panel}}},
        {"Down to the second row",
         [&] {
             // The real pointer still rests on the first row, so this shows that the keyboard
             // takes the highlight away from a row without the pointer leaving it.
             QTest::keyClick(&menu, Qt::Key_Down);
             // value(1) gives a null pointer if there is no second action, where an index would be
             // out of range.
             return kit_test::waitUntil([&] { return menu.activeAction() == menu.actions().value(1); });
         },
         {{show, panel}, {quit, hovered}}},
        {"pointer on the disabled row",
         [&] {
             // Neither the key's row nor the pointer's earlier row may keep its highlight; the
             // disabled row itself gives no sign that the pointer has arrived.
             return kit_test::waitUntil([&] { return pointAt(disabled) && show->state() == 0 && quit->state() == 0; });
         },
         {{show, panel}, {quit, panel}}},
        {"second row pressed",
         [&] {
             // The hover is awaited before the press, so the press is sure to reach this row. The
             // move is repeated in each attempt until the row reacts.
             return kit_test::waitUntil([&] { return pointAt(quit) && quit->state() == 1; }) &&
                    kit_test::pressLeftButton() && kit_test::waitUntil([&] { return quit->state() == 2; });
         },
         {{show, panel}, {quit, pressed}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(step.drive());
        // Taken once after the step has settled, so all rows are compared in the same picture.
        const QImage painted = menu.grab().toImage();
        for (const auto& [row, expected] : step.points) {
            EXPECT_TRUE(kit_test::paintedAs(painted, probe(row), expected)) << row->objectName().toStdString()
                                                                            << " row " << rows.indexOf(row);
        }
        EXPECT_EQ(disabled->state(), 3);
        EXPECT_EQ(painted.pixelColor(probe(disabled)), disabledLook) << "the disabled row";
    }
    ASSERT_TRUE(kit_test::releaseLeftButton());
    // The signal comes after the release has passed through the window system, so the count is
    // polled.
    ASSERT_TRUE(kit_test::waitUntil([&] { return triggered.count() == 1; }));
    EXPECT_EQ(triggered[0][0].toInt(), 2);
}

}  // namespace

namespace {

// Each menu row's icon is a picture of its own: no two row icons render
// alike (the check, radio, chevron and disabled states are not rows).
TEST(MenuIconsTest, EveryRowHasItsOwnPicture) {
    // The icons are looked up under ":/", the Qt resource system, so the resources have to be
    // registered before the folder is listed.
    ui_kit::ensureMenuResources();
    const QStringList files = QDir(QStringLiteral(":/control/menu")).entryList({QStringLiteral("new_menu_*.svg")});
    // Guards against an empty or partial listing, with which the loop would pass without comparing
    // anything.
    ASSERT_GT(files.size(), 30);
    QHash<QByteArray, QString> seen;
    // A contact sheet with eight cells of 48 pixels in a row. The extra row covers a remainder: 33
    // files give 33 / 8 + 1 = 5 rows.
    QImage sheet(8 * 48, (files.size() / 8 + 1) * 48, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    for (const QString& file : files) {
        // States of one icon may look alike on purpose. "checked" also covers names with
        // "unchecked".
        if (file.contains(QLatin1String("disabled")) || file.contains(QLatin1String("checked")) ||
            file.contains(QLatin1String("radio")) || file.contains(QLatin1String("chevron")) ||
            file.contains(QLatin1String("triangle")))
            continue;
        QSvgRenderer renderer(QStringLiteral(":/control/menu/") + file);
        ASSERT_TRUE(renderer.isValid()) << file.toStdString();
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new image has undefined contents; without this fill, leftover bytes could make two
        // equal pictures differ.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting has to be finished before the bytes are read.
        painter.end();
        // The raw pixels serve as the key, so "alike" means equal in every byte. A line is 40 * 4
        // = 160 bytes without padding, 6400 in all.
        const QByteArray picture(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
        const auto same = seen.constFind(picture);
        // The message is put together only on failure, when an equal picture was found; on success
        // the iterator is at the end and value() is not called.
        EXPECT_EQ(same, seen.constEnd()) << file.toStdString() << " looks like " << same.value().toStdString();
        seen.insert(picture, file);
        // The cell follows from the number of distinct pictures so far, so skipped files leave no
        // gaps. The tenth has index 9: column 1, row 1, drawn at 52, 52 with a margin of 4.
        QPainter(&sheet).drawImage((seen.size() - 1) % 8 * 48 + 4, (seen.size() - 1) / 8 * 48 + 4, image);
    }
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    // The sheet is written only when the variable names a folder; the result of the test does not
    // depend on it.
    if (!folder.isEmpty()) sheet.save(QString::fromLocal8Bit(folder) + QStringLiteral("/menu_icons.png"));
}

// Filling the tray menu again replaces what it held: the new entries alone,
// and an empty list leaves it empty.
TEST(RoundMenuTest, RefillingReplacesTheEntries) {
    ui_kit::RoundMenuWidget menu;
    ui_kit::buildRoundMenuItems(
        &menu, {
                   {1, QStringLiteral("common/tray/show"), QStringLiteral("Show main interface"), false, 0},
                   {0, {}, {}, false, 1},
                   {2, QStringLiteral("common/tray/quit"), QStringLiteral("Quit"), false, 0},
               });
    // The separator counts as an action too, though it has no RoundMenuItem.
    ASSERT_EQ(menu.actions().size(), 3);
    ui_kit::buildRoundMenuItems(&menu, {{3, QStringLiteral("common/tray/quit"), QStringLiteral("Log out"), false, 0}});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Log out"));
    // Counts the row widgets as well as the actions: old rows that stayed as children of the menu,
    // even for a later deletion, would show here.
    EXPECT_EQ(menu.findChildren<ui_kit::RoundMenuItem*>().size(), 1);
    ui_kit::buildRoundMenuItems(&menu, {});
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_TRUE(menu.findChildren<ui_kit::RoundMenuItem*>().isEmpty());
}

}  // namespace
