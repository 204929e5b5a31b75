// The session window's small tool windows and covers on a real display:
// the viewing-mode toolbar, the remote-mouse notice with its per-device
// preference, the toast bar, the two permission covers, the start-up status
// card and the add-screen button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "client_ui/shell/features/video_ui/mac_support/allow_controll_able_error_widget.h"
#include "client_ui/shell/features/video_ui/mac_support/error_cover_card.h"
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"
#include "client_ui/shell/features/video_ui/sub_windows/smart_mouse_message_box.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/shell/features/video_ui/zrb_toast_widget.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {
namespace {

void shoot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(50);
    widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

QMenu* openPopupMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
    }
    return nullptr;
}

// Where a widget sits in `root`'s coordinates, with its size.
QRect placeIn(const QWidget* widget, const QWidget* root) {
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

struct Placed {
    const char* name;
    QRect rect;
};

// Each named child of `root` at its exact place and size.
void expectPlaced(const QWidget* root, const std::vector<Placed>& table) {
    for (const Placed& row : table) {
        const auto* child = root->findChild<QWidget*>(row.name);
        ASSERT_NE(child, nullptr) << row.name;
        EXPECT_EQ(placeIn(child, root), row.rect) << row.name;
    }
}

class SessionToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        anchor_.resize(900, 560);
        anchor_.move(40, 40);
        anchor_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor_));
    }

    ui_text::testing::EnglishUiTexts english_;
    QWidget anchor_;
};

ViewingState viewing(bool annotation, int tool) {
    ViewingState state;
    state.enabled = true;
    state.toolbar_visible = true;
    state.annotation_supported = annotation;
    state.tool = tool;
    state.can_zoom_in = true;
    return state;
}

// Where the windows `watch` picks are each time they show: a tool window
// must never show first at an old place (the screen's corner) and move after.
class ShownAt : public QObject {
public:
    explicit ShownAt(std::function<bool(QObject*)> watch) : watch_(std::move(watch)) {
        qApp->installEventFilter(this);
    }
    std::vector<QPoint> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watch_(watched)) {
            places.push_back(static_cast<QWidget*>(watched)->pos());
        }
        return false;
    }

private:
    std::function<bool(QObject*)> watch_;
};

