// The port-mapping window and its manager on a real display. Without a
// client core the presenter knows no device, so every window asks to be
// closed as soon as it opens: the view operations below run within the
// window's first event-loop turn, as the presenter would call them, or on a
// window that refuses that close (kept_port_mapping_window.h) where a test
// waits for the screen.

#include "client_ui/shell/features/port_mapping/port_mapping_main_window.h"

#include <gtest/gtest.h>

#include "client_ui/uikit/buttons/spin_icon_widget.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"
#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"
#include "client_ui/shell/features/port_mapping/tests/kept_port_mapping_window.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::port_mapping {
namespace {

QStringList texts(QWidget* root) {
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>()) found << label->text();
    for (QPushButton* button : root->findChildren<QPushButton*>()) found << button->text();
    return found;
}

void shoot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    widget->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

// Rule 1, "web": local port 18080 to 127.0.0.1:8000.
::port_mapping::PortMappingRuleInfo webRule() {
    ::port_mapping::PortMappingRuleInfo web;
    web.id = 1;
    web.name = "web";
    web.localPort = 18080;
    web.targetHost = "127.0.0.1";
    web.targetPort = 8000;
    return web;
}

class PortMappingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
};

TEST_F(PortMappingWindowTest, StatusBarShowsEachStateAndTheSpinnerOnlyAfterAFailure) {
    PortMappingStatusBar bar;
    struct Step {
        int status;
        const char* text;
        bool retry;
        bool spinner;
        const char* icon;  // the dot's colour: green connected, red failed, grey otherwise
        const char* retryText = "";  // what the retry button says, when it shows
    };
    const Step steps[] = {
        {2, "连接失败", true, false, "connect_failed", "重试"},
        {0, "连接中...", false, true, "connect_offline"},
        {1, "已连接", false, false, "connect_success"},
        {0, "连接中...", false, false, "connect_offline"},
        {3, "设备离线，无法使用端口映射", false, false, "connect_offline"},
        {4, "连接失败", true, false, "connect_failed", "重试连接"},
        {0, "连接中...", false, true, "connect_offline"},
        {9, "", false, false, ""},
    };
    const auto shownRetryText = [&bar] {
        for (auto* button : bar.findChildren<QPushButton*>()) {
            if (button->isVisibleTo(&bar)) return button->text();
        }
        return QString();
    };
    for (const Step& step : steps) {
        bar.setStatus(step.status);
        EXPECT_EQ(bar.statusText(), QString::fromUtf8(step.text)) << step.status;
        EXPECT_EQ(bar.isRetryShown(), step.retry) << step.status;
        EXPECT_EQ(shownRetryText(), QString::fromUtf8(step.retryText)) << step.status;
        EXPECT_EQ(bar.isSpinnerShown(), step.spinner) << step.status;
        const QString icon = *step.icon ? QStringLiteral(":/port_mapping/%1.svg").arg(QLatin1String(step.icon)) : QString();
        EXPECT_EQ(bar.statusIcon(), icon) << step.status;
    }
    for (auto* spinner : bar.findChildren<ui_kit::SpinIconWidget*>()) {
        EXPECT_FALSE(spinner->pixmap().isNull()) << "the spinner's picture must load";
    }
}

// The title bar's and the status bar's buttons, clicked, each give their
// own signal, which the window hands to the presenter.
TEST_F(PortMappingWindowTest, TheBarsButtonsGiveTheirOwnSignals) {
    PortMappingTitleBar title;
    PortMappingStatusBar status;
    title.resize(920, 32);
    title.show();
    status.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&status));
    QSignalSpy minimized(&title, &PortMappingTitleBar::minimizeClicked);
    QSignalSpy closed(&title, &PortMappingTitleBar::closeClicked);
    QSignalSpy retried(&status, &PortMappingStatusBar::retryClicked);
    auto* close = title.findChild<ui_kit::SvgPushButton*>(QStringLiteral("portMappingCloseButton"));
    ui_kit::SvgPushButton* minimize = nullptr;
    for (auto* button : title.findChildren<ui_kit::SvgPushButton*>()) {
        if (button != close) minimize = button;
    }
    ASSERT_TRUE(close && minimize);
    QTest::mouseClick(minimize, Qt::LeftButton, {}, minimize->rect().center());
    EXPECT_EQ(minimized.count(), 1);
    EXPECT_EQ(closed.count(), 0);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(minimized.count(), 1);

    status.setStatus(2);
    ASSERT_TRUE(status.isRetryShown());
    QPushButton* retry = nullptr;
    for (auto* button : status.findChildren<QPushButton*>()) {
        if (button->isVisible()) retry = button;
    }
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    EXPECT_EQ(retried.count(), 1);
}

