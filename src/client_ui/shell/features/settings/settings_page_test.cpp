// The settings page on a real X display: its tab strip, and the network
// view driven through its presenter over a proxy model whose load, save,
// detection and test are the test's own.
#include "client_ui/shell/features/settings/network_settings_content.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/real_name/realname_auth_widget.h"
#include "client_ui/shell/features/remote_boot/remote_boot_view.h"
#include "client_ui/shell/features/settings/settings_content.h"
#include "client_ui/shell/features/settings/settings_messages.h"
#include "client_ui/shell/features/settings/settings_page.h"
#include "client_ui/shell/features/settings/tabbed_settings_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/boxes/triple_command_box.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <QCursor>
#include <algorithm>
#include <functional>
#include <optional>
#include <QFile>
#include <QTextDocument>

namespace client_ui::settings {
namespace {

using client_core::settings::NetworkProxyConfig;
using client_core::settings::NetworkSettingsModel;

void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    kit_test::saveScreenShot(widget, QLatin1String(name));
}

struct ProxyBackend {
    NetworkProxyConfig applied;
    std::vector<NetworkProxyConfig> saved;
    std::vector<NetworkProxyConfig> tested;
    int tests = 0;

    std::unique_ptr<NetworkSettingsModel> model() {
        NetworkSettingsModel::Hooks hooks;
        hooks.loadHook = [this] { return applied; };
        hooks.saveHook = [this](const NetworkProxyConfig& config, int32_t) {
            saved.push_back(config);
            applied = config;
        };
        hooks.detectHook = [](auto) {};
        hooks.testHook = [this](NetworkProxyConfig config, auto) {  // never answers: stays busy
            ++tests;
            tested.push_back(std::move(config));
        };
        return std::make_unique<NetworkSettingsModel>(std::move(hooks));
    }
};

void chooseMode(NetworkSettingsContent* view, int index) {
    view->modeCombo()->setCurrentIndex(index);
    Q_EMIT view->modeCombo()->currentIndexChanged(index);
}

void type(ui_kit::LineEditWidget* edit, const QString& text) {
    edit->edit()->setFocus();
    QTest::keyClicks(edit->edit(), text);
}

class NetworkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    std::unique_ptr<NetworkSettingsContent> open() {
        auto view = std::make_unique<NetworkSettingsContent>(backend.model(), nullptr);
        view->resize(680, 560);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    ProxyBackend backend;
};

TEST_F(NetworkSettingsTest, AManualProxyIsTypedTrimmedAndTestedWithTheFormLocked) {
    backend.applied.bypass = "localhost,127.0.0.1";
    auto view = open();
    EXPECT_FALSE(view->formContainer()->isVisible());
    chooseMode(view.get(), 2);
    EXPECT_TRUE(view->formContainer()->isVisible());
    EXPECT_FALSE(view->testButton()->isEnabled());
    type(view->hostEdit(), QStringLiteral(" proxy.test "));
    type(view->portEdit(), QStringLiteral("80a8012"));
    EXPECT_EQ(view->portEdit()->text(), QStringLiteral("80801")) << "five digits, nothing else";
    view->portEdit()->setText(QStringLiteral("3128"));
    type(view->userEdit(), QStringLiteral(" me "));
    type(view->passwordEdit(), QStringLiteral("pw-9"));
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_TRUE(view->enableButton()->isEnabled());
    const auto form = view->collectForm();
    EXPECT_EQ(form.host, "proxy.test");
    EXPECT_EQ(form.portText, "3128");
    EXPECT_EQ(form.username, " me ");
    EXPECT_EQ(form.password, "pw-9");
    EXPECT_EQ(form.bypass, "localhost,127.0.0.1");
    saveShot(view.get(), "settings_network_manual");

    // The password's eye shows what was typed, and hides it again.
    QLineEdit* password = view->passwordEdit()->edit();
    ui_kit::SvgPushButton* eye = nullptr;
    for (auto* button : view->passwordEdit()->findChildren<ui_kit::SvgPushButton*>()) {
        if (button->isVisible()) eye = button;
    }
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(eye, Qt::LeftButton, {}, eye->rect().center());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(eye, Qt::LeftButton, {}, eye->rect().center());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    QTest::mouseClick(view->testButton(), Qt::LeftButton);
    EXPECT_EQ(backend.tests, 1);
    EXPECT_FALSE(view->testButton()->isVisible());
    EXPECT_FALSE(view->modeCombo()->isEnabled());
    EXPECT_FALSE(view->hostEdit()->isEditable());
}

// The protocol the user picks is the one the proxy is tried with.
TEST_F(NetworkSettingsTest, TheChosenProtocolIsTheOneTheProxyIsTestedWith) {
    const struct {
        int index;
        int32_t type;
    } cases[] = {{0, 0 /* HTTP */}, {1, 2 /* SOCKS5 */}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        backend.tested.clear();
        auto view = open();
        chooseMode(view.get(), 2);
        type(view->hostEdit(), QStringLiteral("proxy.test"));
        type(view->portEdit(), QStringLiteral("3128"));
        view->protocolCombo()->setCurrentIndex(c.index);
        Q_EMIT view->protocolCombo()->currentIndexChanged(c.index);
        // The form goes to the presenter and comes back: the pick stays.
        EXPECT_EQ(view->protocolCombo()->currentIndex(), c.index);
        QTest::mouseClick(view->testButton(), Qt::LeftButton);
        ASSERT_EQ(backend.tested.size(), 1u);
        EXPECT_EQ(backend.tested[0].type, c.type);
        EXPECT_EQ(backend.tested[0].host, "proxy.test");
    }
}

// Enabling tries the proxy first, with every field as typed; until it
// answers the whole form is locked, though only a test hides its button.
TEST_F(NetworkSettingsTest, TheFormIsLockedWhileAProxyBeingEnabledIsTried) {
    auto view = open();
    chooseMode(view.get(), 2);
    type(view->hostEdit(), QStringLiteral("proxy.test"));
    type(view->portEdit(), QStringLiteral("3128"));
    type(view->userEdit(), QStringLiteral("ann"));
    type(view->passwordEdit(), QStringLiteral("pw-9"));
    ASSERT_TRUE(view->enableButton()->isEnabled());
    QTest::mouseClick(view->enableButton(), Qt::LeftButton);
    ASSERT_EQ(backend.tested.size(), 1u);
    EXPECT_EQ(backend.tested[0].username, "ann");
    EXPECT_EQ(backend.tested[0].password, "pw-9");
    for (ui_kit::LineEditWidget* edit : {view->hostEdit(), view->portEdit(), view->userEdit(), view->passwordEdit()})
        EXPECT_FALSE(edit->isEditable());
    EXPECT_FALSE(view->modeCombo()->isEnabled());
    EXPECT_FALSE(view->protocolCombo()->isEnabled());
    EXPECT_TRUE(view->testButton()->isVisible());
    EXPECT_FALSE(view->testButton()->isEnabled());
}

TEST_F(NetworkSettingsTest, DisablingAnAppliedProxyIsConfirmedAndACancelledChoiceGoesBack) {
    backend.applied = {2, 2, "proxy.test", 1080, "ann", "pw-9", ""};
    auto view = open();
    EXPECT_EQ(view->modeCombo()->currentIndex(), 2);
    EXPECT_EQ(view->protocolCombo()->currentIndex(), 1) << "SOCKS5";
    // Each stored field in its own box.
    EXPECT_EQ(view->hostEdit()->text(), QStringLiteral("proxy.test"));
    EXPECT_EQ(view->portEdit()->text(), QStringLiteral("1080"));
    EXPECT_EQ(view->userEdit()->text(), QStringLiteral("ann"));
    EXPECT_EQ(view->passwordEdit()->text(), QStringLiteral("pw-9"));
    EXPECT_TRUE(view->testButton()->isEnabled()) << "the applied proxy can be tried again";
    EXPECT_TRUE(view->enabledBadge()->isVisible());
    EXPECT_TRUE(view->disableButton()->isVisible());

    // Choosing "no proxy", then Escape: the combo returns to the manual mode.
    chooseMode(view.get(), 0);
    auto* frame = qobject_cast<ui_kit::GlobalMessageFrame*>(view->lastMessage());
    ASSERT_NE(frame, nullptr);
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_EQ(view->modeCombo()->currentIndex(), 2);
    EXPECT_TRUE(backend.saved.empty());

    QTest::mouseClick(view->disableButton(), Qt::LeftButton);
    frame = qobject_cast<ui_kit::GlobalMessageFrame*>(view->lastMessage());
    ASSERT_NE(frame, nullptr);
    auto* box = frame->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    ASSERT_EQ(backend.saved.size(), 1u);
    EXPECT_EQ(backend.saved[0].settingType, 0);
    EXPECT_FALSE(view->enabledBadge()->isVisible());
    EXPECT_EQ(view->modeCombo()->currentIndex(), 0);
}

// The box lies over the home window, not over the tab: a page change (a link
// opened from outside) can take the tab away while the box is still open,
// and its buttons then have no tab left to answer.
TEST_F(NetworkSettingsTest, TheDisableBoxOutlivingItsTabAnswersNobody) {
    backend.applied = {2, 2, "proxy.test", 1080, "", "", ""};
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        QWidget home;
        home.resize(680, 560);
        auto* view = new NetworkSettingsContent(backend.model(), &home);
        home.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
        QTest::mouseClick(view->disableButton(), Qt::LeftButton);
        QPointer<ui_kit::GlobalMessageFrame> frame = qobject_cast<ui_kit::GlobalMessageFrame*>(view->lastMessage());
        ASSERT_FALSE(frame.isNull());
        ASSERT_EQ(frame->parentWidget(), &home);
        auto* box = frame->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        delete view;
        ASSERT_FALSE(frame.isNull()) << "the box stays over the home window";
        QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(backend.saved.empty());
    }
}