TEST_F(SessionToolsTest, TheViewingToolbarFollowsTheStateAndTheFocus) {
    auto* toolbar = new ViewingModeToolbar(&anchor_);
    EXPECT_FALSE(toolbar->isVisible()) << "created hidden";
    ShownAt shown([&](QObject* object) { return object == toolbar; });
    toolbar->applyState(viewing(true, 1));
    ASSERT_TRUE(kit_test::waitUntil([&] { return toolbar->isVisible(); }));
    EXPECT_EQ(toolbar->size(), QSize(268, 52));
    const QPoint expected = anchor_.mapToGlobal(QPoint((900 - 268) / 2, 560 - 52 - 30));
    EXPECT_EQ(toolbar->pos(), expected) << "centred, 30 above the bottom";
    auto* pen = toolbar->findChild<ui_kit::SvgPushButton*>("ViewingModeToolbarPen");
    auto* hand = toolbar->findChild<ui_kit::SvgPushButton*>("ViewingModeToolbarHand");
    auto* zoomOut = toolbar->findChild<ui_kit::SvgPushButton*>("ViewingModeToolbarZoomOut");
    ASSERT_TRUE(pen && hand && zoomOut);
    EXPECT_EQ(pen->currentImage(), ":/uikit/svg_push_button/tool_bar_pen_selected_normal.svg");
    EXPECT_EQ(hand->currentImage(), ":/uikit/svg_push_button/tool_bar_hand_normal.svg");
    EXPECT_FALSE(zoomOut->isIconEnabled());
    shoot(toolbar, "viewing_toolbar");
    // 10 in from each edge; 8 + divider + 7 between the groups; 8 between
    // the zoom group's buttons, 8 left of the pen.
    expectPlaced(toolbar, {{"ViewingModeToolbarHand", {10, 10, 32, 32}},
                           {"ViewingModeToolbarPen", {50, 10, 32, 32}},
                           {"ViewingModeToolbarZoomOut", {98, 10, 32, 32}},
                           {"ViewingModeToolbarZoomIn", {138, 10, 32, 32}},
                           {"ViewingModeToolbarWindowMode", {178, 10, 32, 32}},
                           {"ViewingModeToolbarClose", {226, 10, 32, 32}}});
    const auto dividers = [&] {
        std::vector<QRect> rects;
        for (const QLabel* divider : toolbar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            rects.push_back(divider->geometry());
        }
        return rects;
    };
    EXPECT_EQ(dividers(), (std::vector<QRect>{{90, 17, 1, 17}, {218, 17, 1, 17}}));

    // Each button says what the user chose, and nothing else.
    QSignalSpy handSpy(toolbar, &ViewingModeToolbar::selectHandRequested);
    QSignalSpy closeSpy(toolbar, &ViewingModeToolbar::closeRequested);
    QTest::mouseClick(hand, Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(kit_test::waitUntil([&] { return handSpy.count() == 1; }));
    EXPECT_EQ(closeSpy.count(), 0);

    // Without a pen on the peer the toolbar narrows; out of focus it hides.
    toolbar->applyState(viewing(false, 0));
    EXPECT_EQ(toolbar->width(), 228);
    EXPECT_FALSE(pen->parentWidget()->isVisibleTo(toolbar));
    toolbar->setFocused(false);
    EXPECT_FALSE(toolbar->isVisible());
    anchor_.move(120, 80);
    toolbar->setFocused(true);
    ASSERT_TRUE(toolbar->isVisible());
    const QPoint moved = anchor_.mapToGlobal(QPoint((900 - 228) / 2, 560 - 52 - 30));
    EXPECT_EQ(toolbar->pos(), moved) << "placed anew";
    toolbar->layout()->activate();
    expectPlaced(toolbar, {{"ViewingModeToolbarHand", {10, 10, 32, 32}},
                           {"ViewingModeToolbarZoomOut", {58, 10, 32, 32}},
                           {"ViewingModeToolbarClose", {186, 10, 32, 32}}});
    EXPECT_EQ(dividers(), (std::vector<QRect>{{50, 17, 1, 17}, {178, 17, 1, 17}})) << "the pen's room is gone";
    EXPECT_EQ(shown.places, (std::vector<QPoint>{expected, moved})) << "shown where it belongs, each time";
}

TEST_F(SessionToolsTest, TheWindowModeMenuChecksTheModeUnlessTheZoomIsCustom) {
    // Without the slide in from 3 higher, the menu is at its place once shown.
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    auto* toolbar = new ViewingModeToolbar(&anchor_);
    QSignalSpy mode(toolbar, &ViewingModeToolbar::windowModeRequested);
    struct Case {
        bool customZoom;
        bool adaptive;
        bool fitChecked;
        bool keepChecked;
    };
    for (const Case& c :
         {Case{false, true, true, false}, Case{false, false, false, true}, Case{true, true, false, false}}) {
        ViewingState state = viewing(true, 0);
        state.custom_zoom = c.customZoom;
        state.window_mode_adaptive = c.adaptive;
        toolbar->applyState(state);
        toolbar->showWindowModeMenu();
        QMenu* menu = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] { return (menu = openPopupMenu()) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const auto checked = [&](const char* name) {
            auto* item = menu->findChild<ui_kit::MenuRadioItemWidget*>(name);
            return item && item->leftIcon() && item->leftIcon()->isVisible();
        };
        EXPECT_EQ(checked("fit_window"), c.fitChecked) << c.customZoom << c.adaptive;
        EXPECT_EQ(checked("keep_size"), c.keepChecked) << c.customZoom << c.adaptive;
        const QSize hint = menu->sizeHint();
        EXPECT_EQ(menu->y(), toolbar->mapToGlobal(QPoint(0, 0)).y() - hint.height() - 3)
            << "the menu opens 3 above the toolbar";
        const auto* windowMode = toolbar->findChild<QWidget*>("ViewingModeToolbarWindowMode");
        EXPECT_EQ(menu->x(), windowMode->mapToGlobal(QPoint(0, 0)).x() + (32 - hint.width()) / 2)
            << "centred over the window-mode button";
        menu->close();
        ASSERT_TRUE(kit_test::waitUntil([&] { return openPopupMenu() == nullptr; }));
    }
    toolbar->changeWindowMode(0, "keep_size");
    toolbar->changeWindowMode(0, "fit_window");
    toolbar->changeWindowMode(0, "zoom_200");
    ASSERT_EQ(mode.count(), 2) << "an unknown entry changes nothing";
    EXPECT_FALSE(mode[0][0].toBool());
    EXPECT_TRUE(mode[1][0].toBool());

    // The anchor gone: placing the toolbar is skipped, nothing breaks.
    auto* orphanAnchor = new QWidget;
    auto* orphan = new ViewingModeToolbar(orphanAnchor);
    orphan->setParent(nullptr);
    delete orphanAnchor;
    orphan->updatePosition();
    delete orphan;
}

TEST_F(SessionToolsTest, TheWindowModeMenuClosesWhenTheToolbarHides) {
    auto* toolbar = new ViewingModeToolbar(&anchor_);
    QSignalSpy mode(toolbar, &ViewingModeToolbar::windowModeRequested);
    struct Case {
        const char* why;
        std::function<void()> hide;
    };
    ViewingState ended = viewing(true, 0);
    ended.enabled = false;
    ViewingState toolbarOff = viewing(true, 0);
    toolbarOff.toolbar_visible = false;
    const Case cases[] = {
        {"viewing mode ended", [&] { toolbar->applyState(ended); }},
        {"toolbar hidden", [&] { toolbar->applyState(toolbarOff); }},
        {"window left", [&] { toolbar->setFocused(false); }},
    };
    for (const Case& c : cases) {
        toolbar->setFocused(true);
        toolbar->applyState(viewing(true, 0));
        ASSERT_TRUE(toolbar->isVisible()) << c.why;
        toolbar->showWindowModeMenu();
        QMenu* menu = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] { return (menu = openPopupMenu()) != nullptr; })) << c.why;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        c.hide();
        ASSERT_FALSE(toolbar->isVisible()) << c.why;
        EXPECT_TRUE(kit_test::waitUntil([&] { return openPopupMenu() == nullptr; }))
            << "the menu stays over a hidden toolbar: " << c.why;
        if (QMenu* left = openPopupMenu()) left->close();
        ASSERT_TRUE(kit_test::waitUntil([&] { return openPopupMenu() == nullptr; }));
    }
    EXPECT_EQ(mode.count(), 0);
}

