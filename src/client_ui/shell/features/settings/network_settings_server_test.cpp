// The Network and General tabs on a real X display over their real
// presenters and models: a manual proxy typed into the tab is tested through
// a local CONNECT proxy against the business backend stand-in and then
// handed to orvo_server (its stand-in on the client's real IPC socket), and
// so is a receive folder chosen on the General tab. Each end of a proxy
// attempt shows the user its own toast or error box.
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_ui/shell/features/settings/network_settings_content.h"
#include "client_ui/shell/features/settings/settings_content.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <nlohmann/json.hpp>
#include <optional>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/backend_settings.h"
#include "tests/support/business_backend.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::settings {
namespace {

using kit_test::waitUntil;

constexpr int kProxyConfigCmd = 48;

// The whole receive folder, as the path label's tool tip shows it.
QString shownPath(const SettingsContent& view) {
    // The tool tip is set as HTML, so a document turns it back into plain text that can be
    // compared with a path.
    QTextDocument document;
    document.setHtml(view.receivePathLabel()->toolTip());
    return document.toPlainText();
}

class NetworkTabServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp() at once, but gtest still runs TearDown(), which is why core_ may
        // be null there.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        if (!proxy_.ok()) GTEST_SKIP() << proxy_.error();
        shared::business_api::BackendSettings settings = shared::business_api::defaultBackendSettings();
        settings.productionBaseUrl = backend_.directBaseUrl();
        settings.caBundle = backend_.certificate().native();
        shared::business_api::setBackendSettings(settings);
        std::filesystem::create_directories(dir_.path() / "ipc");
        discovery_.emplace(dir_.path() / "ipc");
        // The server has to be listening before the core is told to connect below.
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
        server_->start();
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->ipcSvrProxy()->connect();
        // Both ends must agree: the client may count itself connected before the server has taken
        // the connection.
        ASSERT_TRUE(waitUntil([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }, 20000));
    }
    // The core is stopped and destroyed while its server still exists. The backend settings
    // outlive the fixture, so they are put back for the next test.
    void TearDown() override {
        if (core_) core_->stop();
        core_.reset();
        server_.reset();
        shared::business_api::setBackendSettings(shared::business_api::defaultBackendSettings());
    }
    // The last proxy configuration orvo_server received, null when none.
    nlohmann::json lastProxyRequest() {
        // Starts as JSON null, which is what callers poll for. Parsing without exceptions turns a
        // malformed payload into a value that is no object, so it is passed over, and a later
        // match replaces an earlier one.
        nlohmann::json last;
        for (const std::string& payload : server_->received()) {
            auto j = nlohmann::json::parse(payload, nullptr, false);
            if (j.is_object() && j.value("cmd", 0) == kProxyConfigCmd) last = j;
        }
        return last;
    }

    orvo_test::TempDir dir_{"orvo-network-tab-"};
    orvo_test::BusinessBackend backend_;
    // The credentials the tests type. The space in the password shows that it survives encoding on
    // the way to the proxy.
    orvo_test::ConnectProxy proxy_{"user:s3cret pass"};
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
};

// Sends key events to the inner line edit, so the view reacts as it does to a user. Nothing is
// cleared first: the text is added to what the field holds.
void type(ui_kit::LineEditWidget* edit, const QString& text) {
    edit->edit()->setFocus();
    QTest::keyClicks(edit->edit(), text);
}

// The signal is also emitted by hand, so the view hears of the choice whether or not
// setCurrentIndex() reports it, for example when the index is already the current one.
void chooseMode(NetworkSettingsContent& view, int index) {
    view.modeCombo()->setCurrentIndex(index);
    Q_EMIT view.modeCombo()->currentIndexChanged(index);
}

// The text of the toast showing over the view, empty when none shows.
QString shownToast(const NetworkSettingsContent& view) {
    for (const ui_kit::ToastWidget* toast : view.findChildren<ui_kit::ToastWidget*>()) {
        // A toast that has faded can remain as a hidden child, so being found is not enough.
        if (toast->isVisible() && toast->textLabel()->isVisible()) return toast->textLabel()->text();
    }
    return {};
}

// The message of the error box showing over the view, empty when none shows.
QString shownError(const NetworkSettingsContent& view) {
    // Null before the first message and again once the last one is destroyed, since the view keeps
    // it in a QPointer.
    const QWidget* frame = view.lastMessage();
    const auto* box = frame ? frame->findChild<ui_kit::ErrorMessageBox*>() : nullptr;
    if (!box || !box->isVisible()) return {};
    QTextDocument html;
    html.setHtml(box->contentLabel()->text());
    return html.toPlainText().trimmed();
}