// The proxy card's fixed sizes and where its rows and buttons sit.
TEST_F(NetworkSettingsTest, TheProxyCardKeepsItsSizesAndPlaces) {
    backend.applied = {2, 0, "proxy.test", 3128, "", "", ""};
    auto view = open();
    ASSERT_TRUE(view->formContainer()->isVisible());
    auto* section = view->findChild<QWidget*>(QStringLiteral("proxySection"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->geometry(), QRect(40, 0, 600, section->height()));
    const auto at = [&](const QWidget* widget) { return QRect(widget->mapTo(view->formContainer(), QPoint()), widget->size()); };
    const struct {
        const char* name;
        const QWidget* widget;
        QSize size;
    } sizes[] = {
        {"protocol", view->protocolCombo(), {184, 32}}, {"host", view->hostEdit(), {184, 32}},
        {"port", view->portEdit(), {184, 32}},          {"user", view->userEdit(), {184, 32}},
        {"password", view->passwordEdit(), {184, 32}},  {"test", view->testButton(), {88, 32}},
        {"enable", view->enableButton(), {88, 32}},     {"badge", view->enabledBadge(), {80, 24}},
    };
    for (const auto& s : sizes) EXPECT_EQ(s.widget->size(), s.size) << s.name;
    EXPECT_EQ(view->modeCombo()->height(), 24);
    // The fields sit after a label column of 56 and a gap of 20, the rows 20
    // apart, the buttons under the fields.
    EXPECT_EQ(at(view->protocolCombo()).topLeft(), QPoint(136, 24));
    EXPECT_EQ(at(view->hostEdit()).topLeft(), QPoint(136, 76));
    EXPECT_EQ(at(view->passwordEdit()).topLeft(), QPoint(136, 232));
    EXPECT_EQ(at(view->testButton()).topLeft(), QPoint(136, 284));
    ASSERT_TRUE(view->disableButton()->isVisible()) << "in place of the enable button while applied";
    EXPECT_EQ(at(view->disableButton()), QRect(232, 284, 88, 32));
    EXPECT_EQ(view->formContainer()->height(), 284 + 32 + 24);
    for (auto* label : view->formContainer()->findChildren<QLabel*>()) {
        if (label->parentWidget() == view->formContainer()) {
            EXPECT_EQ(label->width(), 56) << label->text().toStdString();
        }
    }
    ui_kit::SvgPushButton* eye = nullptr;
    for (auto* button : view->passwordEdit()->findChildren<ui_kit::SvgPushButton*>()) {
        if (button->isVisible()) eye = button;
    }
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->geometry(), QRect(154, 3, 28, 25));
    EXPECT_EQ(view->passwordEdit()->edit()->textMargins(), QMargins(0, 0, 32, 0)) << "typing stops short of the eye";
}