class SmartMouseBoxTest : public SessionToolsTest {
protected:
    void SetUp() override {
        SessionToolsTest::SetUp();
        if (IsSkipped()) return;
        core_ = std::make_unique<content_test::TestClientCore>("orvo-smart-mouse-");
    }
    void TearDown() override { core_.reset(); }
    void show(const QString& okText) {
        showSmartMouseMessageBox(&box_, "dev-1", "smart_mouse_not_show", "control/smart_mouse",
                                 ui_text::kUseRemoteMouseModeEnabled,
                                 ui_text::kPress1ToUnlockTheMouseNote.arg("Ctrl+Alt+Q"), &anchor_, okText);
    }

    std::unique_ptr<content_test::TestClientCore> core_;
    QPointer<SmartMouseMessageBox> box_;
};

// The box is carried by the band across its top, and only by it.
TEST(SmartMouseBox, OnlyTheTopBandCarriesTheBox) {
    const struct {
        QPoint at;
        bool inside;
    } points[] = {{{100, 100}, true}, {{399, 131}, true}, {{99, 120}, false}, {{400, 120}, false},
                  {{200, 99}, false}, {{200, 132}, false}};
    for (const auto& p : points) {
        EXPECT_EQ(SmartMouseMessageBox::isInDragArea(p.at), p.inside) << p.at.x() << "," << p.at.y();
    }
}