// Each way a proxy attempt can end reaches the user in its own words: a
// passed test and a save as a toast, a failed test and a desktop without a
// proxy as an error box.
TEST_F(NetworkTabServerTest, EachProxyOutcomeShowsItsOwnText) {
    // Held until the test returns, so the overrides cover all the cases and the desktop running
    // the test cannot supply a proxy.
    std::vector<std::unique_ptr<orvo_test::ScopedEnvironment>> noSystemProxy;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "auto_proxy", "https_proxy", "http_proxy",
                             "all_proxy", "no_proxy"}) {
        noSystemProxy.push_back(std::make_unique<orvo_test::ScopedEnvironment>(name, std::nullopt));
    }
    enum class Action { kTest, kEnable, kUseSystemProxy };
    const struct {
        const char* name;
        Action action;
        const char* password;
        // One of the two texts is filled in for each case; the other stays empty and is compared
        // too, so a message of the wrong kind fails the case.
        QString toast;
        QString error;
    } cases[] = {
        {"a test that passes", Action::kTest, "s3cret pass", ::ui_text::kProxyIsAvailable, {}},
        {"a test the proxy refuses", Action::kTest, "wrong", {}, ::ui_text::kProxyIsNotAvailablePleaseCheckYour},
        {"no proxy on this desktop", Action::kUseSystemProxy, "", {},
         ::ui_text::kNoSystemProxyDetectedPleaseConfigureManually},
        {"an enabled proxy", Action::kEnable, "s3cret pass", ::ui_text::kSavedRestartToApply, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so a toast or box of the case before cannot be taken for this
        // one's.
        NetworkSettingsContent view;
        view.resize(680, 560);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        if (c.action == Action::kUseSystemProxy) {
            // Choosing the system's proxy is the whole action; no button follows.
            chooseMode(view, 1);
        } else {
            // Index 2 is the manual proxy, whose fields must be filled in before a button is
            // clicked.
            chooseMode(view, 2);
            type(view.hostEdit(), QStringLiteral("127.0.0.1"));
            type(view.portEdit(), QString::number(proxy_.port()));
            type(view.userEdit(), QStringLiteral("user"));
            type(view.passwordEdit(), QString::fromUtf8(c.password));
            QTest::mouseClick(c.action == Action::kTest ? view.testButton() : view.enableButton(), Qt::LeftButton);
        }
        QString toast;
        QString error;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Kept from inside the wait, because a toast may have vanished by the time the
                // wait returns.
                toast = shownToast(view);
                error = shownError(view);
                return !toast.isEmpty() || !error.isEmpty();
            },
            30000));
        EXPECT_EQ(toast.toStdString(), c.toast.toStdString());
        EXPECT_EQ(error.toStdString(), c.error.toStdString());
    }
}

TEST_F(NetworkTabServerTest, AnEnabledManualProxyReachesOrvoServer) {
    NetworkSettingsContent view;
    view.resize(680, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    chooseMode(view, 2);
    type(view.hostEdit(), QStringLiteral("127.0.0.1"));
    type(view.portEdit(), QString::number(proxy_.port()));
    type(view.userEdit(), QStringLiteral("user"));
    type(view.passwordEdit(), QStringLiteral("s3cret pass"));
    // A click on a disabled button does nothing, so without this check the failure would only show
    // as a timeout further down.
    ASSERT_TRUE(view.enableButton()->isEnabled());
    QTest::mouseClick(view.enableButton(), Qt::LeftButton);

    nlohmann::json sent;
    // The assignment inside the condition keeps the very payload that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return !(sent = lastProxyRequest()).is_null(); }, 30000))
        << "the proxy is tested, then saved through orvo_server";
    // The mode travels as its combo box index, and type 0 is what the untouched protocol box
    // yields.
    EXPECT_EQ(sent["setting_type"], 2);
    EXPECT_EQ(sent["type"], 0);
    EXPECT_EQ(sent["host"], "127.0.0.1");
    // Typed as text but sent as a number; a JSON string would not compare equal.
    EXPECT_EQ(sent["port"], proxy_.port());
    EXPECT_EQ(sent["username"], "user");
    EXPECT_EQ(sent["password"], "s3cret pass");
    EXPECT_FALSE(proxy_.connectLog().empty()) << "the test went through the typed proxy";
    // After the save the two buttons change places, which may happen later than the server's
    // receipt, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return view.disableButton()->isVisible() && !view.enableButton()->isVisible(); }));
    // Saves a picture of the tab only when the variable names a directory.
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (!dir.isEmpty()) view.grab().save(QString::fromLocal8Bit(dir) + "/settings_network_enabled.png");
}

// The edit button's folder choice becomes the page's folder and reaches
// orvo_server, which owns where received files go.
TEST_F(NetworkTabServerTest, AReceiveFolderChosenOnTheGeneralTabReachesOrvoServer) {
    constexpr int kFileReceivePathCmd = 14;
    // Only a name: the test does not create the folder.
    const std::string chosen = (dir_.path() / "Received files").string();
    SettingsContent view(nullptr);
    QString offered;
    // Stands in for the folder dialog, which would block the test, and records where it would have
    // opened.
    view.setFolderChooser([&](const QString& start) {
        offered = start;
        return QString::fromStdString(chosen);
    });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitUntil([&] { return view.editPathButton()->isEnabled(); })) << "the settings are loaded";
    // Read after the wait, since the label has no settled path until the settings are loaded.
    const QString before = shownPath(view);
    QTest::mouseClick(view.editPathButton(), Qt::LeftButton);
    EXPECT_EQ(offered, before) << "the chooser starts in the current folder";

    // Returns the first folder sent, or an empty string while there is none, so it can be polled.
    const auto sentPath = [&] {
        for (const std::string& payload : server_->received()) {
            auto j = nlohmann::json::parse(payload, nullptr, false);
            if (j.is_object() && j.value("cmd", 0) == kFileReceivePathCmd) return j.value("data", std::string());
        }
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return !sentPath().empty(); }, 10000)) << "the folder is handed to orvo_server";
    EXPECT_EQ(sentPath(), chosen);
    EXPECT_TRUE(waitUntil([&] { return shownPath(view) == QString::fromStdString(chosen); }));
    EXPECT_TRUE(view.openPathButton()->isEnabled());
}

}  // namespace
}  // namespace client_ui::settings
