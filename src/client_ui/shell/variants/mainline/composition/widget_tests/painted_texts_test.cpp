// Every text the client's windows paint is whole, in the Chinese edition and
// then (in the same process: the language switches once) in the English one:
// nothing shortened with "…", nothing past its control's or an ancestor's
// edge, no wrapped label too low for its lines. Each case opens one window,
// popup, menu or tooltip as the client does and the check reads what its
// paint events draw.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/about/about_view.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/login/new_ui/normal_login_window.h"
#include "client_ui/shell/features/login/new_ui/user_agree_message_box.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"
#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"
#include "client_ui/shell/features/port_mapping/tests/kept_port_mapping_window.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/variants/mainline/composition/window_factories.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/tooltip/tool_tip.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

namespace client_ui::mainline {
namespace {

// One opened window: `owner` keeps it alive, `checked` is what the check
// reads (the window itself, or the part of it a step brought forward);
// `alsoChecked` are windows it opened beside it (a menu's submenus).
struct Opened {
    std::unique_ptr<QWidget> owner;
    QWidget* checked = nullptr;
    std::vector<QWidget*> alsoChecked;
};

Opened topLevel(std::unique_ptr<QWidget> window) {
    QWidget* shown = window.get();
    return {std::move(window), shown};
}

// The add-device guide in the window-modal frame the home window gives it,
// on its phone tab or switched to its computer tab.
Opened addDeviceGuide(bool computerTab) {
    auto* guide = new all_device::UserHelpGuide("1234");
    auto frame = std::make_unique<ui_kit::GlobalMessageFrame>(true, false, guide->size(), nullptr);
    frame->setContentWidget(guide, true, false);
    if (computerTab) {
        frame->show();
        auto* tabs = guide->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(tabs->width() - 20, tabs->height() / 2));
        EXPECT_TRUE(kit_test::waitUntil([guide] { return guide->pcPage()->isVisible() && !guide->tabBar()->isSwitching(); }));
    }
    return {std::move(frame), guide};
}

// The login window's agreement box: a phone number typed and the code
// asked for before the agreement is ticked.
Opened loginAgreementBox() {
    Opened opened = topLevel(createLoginWindow(nullptr));
    opened.owner->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.owner.get()));
    auto* page = opened.owner->findChild<login::NormalLoginWindow*>();
    if (page == nullptr) return opened;
    QTest::keyClicks(page->phoneNumberEdit(), QStringLiteral("13800001234"));
    QTest::mouseClick(page->sendSmsCodeButton(), Qt::LeftButton);
    auto* box = opened.owner->findChild<login::UserAgreeMessageBox*>();
    EXPECT_NE(box, nullptr) << "no agreement box";
    if (box != nullptr) opened.checked = box->window();
    return opened;
}

Opened aboutBox() {
    auto* box = new ui_kit::ModalBoxFrame;
    box->setContent(new about::AboutView);
    auto frame = std::make_unique<ui_kit::GlobalMessageFrame>(true, false, box->size(), nullptr);
    frame->setContentWidget(box, false, false);
    return {std::move(frame), box};
}

// The mini window's close confirmation over a mini window of its size.
Opened miniCloseBox() {
    auto mini = std::make_unique<QWidget>();
    mini->setWindowFlags(Qt::FramelessWindowHint);
    mini->resize(290, 196);
    mini->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(mini.get()));
    video_ui::VideoMessageBoxOptions options;
    options.title = QStringLiteral("Study PC");
    auto* box = new video_ui::MiniMessageBox("dev-1", video_ui::MessageBoxHelper::kQuitControl, options, false,
                                             mini.get());
    box->show();
    box->onRefreshPosition();
    return {std::move(mini), box};
}

Opened toolTip() {
    auto tip = std::make_unique<ui_kit::ToolTip>();
    tip->setText(ui_text::kLogInWithTheCurrentPhoneNumber.arg(QStringLiteral("1234")));
    tip->adjustSize();
    QWidget* shown = tip.get();
    return {std::move(tip), shown};
}

// The remote-assistance page in a window of the home window's content size.
Opened remoteAssistPage() {
    auto host = std::make_unique<QWidget>();
    host->setWindowFlags(Qt::FramelessWindowHint);
    auto* page = new remote_assist::RemoteAssistPage(host.get(), nullptr);
    host->resize(page->size());
    return {std::move(host), page};
}