TEST_F(SmartMouseBoxTest, DontShowAgainIsKeptPerDeviceWhenTheBoxCloses) {
    ShownAt shown([](QObject* object) { return qobject_cast<SmartMouseMessageBox*>(object) != nullptr; });
    show(QString());
    ASSERT_TRUE(box_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box_));
    EXPECT_EQ(box_->ui().okBtn->text(), ui_text::kOK) << "an empty OK text reads OK";
    EXPECT_EQ(box_->size(), QSize(580, 423));
    // The card grown for a second line of content.
    expectPlaced(box_, {{"titleLabel", {110, 106, 440, 20}},
                        {"contentBg", {100, 132, 380, 144}},
                        {"iconLabel", {124, 156, 35, 36}},
                        {"contentLabel", {171, 156, 256, 60}},
                        {"checkBox", {171, 228, 280, 24}},
                        {"okBtn", {387, 288, 80, 23}},
                        {"miniBtn", {400, 100, 40, 32}},
                        {"closeBtn", {440, 100, 40, 32}}});
    struct Look {
        const char* name;
        ui_kit::ThemedLabel* label;
        int pixelSize;
    };
    for (const Look& look : {Look{"title", box_->ui().titleLabel, 14}, Look{"content", box_->ui().contentLabel, 12}}) {
        EXPECT_EQ(look.label->textPixelSize(), look.pixelSize) << look.name;
        EXPECT_EQ(look.label->textColor(), client::theme::kTextDeepPrimary) << look.name;
        EXPECT_EQ(look.label->fontWeight(), 400) << look.name;
    }
    // The texts as given, the title plain and no target for the pointer.
    EXPECT_EQ(box_->ui().titleLabel->text(), ui_text::kUseRemoteMouseModeEnabled);
    EXPECT_EQ(box_->ui().titleLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box_->ui().titleLabel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(box_->ui().contentLabel->text(), ui_text::kPress1ToUnlockTheMouseNote.arg("Ctrl+Alt+Q"));
    EXPECT_TRUE(box_->ui().contentLabel->wordWrap());
    EXPECT_EQ(box_->ui().contentLabel->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(box_->ui().okBtn->buttonType(), ui_kit::TextPushButton::kSecondary);
    const ui_kit::IconTextCheckButton* check = box_->ui().checkBox;
    EXPECT_EQ(check->type(), ui_kit::IconTextCheckButton::kLargeIcon);
    EXPECT_EQ(check->checkedIconPathPrefix(), "login/ticked_ex");
    EXPECT_EQ(check->uncheckedIconPathPrefix(), "login/notick_ex");
    EXPECT_EQ(check->fontSize(), 14);
    EXPECT_EQ(check->textColor(), client::theme::kTextDeepPrimary);
    EXPECT_EQ(check->text(), ui_text::kDontShowAgain);
    EXPECT_TRUE(box_->ui().miniBtn->currentImage().contains("message_box_mini"));
    EXPECT_TRUE(box_->ui().closeBtn->currentImage().contains("message_box_close"));
    // A frameless tool window of its own, see-through around its card.
    EXPECT_TRUE(box_->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(box_->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(box_->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(box_->windowTitle(), "BlockWin7ControlBox");
    EXPECT_TRUE(box_->ui().iconLabel->currentImage().contains("control/smart_mouse"))
        << box_->ui().iconLabel->currentImage().toStdString();
    EXPECT_EQ(box_->ui().contentBg->styleSheet(),
              ui_kit::resolveThemeColorTokens(QStringLiteral("background-color:@ThemeColor(kFillSolidWhite)")));
    // The card's middle, between the white content and the OK button, is
    // painted in the box's grey.
    EXPECT_EQ(box_->grab().toImage().pixelColor(200, 285), ui_kit::themeColor(client::theme::kBorderGray243));
    const QPoint centre = anchor_.mapToGlobal(QPoint(0, 0)) + QPoint((900 - 580) / 2, (560 - 423) / 2);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box_->pos() == centre; })) << "centred on the anchor";
    EXPECT_EQ(shown.places, std::vector<QPoint>{centre}) << "shown there at once";
    EXPECT_FALSE(box_->ui().checkBox->isChecked());
    shoot(box_, "smart_mouse_box");

    // Its title's minimise button minimises it.
    QTest::mouseClick(box_->ui().miniBtn, Qt::LeftButton, {}, QPoint(20, 16));
    EXPECT_TRUE(kit_test::waitUntil([&] { return box_->isMinimized(); }));

    // A second request replaces the first box.
    QPointer<SmartMouseMessageBox> first = box_;
    show(ui_text::kGotIt);
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "the first box closes";
    ASSERT_TRUE(box_);
    EXPECT_EQ(box_->ui().okBtn->text(), ui_text::kGotIt);

    // Checked, then closed by the title close button: stored for this
    // device only, and the next box starts checked.
    QTest::mouseClick(box_->ui().checkBox, Qt::LeftButton, {}, QPoint(8, 12));
    ASSERT_TRUE(box_->ui().checkBox->isChecked());
    EXPECT_TRUE(isDevicePromptSuppressed("dev-1", "smart_mouse_not_show")) << "kept at the click";
    QTest::mouseClick(box_->ui().closeBtn, Qt::LeftButton, {}, QPoint(20, 16));
    ASSERT_TRUE(kit_test::waitUntil([&] { return box_.isNull(); }));
    EXPECT_TRUE(isDevicePromptSuppressed("dev-1", "smart_mouse_not_show"));
    EXPECT_FALSE(isDevicePromptSuppressed("dev-2", "smart_mouse_not_show"));
    show(QString());
    ASSERT_TRUE(box_);
    EXPECT_TRUE(box_->ui().checkBox->isChecked());
    // Unchecked and confirmed with OK: the device asks again.
    QTest::mouseClick(box_->ui().checkBox, Qt::LeftButton, {}, QPoint(8, 12));
    QTest::mouseClick(box_->ui().okBtn, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box_.isNull(); }));
    EXPECT_FALSE(isDevicePromptSuppressed("dev-1", "smart_mouse_not_show"));
    // Closed by its owner, the box lets go of it at once.
    show(QString());
    ASSERT_TRUE(box_);
    closeSmartMouseMessageBox(&box_);
    EXPECT_TRUE(box_.isNull());
}