TEST_F(PortMappingWindowTest, WindowShowsRulesAndOneDialogAtATime) {
    PortMappingMainWindow window("dev-1", false, "test", 60);
    ::port_mapping::PortMappingViewState state;
    state.title = "构建服务器";
    state.status = ::port_mapping::PortMappingViewStatus::Connected;
    ::port_mapping::PortMappingRuleInfo web = webRule();
    web.active = true;
    web.statusKnown = true;
    state.rules = {web};
    window.render(state);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("构建服务器"));
    EXPECT_EQ(window.statusBar()->statusText(), QStringLiteral("已连接"));
    EXPECT_EQ(window.content()->model()->rowCount(), 1);
    shoot(&window, "port_mapping_window");

    window.openRuleEditor(std::nullopt);
    ASSERT_NE(window.ruleEditor(), nullptr);
    ASSERT_NE(window.overlay(), nullptr);
    shoot(&window, "port_mapping_window_editor");
    // A confirm box replaces the editor: only one dialog at a time.
    window.confirmDeleteRule(1, "web");
    EXPECT_EQ(window.ruleEditor(), nullptr);
    EXPECT_TRUE(texts(window.overlay()).contains(QStringLiteral("确定要删除该规则吗？")));
    // A rule's name (typed, or synced from another device) shows as text.
    const std::string name = "<b>db</b> & <img src=\"/x.png\">";
    window.confirmDeleteRule(2, name);
    auto* box = window.overlay()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTextDocument shown;
    shown.setHtml(box->contentLabel()->text());
    EXPECT_TRUE(shown.toPlainText().contains(QString::fromStdString(name))) << shown.toPlainText().toStdString();
    shoot(&window, "port_mapping_window_delete_markup_name");
    window.showRuleLimitReached(50);
    EXPECT_TRUE(texts(window.overlay()).contains(QStringLiteral("最多只能添加 50 条映射规则。")))
        << texts(window.overlay()).join('|').toStdString();
    shoot(&window, "port_mapping_window_limit");
}

// Taking over a device in use and one showing a wireless display each ask in
// their own words; Escape closes the prompt.
TEST_F(PortMappingWindowTest, EachTakeOverPromptAsksInItsOwnWordsAndEscapeClosesIt) {
    testing::KeptPortMappingWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shownTexts = [&] {
        QStringList plain;
        for (const QString& text : texts(window.overlay())) {
            QTextDocument document;
            document.setHtml(text);
            plain << document.toPlainText();
        }
        return plain;
    };
    struct Case {
        bool secondScreen;
        QString content;
        QString confirm;
        QString absent;  // the other prompt's words
    };
    for (const Case& c : {Case{false, ui_text::kThisDeviceIsBeingControlledTakeOver, ui_text::kTakeOverDevice2,
                               ui_text::kThisDeviceIsUsingWirelessDisplayEnabling},
                          Case{true, ui_text::kThisDeviceIsUsingWirelessDisplayEnabling, ui_text::kContinue,
                               ui_text::kThisDeviceIsBeingControlledTakeOver}}) {
        SCOPED_TRACE(c.secondScreen);
        window.confirmTakeOver(c.secondScreen);
        ASSERT_NE(window.overlay(), nullptr);
        const QStringList shown = shownTexts();
        EXPECT_TRUE(shown.contains(c.content)) << shown.join('|').toStdString();
        EXPECT_TRUE(shown.contains(c.confirm)) << shown.join('|').toStdString();
        EXPECT_FALSE(shown.contains(c.absent));
        EXPECT_EQ(shown.contains(ui_text::kTakeOverDevice), !c.secondScreen) << "only a take-over has a title";
    }
    QPointer<QWidget> overlay = window.overlay();
    ASSERT_TRUE(kit_test::waitUntil([&] { return overlay->isVisible(); }));
    QTest::keyClick(overlay, Qt::Key_F2);
    QCoreApplication::processEvents();
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(overlay->isVisible()) << "only Escape closes the prompt";
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_TRUE(kit_test::waitUntil([&] { return overlay.isNull() || !overlay->isVisible(); }));
}