// A compiled-in session menu with every submenu open beside its parent.
Opened sessionMenu(const char* resource) {
    static QTemporaryDir cache;
    ui_kit::CustomMenu::setCacheDirectory(cache.path());
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    auto* receiver = new QObject;
    ui_kit::NewMenuObject* tree =
        ui_kit::NewMenuObject::fromResource(receiver, ui_kit::findMenuResource(QLatin1String(resource)), 1.0);
    EXPECT_NE(tree, nullptr) << resource;
    if (tree == nullptr) {
        delete receiver;
        return {};
    }
    tree->buildMenu({});
    QMenu* root = tree->createRootMenu(false, nullptr);
    receiver->setParent(root);
    root->popup(QPoint(60, 60));
    Opened opened{std::unique_ptr<QWidget>(root), root, {}};
    std::vector<QMenu*> pending{root};
    while (!pending.empty()) {
        QMenu* shown = pending.back();
        pending.pop_back();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        for (QAction* action : shown->actions()) {
            QMenu* sub = action->menu();
            if (sub == nullptr || !action->isVisible()) continue;
            sub->popup(shown->geometry().topRight());
            opened.alsoChecked.push_back(sub);
            pending.push_back(sub);
        }
    }
    return opened;
}

// A notify-center card as the client's policy makes it: a request of that
// type and subtype from a peer with a long name.
Opened notifyCard(int type, int subtype) {
    static notify_center::MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    notify_center::NotifyBoxManager::instance()->setPolicy(&policy);
    notify_center::NotifyMessage request;
    request.type = type;
    request.subtype = subtype;
    request.id = QStringLiteral("123456789");
    request.text = QStringLiteral("Study PC");
    request.device_name = QStringLiteral("Study PC");
    auto frame = std::make_unique<notify_center::NotifyBoxFrame>(request, nullptr, notify_center::WindowLayer::kNormal);
    frame->handleCommand(request);
    frame->showAnimated(QPoint(400, 300), {});
    notify_center::NotifyBoxFrame* shown = frame.get();
    EXPECT_TRUE(kit_test::waitUntil([shown] { return shown->windowOpacity() >= 1.0; }));
    return {std::move(frame), shown};
}

// The port-mapping window of a device with rules in each state, kept open
// although no client core knows the device.
std::unique_ptr<port_mapping::testing::KeptPortMappingWindow> portMappingWindow() {
    auto window = std::make_unique<port_mapping::testing::KeptPortMappingWindow>();
    ::port_mapping::PortMappingViewState state;
    state.title = "Study PC";
    state.status = ::port_mapping::PortMappingViewStatus::Connected;
    const struct {
        const char* name;
        bool active;
        std::int32_t status;
        std::int32_t errorCode;
    } rules[] = {
        {"web", true, 0, 0}, {"build server db", true, 1, 1}, {"ssh", false, 0, 0}, {"remote desktop", true, 1, 11}};
    std::uint64_t id = 0;
    for (const auto& r : rules) {
        ::port_mapping::PortMappingRuleInfo rule;
        rule.id = ++id;
        rule.name = r.name;
        rule.localPort = 18000 + static_cast<std::int32_t>(id);
        rule.targetHost = "255.255.255.255";
        rule.targetPort = 65535;
        rule.active = r.active;
        rule.statusKnown = true;
        rule.status = r.status;
        rule.errorCode = r.errorCode;
        state.rules.push_back(rule);
    }
    window->render(state);
    return window;
}

Opened portMappingRuleForm(bool editing) {
    auto window = portMappingWindow();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ::port_mapping::PortMappingRuleDraft draft;
    draft.name = "build server db";
    draft.localPort = 18002;
    draft.targetHost = "255.255.255.255";
    draft.targetPort = 65535;
    window->openRuleEditor(editing ? std::optional(draft) : std::nullopt);
    QWidget* editor = window->ruleEditor();
    return {std::move(window), editor};
}

// The failure tip of the rule in `row`, the pointer resting on its icon.
Opened portMappingStatusTip(int row) {
    auto window = portMappingWindow();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView* table = window->content()->table();
    const QRect icon = port_mapping::PortMappingDelegate::infoRect(table->visualRect(table->model()->index(row, 4)));
    EXPECT_TRUE(kit_test::movePointer(table->viewport()->mapToGlobal(icon.center())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->content()->tip() && window->content()->tip()->isVisible(); }))
        << "no tip for row " << row;
    QWidget* tip = window->content()->tip();
    return {std::move(window), tip};
}

// The label and button texts under `root` that join a caption to its value
// with no space after an ASCII colon ("File source:Study PC").
QStringList runTogetherTexts(QWidget* root) {
    static const QRegularExpression joined(QStringLiteral("[a-z]:[A-Za-z]"));
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
                QTextDocument shown;
                shown.setHtml(text);
                text = shown.toPlainText();
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (text.contains(joined)) found << text;
    }
    return found;
}

struct Case {
    const char* name;
    std::function<Opened()> open;
};