TEST(SettingsPageTest, TabsAreBuiltOnFirstUseAndTheSelectedTabIgnoresClicks) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SettingsPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    TabbedSettingsWidget* tabs = page.tabs();
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kGeneral);
    EXPECT_EQ(tabs->content(TabbedSettingsWidget::kNetwork), nullptr);
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kNetwork), Qt::LeftButton);
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kNetwork);
    ASSERT_NE(tabs->content(TabbedSettingsWidget::kNetwork), nullptr);
    EXPECT_TRUE(tabs->tabLabel(TabbedSettingsWidget::kNetwork)->isSelected());
    const QWidget* label = tabs->tabLabel(TabbedSettingsWidget::kNetwork);
    EXPECT_EQ(tabs->underline()->geometry(),
              QRect(label->x() + (label->width() - 16) / 2, label->y() + 27, 16, 3));
    // The tabs run from 40 across a bar of 600 x 44, one line at y 10, 32
    // apart; the scrolled pages fill the rest of the 680 x 560 under 56.
    EXPECT_EQ(tabs->size(), QSize(680, 560));
    const QWidget* bar = tabs->tabLabel(TabbedSettingsWidget::kGeneral)->parentWidget();
    EXPECT_EQ(bar->geometry(), QRect(40, 0, 600, 44));
    for (int i = 0; i < TabbedSettingsWidget::kTabCount; ++i) {
        const QWidget* tab = tabs->tabLabel(i);
        const int x = i == 0 ? 0 : tabs->tabLabel(i - 1)->geometry().right() + 1 + 32;
        EXPECT_EQ(tab->pos(), QPoint(x, 10)) << i;
    }
    EXPECT_EQ(tabs->scrollArea()->geometry(), QRect(0, 56, 680, 504));
    EXPECT_EQ(tabs->separator()->geometry(), QRect(0, 56, 680, 1));
    saveShot(&page, "settings_network_tab");
    QWidget* network = tabs->content(TabbedSettingsWidget::kNetwork);
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kNetwork), Qt::LeftButton);
    EXPECT_EQ(tabs->content(TabbedSettingsWidget::kNetwork), network);
    EXPECT_FALSE(tabs->separator()->isVisible());

    // Nor does a click on the shown keyboard tab load its shortcuts anew: its
    // rows stay the ones shown.
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kKeyboard), Qt::LeftButton);
    ASSERT_EQ(tabs->currentTab(), TabbedSettingsWidget::kKeyboard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> parts;
    for (QWidget* part : tabs->content(TabbedSettingsWidget::kKeyboard)->findChildren<QWidget*>()) parts.append(part);
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kKeyboard), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(std::count_if(parts.cbegin(), parts.cend(), [](const QPointer<QWidget>& part) { return part.isNull(); }),
              0);

    // A tab asked for by a number past either end leaves the shown tab.
    for (const int outside : {-1, int(TabbedSettingsWidget::kTabCount)}) {
        SCOPED_TRACE(outside);
        page.showTab(outside, QString());
        EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kKeyboard);
        EXPECT_EQ(tabs->content(outside), nullptr);
    }
    page.showTab(TabbedSettingsWidget::kGeneral, QString());
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kGeneral);
}

// The tabs sit 16 pixels under the 56-pixel title bar; a settings toast
// stays 3 seconds.
TEST(SettingsPageTest, TheTabsSitUnderTheTitleAndAToastStaysThreeSeconds) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SettingsPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.size(), QSize(680, 632));
    const QLabel* title = nullptr;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (!title && dynamic_cast<const ui_kit::SingleLineOpticallyAlignedLabel*>(label)) title = label;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), ::ui_text::kSetUp);
    EXPECT_EQ(title->geometry(), QRect(40, 20, 600, 36));
    EXPECT_EQ(title->parentWidget()->size(), QSize(680, 56));
    EXPECT_EQ(page.tabs()->y(), page.layout()->contentsMargins().top() + 56 + 16);
    showSettingsToast(&page, QStringLiteral("saved"));
    auto* toast = page.window()->findChild<ui_kit::ToastWidget*>();
    ASSERT_TRUE(toast && toast->hideTimer());
    EXPECT_EQ(toast->hideTimer()->interval(), 3000);
    EXPECT_EQ(toast->y(), 48) << "48 under the window's top";
}