// The card's top and bottom edges run on from its corners: each row across
// the middle has the shade of the corners' inner column, so no see-through
// gap opens between them.
TEST_F(SmartMouseBoxTest, TheCardsEdgesRunOnFromItsCorners) {
    show(QString());
    ASSERT_TRUE(box_);
    const QImage background = box_->makeBackgroundPixmap().toImage();
    const int s = qRound(background.devicePixelRatio());
    ASSERT_EQ(background.size(), box_->size() * s);
    const int corner = 130 * s;
    const int width = background.width();
    const int height = background.height();
    // The stretched edge may round a shadow's shade one step off the corner's.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qAlpha(a) - qAlpha(b)) <= 2 && std::abs(qRed(a) - qRed(b)) <= 2 &&
               std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    QStringList gaps;
    for (int y = 0; y < height; ++y) {
        if (y == corner) y = height - corner;
        const QRgb left = background.pixel(corner - 1, y);
        const QRgb right = background.pixel(width - corner, y);
        for (int x : {corner, width / 2, width - corner - 1}) {
            if (!near(background.pixel(x, y), left) || !near(background.pixel(x, y), right)) {
                gaps << QStringLiteral("%1,%2").arg(x).arg(y);
            }
        }
    }
    EXPECT_TRUE(gaps.isEmpty()) << gaps.join(' ').toStdString();
    EXPECT_EQ(qAlpha(background.pixel(width / 2, 110 * s)), 255) << "the card's title band is solid";
}

