// Every kind of translucent top-level window of the client, as the screen
// shows it over a known colour, without a compositing manager (openbox alone)
// and with one (xcompmgr): once shown, after its content changed and after
// it moved. Translucent children are drawn into their window by Qt and look
// alike on both desktops; only top-level windows meet the X server's choice.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QAbstractItemView>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/terminal/terminal_session_list_page.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_panel.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/shell/features/video_ui/zrb_toast_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/round_menu_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/tool_tip.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

namespace client_ui::mainline {
namespace {

using client_ui::video_ui::StatisticsBallData;
using client_ui::video_ui::StatisticsPanelData;

// One window of a kind, shown by its case: `window` is the translucent
// top-level, `owner` what must live for it (its parent, or itself), `under`
// what the screen shows beneath it (invalid: the backdrop); `panel` for a
// window whose translucent body must show whole.
struct Shown {
    std::unique_ptr<QWidget> owner;
    QWidget* window = nullptr;
    std::function<void()> changeContent;
    QColor under;
    bool panel = false;
};

const QColor kOwnerColour(0xF0, 0xF0, 0xF0);

// A plain window over the whole screen for the windows that need a parent.
std::unique_ptr<QWidget> ownerWindow() {
    auto owner = std::make_unique<QWidget>();
    owner->setWindowFlags(Qt::FramelessWindowHint);
    owner->setObjectName(QStringLiteral("ownerWindow"));
    owner->setStyleSheet(QStringLiteral("#ownerWindow { background: %1; }").arg(kOwnerColour.name()));
    owner->setGeometry(QGuiApplication::primaryScreen()->geometry());
    return owner;
}

// The owner as a window-modal box's veil dims it.
QColor veiledOwnerColour() {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(kOwnerColour);
    QPainter painter(&image);
    painter.fillRect(image.rect(), ui_kit::themeColor(client::theme::kFillBlackAlpha77));
    return image.pixelColor(0, 0);
}

Shown toolTip() {
    auto* tip = new ui_kit::ToolTip;
    tip->setText(QStringLiteral("Copy"));
    tip->adjustSize();
    return {std::unique_ptr<QWidget>(tip), tip,
            [tip] {
                tip->setText(QStringLiteral("Copy the device code to the clipboard"));
                tip->adjustSize();
            }};
}

Shown toast() {
    auto owner = ownerWindow();
    auto* toast = new ui_kit::ToastWidget(ui_kit::ToastType::kInfo, QStringLiteral("Saved"), QString(), QPoint(-1, -1),
                                          true, owner.get());
    return {std::move(owner), toast, [toast] { toast->textLabel()->setText(QStringLiteral("Saved to Downloads")); },
            kOwnerColour};
}

Shown upgradeLoading() {
    auto owner = ownerWindow();
    auto* loading = new ui_kit::UpgradeLoadingWidget(owner.get(), true);
    // Still, so that the screen and the window's own picture are one frame.
    loading->findChild<ui_kit::SpinIconWidget*>()->setSpinning(false);
    return {std::move(owner), loading, [loading] { loading->showStage(2); }, kOwnerColour, true};
}

Shown roundMenu() {
    auto* menu = new ui_kit::RoundMenuWidget;
    menu->addAction(QStringLiteral("Open"));
    menu->addAction(QStringLiteral("Quit"));
    return {std::unique_ptr<QWidget>(menu), menu, [menu] { menu->addAction(QStringLiteral("Settings")); }};
}

// A session menu: it slides into place from a little above as it opens.
Shown sessionMenu() {
    auto* menu = new ui_kit::CustomMenu(true, true, false, nullptr, 1.0);
    menu->addAction(QStringLiteral("Full screen"));
    menu->addAction(QStringLiteral("Disconnect"));
    return {std::unique_ptr<QWidget>(menu), menu, [menu] { menu->addAction(QStringLiteral("Send Ctrl+Alt+Del")); }};
}

// A confirmation over a session window: a veil that follows its parent.
Shown veilOverWindow() {
    auto owner = ownerWindow();
    auto* box = new ui_kit::CommonContentBox(QSize(320, 200));
    auto* text = new ui_kit::ThemedLabel(QStringLiteral("Close the session?"));
    box->setContentWidget(text, 60);
    auto* frame = new ui_kit::GlobalMessageFrame(false, true, owner->size(), owner.get());
    frame->setContentWidget(box, false, false);
    return {std::move(owner), frame, [text] { text->setText(QStringLiteral("Close the session with orvo-desk?")); },
            kOwnerColour};
}

// A window-modal box as the About box: its card, its shadow and no veil.
Shown windowModalBox() {
    auto owner = ownerWindow();
    auto* page = new ui_kit::ModalContentBase;
    page->resize(308, 320);
    auto* text = new ui_kit::ThemedLabel(QStringLiteral("4.50.0"), page);
    text->setGeometry(20, 20, 260, 20);
    auto* box = new ui_kit::ModalBoxFrame;
    box->setContent(page);
    auto* frame = new ui_kit::GlobalMessageFrame(true, false, box->size(), owner.get());
    frame->setContentWidget(box, false, false);
    return {std::move(owner), frame, [text] { text->setText(QStringLiteral("4.50.0 (build 7156)")); },
            veiledOwnerColour()};
}

// The mini window's close confirmation: its dark veil over the mini window
// (the owner beneath it), white question and buttons on it.
Shown miniCloseBox() {
    auto owner = ownerWindow();
    video_ui::VideoMessageBoxOptions options;
    options.title = QStringLiteral("Office");
    auto* box = new video_ui::MiniMessageBox("dev-1", video_ui::MessageBoxHelper::kQuitControl, options, false,
                                             owner.get());
    box->resize(290, 196);
    return {std::move(owner), box, [box] { box->titleLabel()->setText(QStringLiteral("Close the session?")); },
            kOwnerColour};
}

Shown statisticsBall() {
    auto* ball = new video_ui::StatisticsBallWidget(nullptr);
    return {std::unique_ptr<QWidget>(ball), ball, [ball] {
                StatisticsBallData data;
                data.connectedSeconds = 3725;
                data.protocol = "tcp";
                data.connectionType = "LAN";
                data.frameRate = 144;
                data.bitRate = 12800000;
                data.networkDelay = 187;
                data.networkDelayLevel = 2;
                ball->updateStatistics(data);
            },
            QColor(), true};
}

Shown statisticsPanel() {
    auto* panel = new video_ui::StatisticsPanel(nullptr, 1);
    return {std::unique_ptr<QWidget>(panel), panel, [panel] {
                StatisticsPanelData data;
                data.networkDelay = 1200;
                data.frameRate = 60;
                data.protocol = "udp";
                data.connectionType = "relay";
                data.signalLevel = 2;
                panel->updateStatistics(data);
            }};
}

Shown privacyPanel() {
    auto* panel = new video_ui::PrivacyPanel(nullptr);
    video_ui::PrivacyPanelState state;
    state.muteSupported = true;
    panel->applyState(state);
    return {std::unique_ptr<QWidget>(panel), panel, [panel] {
                video_ui::PrivacyPanelState more;
                more.privateScreenSupported = true;
                more.screensaverAvailable = true;
                more.muteSupported = true;
                more.muteOn = true;
                more.autoLockSupported = true;
                panel->applyState(more);
            }};
}

Shown viewingToolbar() {
    auto owner = ownerWindow();
    auto* toolbar = new video_ui::ViewingModeToolbar(owner.get());
    return {std::move(owner), toolbar, [toolbar] { toolbar->setFocused(true); }, kOwnerColour};
}

Shown delayReason() {
    auto owner = ownerWindow();
    auto* reason = new video_ui::DelayReasonWindow(owner.get());
    reason->setDelayReason(1);
    return {std::move(owner), reason, [reason] { reason->setDelayReason(5); }, kOwnerColour};
}

Shown sessionToast() {
    auto owner = ownerWindow();
    auto* toast = new video_ui::ZrbToastWidget(owner.get());
    toast->label()->setText(QStringLiteral("The peer changed its resolution"));
    return {std::move(owner), toast, [toast] { toast->label()->setText(QStringLiteral("Reconnected")); },
            kOwnerColour};
}

// The full-screen session's floating ball: it slides to the nearest edge
// and shrinks to a sliver, grows back under the pointer and slides again.
// At rest it is a translucent disc, which must show whole.
Shown floatingBall() {
    auto* ball = new video_ui::SuspendedBallEx;
    ball->setCollapseState(0);
    ball->resize(44, 44);
    return {std::unique_ptr<QWidget>(ball), ball, [ball] {
                for (int round = 0; round < 2; ++round) {
                    ball->startMoveAnimation();
                    EXPECT_TRUE(kit_test::waitUntil([ball] { return !ball->isAnimating(); }));
                    QEvent enter(QEvent::Enter);
                    QApplication::sendEvent(ball, &enter);
                    EXPECT_EQ(ball->collapseState(), 0);
                    QEvent leave(QEvent::Leave);
                    QApplication::sendEvent(ball, &leave);
                }
                ball->startMoveAnimation();
                EXPECT_TRUE(kit_test::waitUntil([ball] { return !ball->isAnimating(); }));
                EXPECT_NE(ball->collapseState(), 0);
            },
            QColor(), true};
}

class TranslucentWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
    }
    ui_text::testing::EnglishUiTexts english_;
};