// A box that opens while a rule's menu is up (the connection drops) closes
// the menu: nothing chosen from it can take the box's place.
TEST_F(PortMappingWindowTest, ABoxOpeningOverTheRowMenuClosesIt) {
    testing::KeptPortMappingWindow window;
    ::port_mapping::PortMappingViewState state;
    state.title = "dev";
    ::port_mapping::PortMappingRuleInfo web = webRule();
    state.rules = {web};
    window.render(state);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy edits(window.content(), &PortMappingContentWidget::editRequested);
    QPointer<QMenu> menu;
    bool boxShown = false;
    bool closedByBox = false;
    // The row menu runs its own event loop: this runs inside it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!boxShown) {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            boxShown = true;
            window.showConnectionLost();
            return;
        }
        poll.stop();
        closedByBox = menu.isNull() || !menu->isVisible();
        if (!closedByBox) {
            // What the user would then do: choose Edit over the box.
            const QList<QAction*> actions = menu->actions();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.front()).center());
        }
    });
    poll.start(10);
    QTableView* table = window.content()->table();
    const QRect actions = table->visualRect(window.content()->model()->index(0, 5));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, PortMappingDelegate::menuRect(actions).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !poll.isActive(); }));
    ASSERT_TRUE(boxShown);
    EXPECT_TRUE(closedByBox) << "the row menu stayed over the box";
    EXPECT_EQ(edits.count(), 0);
    ASSERT_NE(window.overlay(), nullptr);
    EXPECT_NE(window.overlay()->findChild<ui_kit::ErrorMessageBox*>(), nullptr) << "the box is still the dialog";
}

// Closing the box of a lost connection closes the window with it.
TEST_F(PortMappingWindowTest, ClosingTheConnectionLostBoxClosesTheWindow) {
    testing::KeptPortMappingWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a client core the presenter first asks to close once.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.refusedCloses >= 1; }));
    const int before = window.refusedCloses;
    window.showConnectionLost();
    ASSERT_NE(window.overlay(), nullptr);
    auto* box = window.overlay()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(window.refusedCloses, before) << "the box waits for the user";
    Q_EMIT box->sigCloseWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.refusedCloses == before + 1; }));
    EXPECT_TRUE(window.overlay() == nullptr || !window.overlay()->isVisible());
}

// A dialog's overlay covers the whole of its parent, whatever size the
// parent takes after it opened, with the dialog's box in the middle.
TEST_F(PortMappingWindowTest, TheOverlayFollowsItsParentsSizeWithTheBoxInTheMiddle) {
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* overlay = new PortMappingOverlayFrame(&parent);
    auto* dialog = new QWidget;
    dialog->setFixedSize(200, 100);
    overlay->showContent(dialog);
    auto* box = overlay->findChild<ui_kit::CommonContentBox*>();
    ASSERT_NE(box, nullptr);
    for (const QSize size : {QSize(800, 500), QSize(500, 300)}) {
        parent.resize(size);
        EXPECT_TRUE(kit_test::waitUntil([&] { return parent.size() == size && overlay->size() == size; }))
            << "parent " << parent.width() << "x" << parent.height() << ", overlay " << overlay->width() << "x"
            << overlay->height();
        EXPECT_LE((box->geometry().center() - overlay->rect().center()).manhattanLength(), 1)
            << box->x() << "," << box->y();
    }
}

