#include "client_ui/shell/features/terminal/terminal_upgrade_helper.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace {

using client_ui::terminal::TerminalUpgradeHelper;

class QuietHome : public client_ui::home::testing::NullHomeWindow {
public:
    void startDesktopControl(const std::string& id) override { started.push_back(id); }
    std::vector<std::string> started;
};

ui_kit::CommandMessageBox* promptIn(QWidget& page) {
    return page.window()->findChild<ui_kit::CommandMessageBox*>(QStringLiteral("terminalUpgradePrompt"));
}

TEST(TerminalUpgradeHelper, PromptsOverTheDevicePageAndClosingSendsNothing) {
    QWidget page;
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QuietHome home;
    int starts = 0;
    auto* helper = new TerminalUpgradeHelper(&home, &page, [&](const auto&) { ++starts; });
    helper->promptUpgrade(QStringLiteral("123456789"));
    ui_kit::CommandMessageBox* box = promptIn(page);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->titleLabel()->text(), ui_text::kTerminalUpgradePromptTitle);
    EXPECT_EQ(box->okButton()->text(), ui_text::kTerminalManagementUpgradeAction);
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty())
        page.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/terminal_upgrade_prompt.png"));

    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(home.started.empty());
    EXPECT_TRUE(helper->pendingDeviceId().isEmpty());
}

TEST(TerminalUpgradeHelper, WithoutAHomeWindowOrAWidgetParentNothingIsShown) {
    QWidget page;
    auto* orphan = new TerminalUpgradeHelper(nullptr, &page);
    orphan->promptUpgrade(QStringLiteral("123456789"));
    EXPECT_EQ(promptIn(page), nullptr);

    QuietHome home;
    QObject notAWidget;
    TerminalUpgradeHelper helper(&home, &notAWidget);
    helper.promptUpgrade(QStringLiteral("123456789"));
    // Confirming without the client core's device list does nothing at all.
    helper.triggerUpgrade(QStringLiteral("123456789"));
    EXPECT_TRUE(home.started.empty());
    EXPECT_TRUE(helper.pendingDeviceId().isEmpty());
}

}  // namespace