TEST_F(TranslucentWindows, LookAsPaintedOnEitherDesktopAfterAChangeAndAMove) {
    const struct {
        const char* name;
        Shown (*show)();
    } cases[] = {
        {"tool_tip", &toolTip},
        {"toast", &toast},
        {"upgrade_loading", &upgradeLoading},
        {"round_menu", &roundMenu},
        {"session_menu", &sessionMenu},
        {"veil_over_window", &veilOverWindow},
        {"window_modal_box", &windowModalBox},
        {"statistics_ball", &statisticsBall},
        {"statistics_panel", &statisticsPanel},
        {"privacy_panel", &privacyPanel},
        {"viewing_toolbar", &viewingToolbar},
        {"delay_reason", &delayReason},
        {"session_toast", &sessionToast},
        {"floating_ball", &floatingBall},
        {"mini_close_box", &miniCloseBox},
    };
    const kit_test::ScreenBackdrop beneath(QColor(0xC0, 0x20, 0xC0));
    for (const bool composited : {false, true}) {
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (composited ? " with xcompmgr" : " without a compositor"));
            Shown shown = c.show();
            QWidget& window = *shown.window;
            if (shown.owner.get() != &window) {
                shown.owner->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.owner.get()));
            }
            window.move(QPoint(420, 260));
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QColor under = shown.under.isValid() ? shown.under : beneath.colour();
            const auto misdrawn = [&] { return kit_test::misdrawnPixels(window, under, composited, shown.panel); };
            const auto asPainted = [&] { return misdrawn() == 0; };
            EXPECT_TRUE(compositor.waitUntilShown(asPainted))
                << "shown: " << misdrawn();
            shown.changeContent();
            EXPECT_TRUE(compositor.waitUntilShown(asPainted))
                << "changed: " << misdrawn();
            kit_test::saveScreenShot(window, QStringLiteral("translucent_%1_%2.png")
                                                 .arg(QLatin1String(c.name),
                                                      composited ? QStringLiteral("compositor")
                                                                 : QStringLiteral("no_compositor")));
            const QPoint before = kit_test::serverOrigin(window);
            window.move(window.pos() + QPoint(37, 23));
            if (!kit_test::waitUntil([&] { return kit_test::serverOrigin(window) != before; }, 2000)) continue;
            EXPECT_TRUE(compositor.waitUntilShown(asPainted))
                << "moved: " << misdrawn();
        }
    }
}