// The sides of `part`'s rectangle (in the window's coordinates) that the
// screen shows without their border: no pixel on the outer two rows of the
// side's middle third darker than the part's inside by a visible step.
QStringList sidesWithoutBorder(const QImage& screen, const QRect& part) {
    const auto grey = [&](int x, int y) { return qGray(screen.pixel(x, y)); };
    const QPoint inside = part.center();
    const int fill = grey(inside.x(), inside.y() - part.height() / 2 + 6);
    struct Side {
        const char* name;
        QPoint edge;  // the middle of the side, on the rectangle's edge
        QPoint inward;
        QPoint along;
    };
    const Side sides[] = {
        {"top", {inside.x(), part.top()}, {0, 1}, {1, 0}},
        {"bottom", {inside.x(), part.bottom()}, {0, -1}, {1, 0}},
        {"left", {part.left(), inside.y()}, {1, 0}, {0, 1}},
        {"right", {part.right(), inside.y()}, {-1, 0}, {0, 1}},
    };
    QStringList missing;
    for (const Side& side : sides) {
        const int third = (side.along.x() != 0 ? part.width() : part.height()) / 6;
        int darkest = 255;
        for (int step = -third; step <= third; ++step) {
            for (int depth = 0; depth < 2; ++depth) {
                const QPoint at = side.edge + side.inward * depth + side.along * step;
                darkest = std::min(darkest, grey(at.x(), at.y()));
            }
        }
        if (darkest > fill - 8) missing << QString::fromLatin1(side.name);
    }
    return missing;
}

// The rule form, to add a rule and to edit one, as the screen shows it over
// the window without a compositing manager (openbox alone) and with one
// (xcompmgr): each field's frame and its input box keep their border on all
// four sides.
TEST_F(PortMappingWindowTest, TheRuleFormsFieldsKeepTheirBordersOnEitherDesktop) {
    ::port_mapping::PortMappingRuleDraft draft;
    draft.name = "web";
    draft.localPort = 18080;
    draft.targetHost = "192.168.1.10";
    draft.targetPort = 8000;
    for (const bool composited : {false, true}) {
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        for (const bool editing : {false, true}) {
            SCOPED_TRACE(std::string(editing ? "edit" : "add") +
                         (composited ? " with xcompmgr" : " without a compositor"));
            testing::KeptPortMappingWindow window;
            window.move(200, 120);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            window.openRuleEditor(editing ? std::optional(draft) : std::nullopt);
            PortMappingRuleEditor* editor = window.ruleEditor();
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(kit_test::waitUntil([&] { return editor->isVisible(); }));
            QList<QWidget*> parts;
            for (const char* field : {"name", "localPort", "targetHost", "targetPort"}) {
                parts << editor->findChild<QWidget*>(QString::fromLatin1(field) + "Widget")
                      << editor->findChild<QWidget*>(QString::fromLatin1(field) + "Edit");
            }
            ASSERT_FALSE(parts.contains(nullptr));
            QStringList missing;
            const auto bordered = [&] {
                const QImage screen = kit_test::screenImage(window);
                missing.clear();
                for (QWidget* part : parts) {
                    const QRect rect(part->mapTo(&window, QPoint(0, 0)), part->size());
                    for (const QString& side : sidesWithoutBorder(screen, rect))
                        missing << part->objectName() + ' ' + side;
                }
                return missing.isEmpty();
            };
            EXPECT_TRUE(compositor.waitUntilShown(bordered)) << missing.join(", ").toStdString();
            EXPECT_EQ(window.refusedCloses, 1) << "the presenter, knowing no device, asked once";
            kit_test::saveScreenShot(
                &window, QStringLiteral("port_mapping_rule_form_%1_%2")
                             .arg(editing ? QStringLiteral("edit") : QStringLiteral("add"),
                                  composited ? QStringLiteral("compositor") : QStringLiteral("no_compositor")));
        }
    }
}

TEST_F(PortMappingWindowTest, ManagerOpensOneWindowPerDeviceAndForgetsItOnceDestroyed) {
    HomePortMappingWindowManager manager([] { return 60; });
    manager.openWindow("", false, "test");
    manager.openWindow("unknown-device", false, "test");
    QPointer<PortMappingMainWindow> window = manager.window("unknown-device");
    ASSERT_TRUE(window);
    // The presenter knows no such device and closes the window.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(manager.window("unknown-device"), nullptr);
}

}  // namespace
}  // namespace client_ui::port_mapping