// Every text of every tab fits its control, in the Chinese edition and then
// in the English one.
TEST(SettingsPageTest, EveryTextFitsItsControlInBothEditions) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") english.emplace();
        SettingsPage page;
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        TabbedSettingsWidget* tabs = page.tabs();
        for (int tab = 0; tab < TabbedSettingsWidget::kTabCount; ++tab) {
            QTest::mouseClick(tabs->tabLabel(tab), Qt::LeftButton);
            ASSERT_NE(tabs->content(tab), nullptr);
            // The tab lays itself out in later passes: run the pending ones,
            // then give a loaded machine time for the rest.
            QApplication::sendPostedEvents();
            kit_test::waitUntil([&] { return ui_kit::findClippedTexts(&page).isEmpty(); });
            const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(&page);
            EXPECT_TRUE(clipped.isEmpty()) << edition << " tab " << tab << ":\n"
                                           << ui_kit::describeClippedTexts(clipped).toStdString();
            saveShot(&page, (std::string("settings_") + edition + "_tab" + std::to_string(tab)).c_str());
        }
    }
}

TEST(SettingsPageTest, AnInitialSectionOpensTheKeyboardTabThereOnTheFirstShowOnly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SettingsPage page(nullptr, QStringLiteral("function_section"));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.showContent(false);
    TabbedSettingsWidget* tabs = page.tabs();
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kKeyboard);
    QWidget* keyboard = tabs->content(TabbedSettingsWidget::kKeyboard);
    ASSERT_NE(keyboard, nullptr);
    const int cardY = keyboard->findChild<QWidget*>(QStringLiteral("functionShortcutSection"))->y();
    ASSERT_GT(cardY, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return tabs->scrollArea()->verticalScrollBar()->value() == cardY; }));
    EXPECT_TRUE(tabs->separator()->isVisible());
    // The line under the tabs shows as soon as the page scrolls at all.
    QScrollBar* scroll = tabs->scrollArea()->verticalScrollBar();
    scroll->setValue(1);
    EXPECT_TRUE(tabs->separator()->isVisible());
    scroll->setValue(0);
    EXPECT_FALSE(tabs->separator()->isVisible());
    scroll->setValue(cardY);
    saveShot(&page, "settings_keyboard_tab");

    // The user leaves for Security; a later show keeps that tab.
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kSecurity), Qt::LeftButton);
    ASSERT_NE(tabs->content(TabbedSettingsWidget::kSecurity), nullptr);
    page.showContent(false);
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kSecurity);
    // Its combo boxes fit their texts once shown and stay right-aligned.
    QWidget* confirmType = tabs->content(TabbedSettingsWidget::kSecurity)->findChild<QWidget*>(
        QStringLiteral("remoteAssistConfirmType"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return confirmType->geometry().right() + 1 == 600 - 17; }));
    saveShot(&page, "settings_security_tab");
    // Back on the keyboard tab, its scroll position is where it was left.
    QTest::mouseClick(tabs->tabLabel(TabbedSettingsWidget::kKeyboard), Qt::LeftButton);
    EXPECT_EQ(tabs->scrollArea()->verticalScrollBar()->value(), cardY);
    // A section names a place on the keyboard tab only: General opens at its top.
    tabs->showTab(TabbedSettingsWidget::kGeneral, QStringLiteral("function_section"));
    EXPECT_EQ(tabs->currentTab(), TabbedSettingsWidget::kGeneral);
    bool settled = false;
    QTimer::singleShot(0, &page, [&] { settled = true; });
    ASSERT_TRUE(kit_test::waitUntil([&] { return settled; }));
    EXPECT_GT(scroll->maximum(), 0) << "General is taller than the view";
    EXPECT_EQ(scroll->value(), 0);
}

}  // namespace
}  // namespace client_ui::settings

namespace client_ui::settings {
namespace {

// The text the user reads beside a switch: the label left of it on its row.
QString textBeside(const QWidget* toggle) {
    const int row = toggle->geometry().center().y();
    const QLabel* nearest = nullptr;
    for (const QLabel* label : toggle->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect box = label->geometry();
        if (row < box.top() || row > box.bottom() || box.right() >= toggle->x()) continue;
        if (nearest == nullptr || box.right() > nearest->geometry().right()) nearest = label;
    }
    return nearest != nullptr ? nearest->text() : QStringLiteral("no label");
}

// A tool tip's text as the tool tip draws it: rich text when it looks like it.
QString toolTipAsShown(const QWidget* widget) {
    const QString tip = widget->toolTip();
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// A settings page in `home`, a stand-in for the home window, shown.
SettingsContent* showSettingsIn(QWidget& home) {
    auto* view = new SettingsContent(&home);
    home.resize(view->size());
    home.show();
    return view;
}

TEST(GeneralSettingsTest, TheCardsShowWhatThePresenterSays) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SettingsContent view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    client_core::settings::GeneralSettingsData data;
    data.autoStart = true;
    data.fileReceivePath = "/home/someone/" + std::string(120, 'x') + "/received";
    view.updateGeneralSettings(data);
    EXPECT_TRUE(view.autoStartSwitch()->value());
    EXPECT_FALSE(view.editPathButton()->isEnabled()) << "not loaded yet";
    const QImage editNotLoaded = view.editPathButton()->grab().toImage();
    EXPECT_TRUE(view.openPathButton()->isEnabled());
    const QString shown = view.receivePathLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/someone/")) && shown.endsWith(QStringLiteral("/received")) &&
                shown.contains(QChar(0x2026)))
        << shown.toStdString();
    EXPECT_EQ(toolTipAsShown(view.receivePathLabel()).toStdString(), data.fileReceivePath);
    // A folder's name may hold what reads like markup; the tool tip shows the path.
    data.fileReceivePath = "/home/someone/<b>a</b> &amp; <br>b";
    view.updateGeneralSettings(data);
    EXPECT_EQ(toolTipAsShown(view.receivePathLabel()).toStdString(), data.fileReceivePath);