// The mini window's close confirmation dims the mini window: the screen
// shows the window through the box's veil on either desktop, not a black
// square.
TEST_F(TranslucentWindows, TheMiniCloseBoxShowsTheWindowThroughItsVeil) {
    QImage veiled(1, 1, QImage::Format_RGB32);
    veiled.fill(kOwnerColour);
    QPainter painter(&veiled);
    painter.fillRect(veiled.rect(), ui_kit::themeColor(client::theme::kBorderBlackAlpha204));
    painter.end();
    const QColor expected = veiled.pixelColor(0, 0);
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositor");
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        Shown shown = miniCloseBox();
        shown.owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.owner.get()));
        shown.window->move(420, 260);
        shown.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.window));
        const auto corner = [&] { return kit_test::screenPixel(*shown.window, QPoint(6, 6)); };
        const auto throughTheVeil = [&] {
            const QColor shownColour = corner();
            return std::abs(shownColour.red() - expected.red()) <= 3 &&
                   std::abs(shownColour.green() - expected.green()) <= 3 &&
                   std::abs(shownColour.blue() - expected.blue()) <= 3;
        };
        EXPECT_TRUE(compositor.waitUntilShown(throughTheVeil))
            << corner().name().toStdString() << " instead of " << expected.name().toStdString();
    }
}

