/*
 * Drives the upgrade prompt over a real page widget and checks which sessions get asked for. A
 * TerminalUpgradeHelper is built from a home window, or none, and a parent; the result is read
 * from what the home window recorded and from pendingDeviceId(). The last test adds a client core
 * over a local backend, since confirming needs a listed device and a connection model whose
 * connectedSignal ends the wait. There the settings, the business API, the core and its models
 * come up in that order, and the API stops after the core is gone.
 */
#include "client_ui/shell/features/terminal/terminal_upgrade_helper.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/all_device/tests/test_home_window.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace {

using client_ui::terminal::TerminalUpgradeHelper;

// Records the ids passed to startDesktopControl, so that a test can show that no desktop session
// was asked for.
class QuietHome : public client_ui::home::testing::NullHomeWindow {
public:
    void startDesktopControl(const std::string& id) override { started.push_back(id); }
    std::vector<std::string> started;
};

// Searches from the top-level window down, so the box is found whether it hangs on the page or on
// its window. Null means that no prompt was made.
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
    // The callback counts session starts apart from the home window, so both ways of starting one
    // are checked after the cancel.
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

    // Cancelling must leave three things untouched: the callback count, the home window's record
    // and the pending device id.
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
    // The parent is a plain QObject with no window to put a prompt over. The helper is declared
    // after it and so goes first.
    TerminalUpgradeHelper helper(&home, &notAWidget);
    helper.promptUpgrade(QStringLiteral("123456789"));
    // Confirming without the client core's device list does nothing at all.
    helper.triggerUpgrade(QStringLiteral("123456789"));
    EXPECT_TRUE(home.started.empty());
    EXPECT_TRUE(helper.pendingDeviceId().isEmpty());
}

// Confirming the prompt for a listed device that no session is connected
// to asks the home window for a control session made for the upgrade, not
// for the user's desktop: a device may refuse its desktop (not
// controllable) and still take the upgrade.
TEST(TerminalUpgradeHelper, ConfirmingStartsASessionForTheUpgradeNotTheDesktop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir("orvo-terminal-upgrade-");
    // The client's data goes under the temporary directory, which is declared earlier and so
    // outlives this setting.
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    ASSERT_TRUE(backend.writeClientSettings(dir.path() / "backend.ini"));
    backend.setRoutes(
        R"({"/api/v1/device/list":{"status":200,"code":0,"msg":"ok","data":{"current_device":)"
        R"({"device_id":"me","status":"CONNECTED","platform":8},"my_binded_devices":[{"device_id":"dev-9",)"
        R"("alias":"Old server","status":"CONNECTED","platform":8,"controllable":false}]}}})");
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir.path() / "backend.ini"));
    // Paired with stop() below. The inner block makes the core and its delegate go out of scope
    // before that call.
    shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir.path() / "cache");
    {
        orvo_test::QtUiDelegate delegate;
        client_core::ClientCore core(&delegate);
        core.modelContext()->createModels();
        core.modelContext()->myDeviceModel()->start("user-1");
        // The list arrives from the backend in the background. Until dev-9 is in it, confirming
        // the prompt would start nothing.
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return core.modelContext()->myDeviceModel()->deviceSnapshot("dev-9").has_value(); }, 20000));
        QWidget page;
        page.resize(900, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        client_ui::home::testing::TestHomeWindow home;
        auto* helper = new TerminalUpgradeHelper(&home, &page);
        helper->promptUpgrade(QStringLiteral("dev-9"));
        ui_kit::CommandMessageBox* box = promptIn(page);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        // Checked straight after the click without waiting: the request is made while the click is
        // handled.
        ASSERT_EQ(home.homeControls.size(), 1u) << home.desktopControls.size() << " desktop sessions asked for";
        EXPECT_EQ(home.homeControls.front().deviceId, "dev-9");
        EXPECT_EQ(home.homeControls.front().source, "terminal_upgrade");
        EXPECT_TRUE(home.desktopControls.empty());
        EXPECT_EQ(helper->pendingDeviceId(), QStringLiteral("dev-9")) << "it waits for that session";
        const auto model = core.modelContext()->findConnectionModel("dev-9", false);
        ASSERT_NE(model, nullptr);
        // Built from the same object and method as the helper's own subscription, so isConnected()
        // can tell whether the helper is listening on this model.
        const auto slot =
            utils::makeSignalSlot<const NotifyConnected>(helper, &TerminalUpgradeHelper::onNotifyConnected);
        EXPECT_TRUE(model->connectedSignal.isConnected(slot));
        // Only the awaited device's connection ends the wait, and with it the subscription.
        model->connectedSignal.emit(nullptr, NotifyConnected{7, "dev-8"});
        // Gives a queued delivery its turn; otherwise the unchanged id could just mean that the
        // signal had not arrived yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(helper->pendingDeviceId(), QStringLiteral("dev-9"));
        model->connectedSignal.emit(nullptr, NotifyConnected{7, "dev-9"});
        EXPECT_TRUE(kit_test::waitUntil([&] { return helper->pendingDeviceId().isEmpty(); }));
        EXPECT_FALSE(model->connectedSignal.isConnected(slot));

        // Deleted while it waits again, it leaves no slot behind on the model.
        helper->triggerUpgrade(QStringLiteral("dev-9"));
        ASSERT_EQ(helper->pendingDeviceId(), QStringLiteral("dev-9"));
        ASSERT_TRUE(model->connectedSignal.isConnected(slot));
        // Deleted by hand ahead of its parent page; a QObject leaves its parent's child list when
        // it is destroyed, so the page does not delete it again.
        delete helper;
        EXPECT_FALSE(model->connectedSignal.isConnected(slot));
    }
    shared::business_api::stop();
}

}  // namespace