    // Each stored setting reaches its own switch and the label beside it,
    // and the close choice its entry.
    using client_core::settings::GeneralSettingsData;
    const struct {
        bool GeneralSettingsData::*field;
        ui_kit::ToggleSwitch* toggle;
    } switches[] = {
        {&GeneralSettingsData::autoStart, view.autoStartSwitch()},
        {&GeneralSettingsData::preventSleep, view.preventSleepSwitch()},
        {&GeneralSettingsData::autoUpdate, view.autoUpdateSwitch()},
        {&GeneralSettingsData::remoteBoot, view.remoteBootSwitch()},
        {&GeneralSettingsData::dragDropOverlay, view.dragDropSwitch()},
        {&GeneralSettingsData::smartClipboard, view.smartClipboardSwitch()},
    };
    for (const auto& on : switches) {
        GeneralSettingsData one;
        one.smartClipboard = false;
        one.*on.field = true;
        one.closeOption = on.field == &GeneralSettingsData::autoStart ? 1 : 0;
        view.updateGeneralSettings(one);
        for (const auto& row : switches) {
            const bool wanted = row.toggle == on.toggle;
            EXPECT_EQ(row.toggle->value(), wanted) << row.toggle->parentWidget()->objectName().toStdString();
            EXPECT_EQ(textBeside(row.toggle), wanted ? ::ui_text::kOn : ::ui_text::kOff)
                << row.toggle->parentWidget()->objectName().toStdString();
        }
        EXPECT_EQ(view.closeOptionCombo()->currentIndex(), one.closeOption);
    }

    data.loaded = true;
    data.fileReceivePath.clear();
    view.updateGeneralSettings(data);
    EXPECT_TRUE(view.editPathButton()->isEnabled());
    EXPECT_NE(view.editPathButton()->grab().toImage(), editNotLoaded) << "its icon is no longer the disabled one";
    EXPECT_FALSE(view.openPathButton()->isEnabled());

    // The remote boot switch only asks: a click while off leaves it off.
    QTest::mouseClick(view.remoteBootSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view.remoteBootSwitch()->value());

    const int height = view.autoRunCard()->height();
    view.refresh();
    view.refresh();
    EXPECT_EQ(view.autoRunCard()->height(), height) << "a refresh grows nothing";

    view.setRealnameAuthState(true);
    EXPECT_FALSE(view.authButton()->isEnabled());
    EXPECT_EQ(view.authButton()->geometry().right() + 1, 600 - 16);
    view.setRealnameAuthState(false);
    EXPECT_EQ(view.authButton()->width(), 80);
    EXPECT_EQ(view.authButton()->geometry().right() + 1, 600 - 16);
    saveShot(&view, "settings_general");

    // Setting remote boot up opens the Wake-on-LAN wizard over the page;
    // without orvo_server its check ends at once as finding no adapter.
    view.openRemoteBootSetup();
    auto* wizard = view.findChild<remote_boot::RemoteBootView*>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return wizard->isVisible(); }));
    EXPECT_TRUE(wizard->findChild<QWidget*>(QStringLiteral("errorResultpage"))->isVisible());
}

// The Wake-on-LAN set-up guide: "configure" opens the wizard over the page,
// and the box's close closes it.
TEST(GeneralSettingsTest, TheRemoteBootGuideOpensTheWizardAndCloses) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    SettingsContent view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showRemoteBootSetupGuide();
    auto* box = view.window()->findChild<ui_kit::TripleCommandBox*>();
    ASSERT_NE(box, nullptr);
    QPointer<QWidget> frame = box->window() == view.window() ? box->parentWidget() : box->window();
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(view.findChild<remote_boot::RemoteBootView*>(), nullptr);

    Q_EMIT box->sigConfirmClicked();
    auto* wizard = view.findChild<remote_boot::RemoteBootView*>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return wizard->isVisible(); }));

    box->emitCloseWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame.isNull() || !frame->isVisible(); }));
}

// The identity window is application-modal: left open when a lock or a
// sign-out hides the home window, it would keep the lock or login window
// from every click and key.
TEST(GeneralSettingsTest, TheIdentityWindowClosesWithTheHomeWindowButNotForTheBossKey) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget home;
    auto* view = showSettingsIn(home);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    const auto openIdentityWindow = [&] {
        view->showRealNameAuth();
        QPointer<auth::RealnameAuthWidget> window = home.findChild<auth::RealnameAuthWidget*>();
        EXPECT_TRUE(window && kit_test::waitUntil([&] { return window->isVisible(); }));
        EXPECT_EQ(QApplication::activeModalWidget(), window.data());
        return window;
    };

    QPointer<auth::RealnameAuthWidget> window = openIdentityWindow();
    // The boss key hides the dialog first and shows both again.
    window->hide();
    home.hide();
    home.show();
    window->show();
    ASSERT_TRUE(window);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->isVisible(); }));

    home.hide();  // what the lock and a sign-out do
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    home.show();
    // Shown again, the window waits for the window manager to map it; on a
    // loaded machine that took more than Qt's five seconds once.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home, 30000));
    EXPECT_TRUE(openIdentityWindow()) << "a later click opens a new one";
}