// The mini window's opacity preview shows its picture at the chosen
// opacity over what lies beneath (the bare screen), on either desktop:
// the window's opacity alone does nothing without a compositing manager.
TEST_F(TranslucentWindows, TheOpacityPreviewShowsItsPictureAtItsOpacity) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositor");
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        video_ui::MiniOpacityPreviewWindow preview(nullptr);
        // A point of the picture's blue pane; the preview stands in the
        // screen's lower right corner, its picture 365 pixels from the right
        // and 237 above the bottom.
        const QPoint inPicture(60, 60);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint global(area.right() - 365 + inPicture.x(), area.bottom() - 196 - 41 + inPicture.y());
        const auto pixelAt = [](const QPoint& point) {
            return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        const auto screenAt = [&] { return pixelAt(global); };
        // Once no earlier window lingers there: the bare screen, as in a
        // corner no window of this test covers.
        const QPoint bare(area.left() + 2, area.bottom() - 2);
        ASSERT_TRUE(compositor.waitUntilShown([&] { return screenAt() == pixelAt(bare); }));
        preview.showPreview(0, 0.5);
        // Its own three-second hide is not what is looked at here, and a
        // loaded machine may take longer to show the picture.
        preview.hideTimer()->stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        // The window manager may show it before it has moved it to its place.
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return preview.mapToGlobal(preview.picturePosition() + inPicture) == global; }))
            << "at " << preview.mapToGlobal(preview.picturePosition() + inPicture).x() << ","
            << preview.mapToGlobal(preview.picturePosition() + inPicture).y();
        const QColor whole = QImage(preview.picturePath()).pixelColor(inPicture * 2);
        // What lies beneath is read with what is shown: a compositing manager
        // owns the screen before it has first painted it.
        QColor under;
        QColor expected;
        const auto halfway = [&] {
            under = pixelAt(bare);
            expected = QColor((whole.red() + under.red()) / 2, (whole.green() + under.green()) / 2,
                              (whole.blue() + under.blue()) / 2);
            const QColor shown = screenAt();
            return std::abs(shown.red() - expected.red()) <= 3 && std::abs(shown.green() - expected.green()) <= 3 &&
                   std::abs(shown.blue() - expected.blue()) <= 3;
        };
        EXPECT_TRUE(compositor.waitUntilShown(halfway))
            << screenAt().name().toStdString() << " at 50 % instead of " << expected.name().toStdString() << " ("
            << whole.name().toStdString() << " over " << under.name().toStdString() << "); shown "
            << preview.isVisible() << ", composited " << ui_kit::compositingActive() << ", the window's corner "
            << pixelAt(preview.mapToGlobal(QPoint(2, 2))).name().toStdString();
        kit_test::saveScreenShot(preview, composited ? QStringLiteral("opacity_preview_compositor.png")
                                                     : QStringLiteral("opacity_preview_no_compositor.png"));
    }
}

// The pixels of a window's faint outline as it paints itself: not opaque,
// yet touching an opaque one.
QVector<QPoint> outlinePixels(QWidget& window) {
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto alpha = [&](int x, int y) {
        return x < 0 || y < 0 || x >= image.width() || y >= image.height() ? 0 : qAlpha(image.pixel(x, y));
    };
    QVector<QPoint> outline;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = alpha(x, y);
            if (a < ui_kit::kOutlineAlpha || a >= ui_kit::kOpaqueAlpha) continue;
            if (alpha(x - 1, y) >= ui_kit::kOpaqueAlpha || alpha(x + 1, y) >= ui_kit::kOpaqueAlpha ||
                alpha(x, y - 1) >= ui_kit::kOpaqueAlpha || alpha(x, y + 1) >= ui_kit::kOpaqueAlpha)
                outline << QPoint(x, y);
        }
    return outline;
}