TEST_F(SessionToolsTest, TheToastBarSaysWhichButtonWasClickedAndLeavesTheFocus) {
    anchor_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&anchor_));
    auto* toast = new ZrbToastWidget(&anchor_);
    toast->label()->setText("<b>Peer</b> asks");
    toast->confirmButton()->setText(ui_text::kOK);
    toast->adjustSize();
    toast->move(anchor_.mapToGlobal(QPoint(100, 20)));
    toast->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
    EXPECT_EQ(toast->label()->textFormat(), Qt::PlainText) << "texts from the peer are never markup";
    // 20 in at the left, 12 at the right, 8 above and below; 12 between
    // the text and its button, 20 before the close button.
    const QRect label = toast->label()->geometry();
    const QRect confirmAt = toast->confirmButton()->geometry();
    const QRect closeAt = toast->closeButton()->geometry();
    EXPECT_EQ(confirmAt.size(), QSize(80, 28));
    EXPECT_EQ(closeAt.size(), QSize(24, 24));
    EXPECT_EQ(label.x(), 20);
    EXPECT_EQ(confirmAt.x(), label.right() + 1 + 12);
    EXPECT_EQ(closeAt.x(), confirmAt.right() + 1 + 20);
    EXPECT_EQ(toast->width(), closeAt.right() + 1 + 12);
    ASSERT_LE(label.height(), 28) << "the confirm button is the tallest";
    EXPECT_EQ(confirmAt.y(), 8);
    EXPECT_EQ(toast->height(), 8 + 28 + 8);
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &anchor_) << "showing the toast takes no focus";
    shoot(toast, "session_toast");

    QSignalSpy confirm(toast, &ZrbToastWidget::sigConfirm);
    QSignalSpy close(toast, &ZrbToastWidget::sigClose);
    QTest::mouseClick(toast->closeButton(), Qt::LeftButton, {}, QPoint(12, 12));
    ASSERT_TRUE(kit_test::waitUntil([&] { return close.count() == 1; }));
    EXPECT_EQ(confirm.count(), 0);
    QTest::mouseClick(toast->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return confirm.count() == 1; }));
    EXPECT_EQ(close.count(), 1);
}

TEST_F(SessionToolsTest, ThePermissionCoversShowTheirPagesAndPicture) {
    auto* cover = new AllowControllAbleErrorWidget(&anchor_, 1);
    cover->setGeometry(anchor_.rect());
    cover->show();
    cover->setCompact(true);
    EXPECT_EQ(cover->stack()->currentIndex(), 1);
    QWidget* compactPage = cover->stack()->currentWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return compactPage->size() == cover->size(); }));
    const auto* icon = compactPage->findChild<ui_kit::SvgLabel*>();
    const auto* line = compactPage->findChild<QWidget*>("compactLabel");
    ASSERT_TRUE(icon && line);
    EXPECT_EQ(icon->size(), QSize(36, 36));
    EXPECT_EQ(line->y(), icon->geometry().bottom() + 1 + 8) << "8 between the icon and its line";
    const int above = icon->y();
    const int below = compactPage->height() - line->geometry().bottom() - 1;
    EXPECT_NEAR(above * 58.0 / 40.0, below, 2) << "the room shared 40 above to 58 below";
    cover->setCompact(false);
    ASSERT_EQ(cover->stack()->currentIndex(), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return cover->stack()->currentWidget()->size() == cover->size(); }));
    auto* block = cover->findChild<QWidget*>("containerWidget");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size(), QSize(610, 240));
    expectPlaced(
        block,
        {{"iconLabel", {287, 38, 36, 36}}, {"titleLabel", {5, 86, 600, 24}}, {"contentLabel", {5, 120, 600, 16}}});
    const QPoint blockCentre = block->mapTo(cover, block->rect().center());
    EXPECT_NEAR(blockCentre.x(), cover->width() / 2, 2) << "the full page's block is centred";
    EXPECT_NEAR(blockCentre.y(), cover->height() / 2, 2);
    shoot(&anchor_, "allow_control_cover");
    delete cover;

    auto* capture = new ErrorCoverCard(&anchor_, "Screen recording is off", "Turn it on in the settings",
                                       QStringLiteral(":/multi_screen/mac_no_support@4x.png"));
    capture->setGeometry(anchor_.rect());
    capture->show();
    const QPixmap picture = capture->pixmapLabel()->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(240, 225));
    // Texts in the column left of the split line, the picture right of it.
    expectPlaced(capture->findChild<QWidget*>("containerWidget"), {{"iconLabel", {0, 20, 36, 36}},
                                                                   {"titleLabel", {0, 66, 330, 50}},
                                                                   {"contentLabel", {0, 124, 330, 96}},
                                                                   {"splitLabel", {350, 0, 1, 240}},
                                                                   {"pixmapLabel", {370, 7, 240, 225}}});
    shoot(&anchor_, "capture_screen_cover");
}