// The folder chooser is modal too: a lock or a sign-out that hides the home
// window under it closes it, and what was picked in it is not applied.
TEST(GeneralSettingsTest, TheFolderChooserClosesWithTheHomeWindow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget home;
    auto* view = showSettingsIn(home);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    bool chooserShown = false;
    bool closedWithHome = false;
    QTimer::singleShot(0, &home, [&] {
        QPointer<QFileDialog> chooser;
        chooserShown = kit_test::waitUntil([&] {
            chooser = home.findChild<QFileDialog*>();
            return chooser && chooser->isVisible();
        });
        home.hide();  // what the lock and a sign-out do
        closedWithHome = kit_test::waitUntil([&] { return !chooser || !chooser->isVisible(); }, 3000);
        if (chooser) chooser->reject();  // never leave the test waiting in it
    });
    view->onEditFileRecvPath();
    EXPECT_TRUE(chooserShown);
    EXPECT_TRUE(closedWithHome);
    EXPECT_EQ(home.findChild<QFileDialog*>(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The autostart switch of the General tab, through the real presenter and
// model, writes the desktop's autostart entry: shown when on, hidden when off.
TEST(GeneralSettingsTest, TheAutostartSwitchWritesTheDesktopEntry) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const orvo_test::TempDir config;
    const orvo_test::ScopedEnvironment home{"XDG_CONFIG_HOME", config.path().string()};
    const QString entry = QString::fromStdString((config.path() / "autostart" / "orvo.desktop").string());
    const auto entryText = [&] {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    SettingsContent view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Once the settings are loaded, two clicks, from whatever the missing
    // entry reads as: each one leaves the entry saying what the switch shows.
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.editPathButton()->isEnabled(); }));
    // The switch takes a release only under the pointer.
    ui_kit::ToggleSwitch* toggle = view.autoStartSwitch();
    QCursor::setPos(toggle->mapToGlobal(toggle->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return toggle->rect().contains(toggle->mapFromGlobal(QCursor::pos())); }));
    for (int click = 0; click < 2; ++click) {
        const bool on = !view.autoStartSwitch()->value();
        QTest::mouseClick(view.autoStartSwitch(), Qt::LeftButton);
        const QString hidden = on ? QStringLiteral("Hidden=false") : QStringLiteral("Hidden=true");
        ASSERT_TRUE(kit_test::waitUntil([&] { return entryText().contains(hidden); })) << entryText().toStdString();
        EXPECT_EQ(view.autoStartSwitch()->value(), on);
    }
}



// Each switch of the General tab and the close choice, used as the user
// would, reach the stored settings through the real presenter and model;
// the text beside a switch says whether it is on.
TEST(GeneralSettingsTest, EachSwitchAndTheCloseChoiceReachTheStoredSettings) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const orvo_test::TempDir dir{"orvo-general-actions-"};
    const orvo_test::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    common::testing::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    core.configStore()->setUserIdProvider([] { return std::string("u1"); });
    SettingsContent view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.editPathButton()->isEnabled(); })) << "settings loaded";
    client_core::config::ConfigStore* store = core.configStore();
    struct Row {
        const char* control;
        ui_kit::ToggleSwitch* toggle;
        std::function<bool()> stored;
    };
    const Row rows[] = {
        {"prevent sleep", view.preventSleepSwitch(), [&] { return store->settingCenterPreferences().preventSleep() == 1; }},
        {"automatic update", view.autoUpdateSwitch(), [&] { return store->settingCenterPreferences().autoUpdate(); }},
        {"drop overlay", view.dragDropSwitch(), [&] { return store->userPreferences().dragDropOverlay(); }},
        {"smart clipboard", view.smartClipboardSwitch(),
         [&] { return store->settingCenterPreferences().remoteAssistSmartClipboard(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ui_kit::ToggleSwitch* toggle = row.toggle;
        ASSERT_NE(toggle, nullptr);
        const QPoint center = toggle->rect().center();
        QCursor::setPos(toggle->mapToGlobal(center));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == toggle->mapToGlobal(center); }));
        const bool wanted = !toggle->value();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, center);
        EXPECT_TRUE(kit_test::waitUntil([&] { return row.stored() == wanted; }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return textBeside(toggle) == (wanted ? ui_text::kOn : ui_text::kOff); }))
            << textBeside(toggle).toStdString();
    }
    ui_kit::LegacyComboBox* close = view.closeOptionCombo();
    close->setCurrentIndex(1);
    Q_EMIT close->currentIndexChanged(1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return store->settingCenterPreferences().closeOption() == 1; }));
}


// Remote boot is turned on through its guide and checks, but off with one
// click: signed out, the stored switch goes off at once.
TEST(GeneralSettingsTest, ARemoteBootSwitchThatIsOnTurnsOffWithOneClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const orvo_test::TempDir dir{"orvo-general-boot-off-"};
    const orvo_test::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    common::testing::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    core.configStore()->setUserIdProvider([] { return std::string("u1"); });
    client_core::config::ConfigStore* store = core.configStore();
    store->setRemoteBootSwitch(true);
    SettingsContent view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view.editPathButton()->isEnabled(); })) << "settings loaded";
    ui_kit::ToggleSwitch* toggle = view.remoteBootSwitch();
    ASSERT_TRUE(toggle->value());
    const QPoint center = toggle->rect().center();
    QCursor::setPos(toggle->mapToGlobal(center));
    ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == toggle->mapToGlobal(center); }));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, center);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !store->remoteBootSwitch(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return textBeside(toggle) == ui_text::kOff; }))
        << textBeside(toggle).toStdString();
    EXPECT_FALSE(toggle->value());
}

// The direct child label of `card` that reads `text`.
const QLabel* labelReading(const QWidget* card, const QString& text) {
    for (const QLabel* label : card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == text) return label;
    return nullptr;
}

QRect rectOf(const QWidget* widget) { return widget ? widget->geometry() : QRect(); }