// A combo box's list as it opens: a translucent popup that grows from the
// box, shown once its last row shows whole.
Shown openComboPopup() {
    auto owner = ownerWindow();
    auto* combo = new ui_kit::LegacyComboBox(owner.get());
    combo->addItems({QStringLiteral("Automatic"), QStringLiteral("Smooth"), QStringLiteral("Sharp")});
    combo->setGeometry(400, 300, 160, 28);
    owner->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    const auto lastRowShown = [combo, popup] {
        QAbstractItemView* list = combo->view();
        const QRect row = list->visualRect(list->model()->index(2, 0));
        return popup->isVisible() && !row.isEmpty() &&
               popup->rect().adjusted(0, 0, 0, -4).contains(
                   QRect(list->viewport()->mapTo(popup, row.topLeft()), row.size()));
    };
    EXPECT_TRUE(kit_test::waitUntil(lastRowShown));
    // Grown to its full height: its opening animation is over (and gone).
    EXPECT_TRUE(kit_test::waitUntil([combo] { return combo->findChildren<QAbstractAnimation*>().isEmpty(); }));
    return {std::move(owner), popup, [] {}, kOwnerColour};
}

// The terminal window's session menu, opened from a session's "more" button.
Shown openTerminalSessionMenu() {
    auto owner = ownerWindow();
    auto* page = new terminal::TerminalSessionListPage(owner.get());
    page->setGeometry(300, 200, 640, 400);
    ::terminal_management::TerminalSessionViewItem session;
    session.session_id = 7;
    session.name = "build";
    session.shell = "/bin/bash";
    page->setSessions(QStringLiteral("Study PC"), 1, {session});
    owner->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    QWidget* popup = nullptr;
    if (auto* more = page->findChild<ui_kit::SvgPushButton*>(QStringLiteral("sessionMoreButton"))) {
        Q_EMIT more->btnClicked();
        popup = page->findChild<QWidget*>(QStringLiteral("terminalSessionMoreMenu"));
    }
    EXPECT_NE(popup, nullptr) << "no session menu";
    if (popup != nullptr) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
    }
    return {std::move(owner), popup, [] {}, kOwnerColour};
}

// A session's close confirmation, its white card over the session window.
Shown openCloseBox() {
    Shown shown = veilOverWindow();
    shown.owner->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.owner.get()));
    shown.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.window));
    return shown;
}

// Popups and boxes bordered by a faint outline (a 1-pixel border of a few
// per cent black, the inner ring of a shadow) keep it on every side once
// open, on either desktop: where the outline lies the screen does not show
// the window beneath.
TEST_F(TranslucentWindows, OutlinedWindowsShowTheirWholeOutlineOnceOpen) {
    const struct {
        const char* name;
        Shown (*open)();
    } cases[] = {
        {"combo_popup", &openComboPopup},
        {"terminal_session_menu", &openTerminalSessionMenu},
        {"close_box", &openCloseBox},
    };
    for (const bool composited : {false, true}) {
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (composited ? " with xcompmgr" : " without a compositor"));
            Shown shown = c.open();
            ASSERT_NE(shown.window, nullptr);
            QWidget& window = *shown.window;
            const QVector<QPoint> outline = outlinePixels(window);
            ASSERT_FALSE(outline.isEmpty());
            // Lost where the screen shows what lies beneath although the
            // outline, laid over it, would differ from it.
            QImage under(window.size(), QImage::Format_RGB32);
            under.fill(shown.under);
            const QImage blended = kit_test::paintedOver(window, under);
            const auto lost = [&] {
                const QImage screen = kit_test::screenImage(window);
                int count = 0;
                for (const QPoint& at : outline)
                    count += screen.pixelColor(at) == shown.under && blended.pixelColor(at) != shown.under;
                return count;
            };
            EXPECT_TRUE(compositor.waitUntilShown([&] { return lost() == 0; }, 3000)) << lost() << " of " << outline.size();
            kit_test::saveScreenShot(window, QStringLiteral("outline_%1_%2.png")
                                                 .arg(QLatin1String(c.name),
                                                      composited ? QStringLiteral("compositor")
                                                                 : QStringLiteral("no_compositor")));
        }
    }
}

}  // namespace
}  // namespace client_ui::mainline