TEST_F(SessionToolsTest, TheStatusCardTurnsUntilHidden) {
    DesktopStatusToast toast(ui_text::kConnecting, nullptr, true);
    EXPECT_EQ(toast.size(), QSize(164, 120)) << "124 x 80 with the 20-pixel shadow";
    EXPECT_EQ(toast.spinner()->geometry(), QRect(68, 36, 28, 28)) << "centred over the text";
    EXPECT_EQ(toast.findChild<ui_kit::ThemedLabel*>()->geometry(), QRect(20, 64, 124, 24));
    toast.move(anchor_.mapToGlobal(QPoint(300, 200)));
    toast.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toast));
    EXPECT_TRUE(toast.spinner()->isRunning());
    toast.setStatusText("Connecting to <i>desk</i>");
    EXPECT_EQ(toast.statusText(), "Connecting to <i>desk</i>");
    EXPECT_TRUE(toast.findChild<ui_kit::ThemedLabel*>()->text().endsWith(QChar(0x2026))) << "too long: elided";
    shoot(&toast, "desktop_status_toast");
    toast.hideStatus();
    EXPECT_FALSE(toast.isVisible());
    EXPECT_FALSE(toast.spinner()->isRunning());
}

TEST_F(SessionToolsTest, TheAddItemAnswersTheMouseOnlyOverItsIconAndNotWhileLoading) {
    auto* item = new TabAddItem(&anchor_);
    item->move(20, 20);
    QSignalSpy updates(item, &TabAddItem::addUpdate);
    QSignalSpy clicks(item, &TabAddItem::addClicked);
    item->show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return updates.count() == 1; }));
    item->update();
    QTest::qWait(50);
    EXPECT_EQ(updates.count(), 1) << "only the first paint says so";
    EXPECT_EQ(item->paintedImage().toStdString(), ":/multi_screen/add_normal.svg") << "the pointer is away";
    EXPECT_EQ(item->size(), QSize(28, 40));

    // In from below the icon: a move to where the pointer already is (the
    // last run's clicks) brings no event.
    QTest::mouseMove(item, QPoint(14, 38));
    QTest::mouseMove(item, QPoint(14, 20));
    ASSERT_TRUE(kit_test::waitUntil([&] { return item->paintedImage() == ":/multi_screen/add_hover.svg"; }));
    const QImage hovered = item->grab().toImage();
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(14, 20));
    EXPECT_TRUE(item->isPressed());
    EXPECT_TRUE(kit_test::waitUntil([&] { return item->paintedImage() == ":/multi_screen/add_clicked.svg"; }))
        << "pressed, it shows the pressed icon";
    QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(14, 38));
    EXPECT_EQ(clicks.count(), 0) << "a release outside the icon emits nothing";
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(14, 20));
    QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(14, 20));
    EXPECT_EQ(clicks.count(), 1);

    item->setLoading(true);
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(14, 20));
    QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(14, 20));
    EXPECT_EQ(clicks.count(), 1) << "the spinner shows: the item does not react";
    EXPECT_FALSE(item->isPressed());
    item->setLoading(false);
    item->setEnabled(false);
    item->update();
    ASSERT_TRUE(kit_test::waitUntil([&] { return item->paintedImage() == ":/multi_screen/add_normal.svg"; }))
        << "a disabled item shows the plain icon, faded";
    const QImage faded = item->grab().toImage();
    item->setEnabled(true);
    const QImage plain = item->grab().toImage();
    EXPECT_NE(faded, plain) << "the disabled icon is not faded";
    EXPECT_NE(hovered, plain);

    // The icon answers from its first row and column to its last: 28 x 28,
    // 6 below the item's top. Each row changes the look, so that the wait
    // sees the move's answer and not the look before it.
    const struct {
        QPoint at;
        bool over;
    } edges[] = {{{0, 6}, true}, {{14, 5}, false}, {{27, 33}, true}, {{14, 34}, false}};
    for (const auto& e : edges) {
        QTest::mouseMove(item, e.at);
        const QString expected = e.over ? ":/multi_screen/add_hover.svg" : ":/multi_screen/add_normal.svg";
        EXPECT_TRUE(kit_test::waitUntil([&] { return item->paintedImage() == expected; }))
            << e.at.x() << "," << e.at.y();
    }
    item->setLoading(true);
    const auto* spinner = item->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->geometry(), QRect(0, 6, 28, 28)) << "the spinner takes the icon's place";
}

}  // namespace
}  // namespace client_ui::video_ui