// The General tab's cards stack 4 apart at x 40 in a 680-wide view with 40
// under the last; each row keeps its title, description, state label and
// switch where the card parts put them, in each edition (the Chinese remote
// boot line fits one line, the English one wraps and grows its card).
TEST(GeneralSettingsTest, TheCardsKeepTheirSizesAndPlaces) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") english.emplace();
        SettingsContent view(nullptr);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QWidget* autoRun = view.autoRunCard();
        const QList<ui_kit::HtmlLabel*> remoteInfos = autoRun->findChildren<ui_kit::HtmlLabel*>();
        ASSERT_EQ(remoteInfos.size(), 1);
        const ui_kit::HtmlLabel* remoteInfo = remoteInfos.first();
        const int growth = remoteInfo->height() - 18;

        const struct {
            const char* name;
            int height;
        } cards[] = {{"widgetAutoRun", 144 + growth}, {"widgetPrevetSleep", 72},   {"widgetDragDropOverlay", 72},
                     {"widgetSmartClipboard", 72},    {"widgetFileTransfer", 72}, {"widgetCloseOption", 72},
                     {"widgetAuth", 72}};
        int y = 0;
        for (const auto& card : cards) {
            EXPECT_EQ(rectOf(view.findChild<QWidget*>(QLatin1String(card.name))), QRect(40, y, 600, card.height))
                << card.name;
            y += card.height + 4;
        }
        EXPECT_EQ(view.size(), QSize(680, y - 4 + 40));
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("widgetAutoUpdate"))->isHidden())
            << "no card for automatic updates";

        // Start-up and remote boot share a card, a rule between their rows.
        EXPECT_EQ(rectOf(labelReading(autoRun, ::ui_text::kStartWithWindows)), QRect(60, 25, 400, 22));
        EXPECT_EQ(rectOf(autoRun->findChild<QFrame*>(QStringLiteral("line"))), QRect(0, 72, 600, 1));
        EXPECT_EQ(rectOf(labelReading(autoRun, ::ui_text::kAllowRemoteBoot)), QRect(60, 88, 400, 22));
        const QFont font12 = [] {
            QFont font = ui_kit::legacyDefaultFont();
            font.setPixelSize(12);
            return font;
        }();
        const int infoWidth = QFontMetrics(font12).horizontalAdvance(::ui_text::kTestTheAvailabilityOfThisDeviceTo);
        const bool wraps = infoWidth > 299;
        EXPECT_EQ(wraps, QByteArray(edition) == "en");
        EXPECT_EQ(remoteInfo->pos(), QPoint(60, 112));
        EXPECT_EQ(remoteInfo->width(), 300);
        EXPECT_EQ(growth > 0, wraps) << "only a wrapped line grows the card";
        const QList<ui_kit::TransparentTextButton*> assists = autoRun->findChildren<ui_kit::TransparentTextButton*>();
        ASSERT_EQ(assists.size(), 1);
        const int assistWidth = QFontMetrics(font12).horizontalAdvance(::ui_text::kStartAssistance) + 4;
        EXPECT_EQ(assists.first()->geometry(), QRect(wraps ? 60 + 310 : 60 + infoWidth + 10, 112, assistWidth, 18))
            << "the link follows the line, 10 after it";
        EXPECT_TRUE(assists.first()->isEnabled());
        for (const auto& [toggle, rowY] : {std::pair{view.autoStartSwitch(), 0}, std::pair{view.remoteBootSwitch(), 72}}) {
            EXPECT_EQ(toggle->geometry(), QRect(544, rowY + 26, 42, 22)) << rowY;
            const QLabel* state = nullptr;
            for (const QLabel* label : autoRun->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                if (label->geometry() == QRect(506, rowY + 24, 30, 24)) state = label;
            EXPECT_NE(state, nullptr) << "the state label of the row at " << rowY;
        }

        // The one-row cards: title, description, state label and switch.
        const struct {
            const char* card;
            const QString& title;
            const char* info;
            ui_kit::ToggleSwitch* toggle;
        } rows[] = {
            {"widgetPrevetSleep", ::ui_text::kKeepComputerAwake, "infoLabel_2", view.preventSleepSwitch()},
            {"widgetDragDropOverlay", ::ui_text::kShowFileDropOverlayWhileControlled, "infoLabelDragDrop",
             view.dragDropSwitch()},
            {"widgetSmartClipboard", ::ui_text::kRemoteAssistanceSmartClipboard, "smartClipboardInfoLabel",
             view.smartClipboardSwitch()},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.card);
            const QWidget* card = view.findChild<QWidget*>(QLatin1String(row.card));
            const QLabel* info = card->findChild<QLabel*>(QLatin1String(row.info));
            ASSERT_NE(info, nullptr);
            const int raise = info->height() > 18 ? 8 : 0;
            EXPECT_EQ(rectOf(labelReading(card, row.title)), QRect(60, 16 - raise, 400, 22));
            EXPECT_EQ(info->pos(), QPoint(60, 40 - raise));
            EXPECT_EQ(info->width(), 440);
            EXPECT_EQ(row.toggle->geometry(), QRect(544, 26, 42, 22));
            EXPECT_EQ(textBeside(row.toggle), row.toggle->value() ? ::ui_text::kOn : ::ui_text::kOff);
        }

        const QWidget* files = view.findChild<QWidget*>(QStringLiteral("widgetFileTransfer"));
        EXPECT_EQ(rectOf(labelReading(files, ::ui_text::kPathForTransferredFiles)), QRect(60, 16, 400, 22));
        EXPECT_EQ(view.receivePathLabel()->geometry(), QRect(60, 40, 430, 18));
        EXPECT_EQ(view.editPathButton()->geometry(), QRect(508, 20, 32, 32));
        EXPECT_EQ(view.openPathButton()->geometry(), QRect(552, 20, 32, 32));

        const QWidget* close = view.findChild<QWidget*>(QStringLiteral("widgetCloseOption"));
        EXPECT_EQ(rectOf(labelReading(close, ::ui_text::kOnClosingWindow)), QRect(60, 25, 400, 22));
        const QRect combo = view.closeOptionCombo()->geometry();
        EXPECT_EQ(combo.right() + 1, 600 - 16);
        EXPECT_EQ(combo.y(), 24);
        EXPECT_EQ(combo.height(), 24);
        EXPECT_EQ(combo.width(), std::max(120, view.closeOptionCombo()->sizeHint().width()));

        const QWidget* auth = view.findChild<QWidget*>(QStringLiteral("widgetAuth"));
        EXPECT_EQ(rectOf(labelReading(auth, ::ui_text::kIdentityVerification)), QRect(60, 25, 400, 22));
        const int unverified = std::max(80, view.authButton()->sizeHint().width());
        EXPECT_EQ(view.authButton()->geometry(), QRect(600 - 16 - unverified, 24, unverified, 24));
        view.setRealnameAuthState(true);
        const int verified = std::max(144, view.authButton()->sizeHint().width());
        EXPECT_EQ(view.authButton()->geometry(), QRect(600 - 16 - verified, 24, verified, 24));
        EXPECT_EQ(view.authButton()->text(), ::ui_text::kVerified);
        view.setRealnameAuthState(false);
        EXPECT_EQ(view.authButton()->text(), ::ui_text::kVerifyNow);
        EXPECT_TRUE(view.authButton()->isEnabled());
    }
}
// The General tab's prevent-sleep switch reaches whoever listens to the
// settings page (the home window keeps the machine awake by it), through
// the tabs, each time it is clicked.
TEST(GeneralSettingsTest, ThePreventSleepSwitchReachesThePagesListeners) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const orvo_test::TempDir dir{"orvo-prevent-sleep-"};
    const orvo_test::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    common::testing::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    core.configStore()->setUserIdProvider([] { return std::string("u1"); });
    SettingsPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* general = qobject_cast<SettingsContent*>(page.tabs()->content(TabbedSettingsWidget::kGeneral));
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return general->editPathButton()->isEnabled(); })) << "settings loaded";
    QList<int> heard;
    QObject::connect(&page, &SettingsPage::preventSleep, &page, [&](int prevent) { heard << prevent; });
    ui_kit::ToggleSwitch* toggle = general->preventSleepSwitch();
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(kit_test::waitUntil([&] { return !toggle->isAnimating(); }));
        const QPoint center = toggle->rect().center();
        QCursor::setPos(toggle->mapToGlobal(center));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == toggle->mapToGlobal(center); }));
        const int wanted = toggle->value() ? 0 : 1;
        QTest::mouseClick(toggle, Qt::LeftButton, {}, center);
        EXPECT_TRUE(kit_test::waitUntil([&] { return heard.size() == click + 1; })) << "click " << click;
        EXPECT_EQ(heard.value(click), wanted) << "click " << click;
    }
}