const Case kCases[] = {
    {"login_window", [] { return topLevel(createLoginWindow(nullptr)); }},
    {"client_lock", [] { return topLevel(createSafeLockWindow(nullptr, false)); }},
    {"assistance_lock", [] { return topLevel(createSafeLockWindow(nullptr, true)); }},
    {"home_window",
     [] { return topLevel(createHomePageMainWindow(nullptr, nullptr, home::HomeWindowServices{})); }},
    {"add_device_guide_phone", [] { return addDeviceGuide(false); }},
    {"add_device_guide_computer", [] { return addDeviceGuide(true); }},
    {"login_agreement_box", &loginAgreementBox},
    {"about_box", &aboutBox},
    {"mini_close_box", &miniCloseBox},
    {"tool_tip", &toolTip},
    {"remote_assist_page", &remoteAssistPage},
    {"session_menu", [] { return sessionMenu("new_menu.xml"); }},
    {"screen_tab_menu", [] { return sessionMenu("screen_menu.xml"); }},
    {"notify_assist_request", [] { return notifyCard(1, 4); }},
    {"notify_upgrade", [] { return notifyCard(2, 6); }},
    {"notify_controlled", [] { return notifyCard(3, 2); }},
    {"notify_files_received", [] { return notifyCard(13, 8); }},
    {"notify_files_sent", [] { return notifyCard(13, 7); }},
    {"port_mapping_window", [] { return topLevel(portMappingWindow()); }},
    {"port_mapping_rule_form_add", [] { return portMappingRuleForm(false); }},
    {"port_mapping_rule_form_edit", [] { return portMappingRuleForm(true); }},
    {"port_mapping_tip_port_in_use", [] { return portMappingStatusTip(1); }},
    {"port_mapping_tip_host_silent", [] { return portMappingStatusTip(3); }},
};

TEST(PaintedTexts, EveryWindowShowsItsTextsWholeInBothEditions) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        std::optional<::ui_text::testing::EnglishUiTexts> english;
        if (std::string(edition) == "en") english.emplace();
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " " + edition);
            Opened opened = c.open();
            QWidget* window = opened.owner.get();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            ASSERT_TRUE(kit_test::waitUntil([&] { return opened.checked->isVisible(); }));
            opened.alsoChecked.insert(opened.alsoChecked.begin(), opened.checked);
            for (QWidget* part : opened.alsoChecked) {
                if (!part->isVisible()) ADD_FAILURE() << part->metaObject()->className() << " not shown";
                const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(part);
                EXPECT_TRUE(clipped.isEmpty()) << ui_kit::describeClippedTexts(clipped).toStdString();
                EXPECT_EQ(runTogetherTexts(part).join(QLatin1Char('\n')).toStdString(), "");
            }
            kit_test::saveScreenShot(window, QStringLiteral("painted_%1_%2").arg(QLatin1String(c.name),
                                                                                 QLatin1String(edition)));
        }
    }
}

// A failed rule's status cell in the port-mapping list, in both editions:
// the word, the retry link and the info icon side by side, none over
// another, the link drawn where its hit rectangle lies; and a target address
// of IPv4's greatest length whole. (The text check above sees a text that
// runs out of its cell only where it runs out of the list.)
TEST(PaintedTexts, ThePortMappingStatusCellKeepsItsPartsApartInBothEditions) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        std::optional<::ui_text::testing::EnglishUiTexts> english;
        if (std::string(edition) == "en") english.emplace();
        SCOPED_TRACE(edition);
        auto window = portMappingWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTableView* table = window->content()->table();
        const QRect status = table->visualRect(table->model()->index(1, 4));
        const QRect target = table->visualRect(table->model()->index(1, 2));
        QRectF word, link;
        bool targetWhole = false;
        for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(table->viewport())) {
            if (!status.contains(drawn.rect.center().toPoint()) && !target.contains(drawn.rect.center().toPoint()))
                continue;
            if (drawn.text == ui_text::kFailed) word = drawn.rect;
            if (drawn.text == ui_text::kRetry2) link = drawn.rect;
            if (drawn.text == QLatin1String("255.255.255.255"))
                targetWhole = target.contains(drawn.rect.toAlignedRect());
        }
        ASSERT_FALSE(word.isEmpty());
        ASSERT_FALSE(link.isEmpty());
        const QRect retry = port_mapping::PortMappingDelegate::retryRect(status);
        const QRect info = port_mapping::PortMappingDelegate::infoRect(status);
        EXPECT_LE(word.right(), link.left()) << "the retry link over the status word";
        EXPECT_TRUE(link.left() >= retry.left() - 0.5 && link.right() <= retry.right() + 1.5)
            << "the link drawn from " << link.left() << " to " << link.right() << ", its hit area from " << retry.left()
            << " to " << retry.right();
        EXPECT_LT(retry.right(), info.left());
        EXPECT_LE(info.right(), status.right());
        EXPECT_TRUE(targetWhole) << "the target address shortened";
    }
}

}  // namespace
}  // namespace client_ui::mainline