// The home window as the General tab's sign-in prompts see it.
class PromptRecordingHome : public home::testing::NullHomeWindow {
public:
    ui_kit::GlobalMessageFrame* showUserLoginMessage(const home::UserLoginMessageOptions& options) override {
        prompts.append(options);
        return nullptr;
    }
    QList<home::UserLoginMessageOptions> prompts;
};

class SignedOut : public ILoginIdentityModel {
public:
    LoginIdentityState loginIdentityState() const override { return LoginIdentityState::kUnlogin; }
};

bool windowShowsText(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(text)) return true;
    return false;
}

// Signed out, identity verification and remote boot ask the home window to
// sign in, with their own texts and source; once signed in the request goes
// on where it stopped, and not at all once the tab is gone.
TEST(GeneralSettingsTest, SignInPromptsGoToTheHomeWindowAndContinueAfterSignIn) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const orvo_test::TempDir dmi{"orvo-general-dmi-"};  // no board information: no Wake-on-LAN
    client_core::settings::GeneralSettingsPresenter::Bindings bindings;
    bindings.loginModel = std::make_shared<SignedOut>();
    bindings.dmiRoot = dmi.path();
    PromptRecordingHome home;
    home::setMainWindowDelegate(&home);
    QWidget host;
    host.resize(700, 760);
    auto* view =
        new SettingsContent(std::make_unique<client_core::settings::GeneralSettingsPresenter>(bindings), &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QTest::mouseClick(view->authButton(), Qt::LeftButton);
    // The switch takes a release only under the pointer.
    ui_kit::ToggleSwitch* remoteBoot = view->remoteBootSwitch();
    QCursor::setPos(remoteBoot->mapToGlobal(remoteBoot->rect().center()));
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return remoteBoot->rect().contains(remoteBoot->mapFromGlobal(QCursor::pos())); }));
    QTest::mouseClick(remoteBoot, Qt::LeftButton);
    ASSERT_EQ(home.prompts.size(), 2) << "each sign-in prompt is the home window's";
    EXPECT_EQ(home.prompts[0].title, QStringLiteral("登录后进行实名认证"));
    EXPECT_EQ(home.prompts[0].content, QStringLiteral("实名认证的账户可使用云设备，秒享高配电脑"));
    EXPECT_EQ(home.prompts[0].confirmText, QStringLiteral("立即登录"));
    EXPECT_TRUE(home.prompts[0].loginSource.isEmpty());
    EXPECT_EQ(home.prompts[1].title, QStringLiteral("登录后可使用远程开机"));
    EXPECT_EQ(home.prompts[1].content, QStringLiteral("一键远程唤醒，随时启动远程控制。"));
    EXPECT_EQ(home.prompts[1].loginSource, QStringLiteral("Poweron"));
    EXPECT_TRUE(host.findChildren<ui_kit::GlobalMessageFrame*>().isEmpty()) << "no box of the tab's own";

    // Signed in, remote boot goes on to its support check, which finds no
    // Wake-on-LAN on this board and says so.
    ASSERT_TRUE(home.prompts[1].onConfirm);
    home.prompts[1].onConfirm();
    EXPECT_TRUE(kit_test::waitUntil([&] { return windowShowsText(&host, QStringLiteral("本设备的主板不支持网络唤醒")); }));
    saveShot(&host, "settings_general_after_sign_in");

    delete view;
    home.prompts[0].onConfirm();  // the tab is gone: nothing happens
    home::setMainWindowDelegate(nullptr);
}

}  // namespace
}  // namespace client_ui::settings
