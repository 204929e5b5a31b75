// The port-mapping window against a real controlled side: the controlled
// machine's port-mapping rules in the test peer behind the engine
// stand-in's relay, the business backend stand-in, and a web server on the
// controlled side's loopback. The window is opened through its manager and
// used with the mouse and keyboard: a rule typed into the editor and saved,
// curl fetching a file through the rule's local port, the switch turning
// the rule off and the listener closing with it; then the row's menu edits,
// copies and deletes the rule, and closing asks before it ends the forwarding.

// The client core's headers come before Qt's, whose emit keyword they use
// as a name.
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ui_delegate.h"
#include "client_core/model/model_context.h"
#include "client_core/port_mapping/presenter/port_mapping_presenter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"
#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/shell/features/port_mapping/port_mapping_main_window.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::port_mapping {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDeviceId = "pm-dev";

using orvo_test::QtUiDelegate;

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    socklen_t length = sizeof(where);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    ::close(fd);
    return ntohs(where.sin_port);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int curl(const std::string& url, const fs::path& out) {
    orvo_test::ProcessOptions options;
    options.timeout = 30s;
    return orvo_test::runProcess({"curl", "-s", "-S", "-o", out.native(), url}, options).exitCode;
}

void shoot(QWidget* window, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QTest::qWait(150);
    window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

// Chooses the action named `text` of the next popup menu, once it is open
// (menus run their own event loop).
void pickFromNextMenu(const QString& text) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll->deleteLater();
        poll->stop();
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    poll->start(20);
}

class PortMappingWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        fs::create_directory(dir_ / "ftp_metadata");
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        const std::string room = "{\"token\":\"pm-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes(
            "{\"/api/v1/room/join/by_device/" + std::string(kDeviceId) +
            "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" + room +
            R"(},"/api/v1/device/list":{"status":200,"code":0,"msg":"ok","data":{"current_device":)"
            R"({"device_id":"me","status":"CONNECTED","platform":8},"my_binded_devices":[{"device_id":")" +
            kDeviceId + R"(","alias":"Build server","status":"CONNECTED","platform":8,"controllable":true}]}}})");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{(std::filesystem::path(ORVO_BINARY_DIR) / ORVO_FT_TEST_PEER_IN_BUILD).string(), "pm-room", relay_.address(), std::to_string(geteuid()),
                                     dir_.path().native(), dir_.path().native()});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
        core_->modelContext()->createModels();
        core_->modelContext()->myDeviceModel()->start("user-1");
        ASSERT_TRUE(kit_test::waitUntil(
            [&] { return core_->modelContext()->myDeviceModel()->deviceSnapshot(kDeviceId).has_value(); }, 20000));
    }

    void TearDown() override {
        manager_.reset();
        QTest::qWait(50);
        if (core_) {
            core_.reset();
            shared::business_api::stop();
        }
        peer_.reset();
    }

    // Types into one of the editor's fields ("name", "localPort", ...).
    static void type(PortMappingRuleEditor* editor, const char* field, const QString& text) {
        auto* edit =
            editor->findChild<QWidget*>(QLatin1String(field) + QStringLiteral("Edit"))->findChild<QLineEdit*>();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    orvo_test::TempDir dir_{"orvo-pm-window-"};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<HomePortMappingWindowManager> manager_ =
        std::make_unique<HomePortMappingWindowManager>([] { return 60; });
};

TEST_F(PortMappingWindowEndToEnd, ARuleTypedInTheWindowCarriesCurlUntilItsSwitchTurnsItOff) {
    // The controlled side's web server on its loopback.
    const std::string page(1024 * 1024 + 7, 'p');
    std::ofstream(dir_ / "page.bin", std::ios::binary) << page;
    const std::uint16_t httpPort = freePort();
    orvo_test::ProcessOptions serverOptions;
    serverOptions.workingDirectory = dir_.path().native();
    orvo_test::BackgroundProcess http({"python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.1"},
                                      serverOptions);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return curl("http://127.0.0.1:" + std::to_string(httpPort) + "/page.bin", dir_ / "direct") == 0; },
        10000));

    manager_->openWindow(kDeviceId, false, "device_page");
    QPointer<PortMappingMainWindow> window = manager_->window(kDeviceId);
    ASSERT_TRUE(window);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->statusBar()->status() == 1; }, 30000))
        << window->statusBar()->statusText().toStdString();
    shoot(window, "port_mapping_e2e_connected");

    // The empty list's add button opens the editor; the rule is typed in.
    auto* empty = window->content()->findChild<PortMappingEmptyWidget*>();
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->isVisible());
    QPushButton* add = empty->findChild<QPushButton*>();
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->ruleEditor() != nullptr; }));
    PortMappingRuleEditor* editor = window->ruleEditor();
    const std::uint16_t localPort = freePort();
    type(editor, "name", QStringLiteral("web"));
    type(editor, "localPort", QString::number(localPort));
    type(editor, "targetPort", QString::number(httpPort));
    // A host that is no address: Save marks that field alone and keeps the editor.
    type(editor, "targetHost", QStringLiteral("300.0.0.1"));
    QPushButton* save = editor->findChild<QPushButton*>(QStringLiteral("saveBtn"));
    QTest::mouseClick(save, Qt::LeftButton);
    const auto errorText = [&](const char* field) {
        return editor->findChild<QLabel*>(QLatin1String(field) + QStringLiteral("ErrorLabel"))->text();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return errorText("targetHost") == ui_text::kInvalidEntry; }));
    for (const char* field : {"name", "localPort", "targetPort"}) EXPECT_TRUE(errorText(field).isEmpty()) << field;
    EXPECT_EQ(window->ruleEditor(), editor) << "the editor stays for the fix";
    EXPECT_EQ(window->content()->model()->rowCount(), 0);
    type(editor, "targetHost", QStringLiteral("127.0.0.1"));
    shoot(window, "port_mapping_e2e_editor");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->ruleEditor() == nullptr; }, 10000));

    // The rule becomes active; curl through its local port fetches the file.
    auto* model = window->content()->model();
    const auto firstRule = [model]() -> std::optional<::port_mapping::PortMappingRuleInfo> {
        if (model->rowCount() != 1) return std::nullopt;
        return model->findRow(model->data(model->index(0, 0), PortMappingRuleModel::kRuleIdRole).toULongLong());
    };
    const auto active = [&] {
        const auto rule = firstRule();
        return rule && rule->active && rule->statusKnown && rule->status == 0;
    };
    ASSERT_TRUE(kit_test::waitUntil(active, 30000));
    const std::string url = "http://127.0.0.1:" + std::to_string(localPort) + "/page.bin";
    EXPECT_EQ(curl(url, dir_ / "got"), 0);
    EXPECT_TRUE(readAll(dir_ / "got") == page) << "the file arrives whole through the mapped port";
    shoot(window, "port_mapping_e2e_active");

    // Its switch, clicked, turns it off: the listener closes.
    auto* table = window->content()->table();
    const QRect cell = table->visualRect(model->index(0, 5));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, PortMappingDelegate::switchRect(cell).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return firstRule() && !firstRule()->active; }, 30000));
    EXPECT_TRUE(kit_test::waitUntil([&] { return curl(url, dir_ / "after") != 0; }, 10000))
        << "the local port no longer answers";
    shoot(window, "port_mapping_e2e_off");

    // The row's menu: Edit opens the editor on the rule (its Cancel closes
    // it), Duplicate makes a second rule on the device, Delete asks first:
    // Cancel keeps the rule, the box's Delete removes it.
    const auto chooseInRowMenu = [&](const QString& action) {
        pickFromNextMenu(action);
        const QRect actions = table->visualRect(model->index(0, 5));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, PortMappingDelegate::menuRect(actions).center());
    };
    chooseInRowMenu(ui_text::kEdit);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->ruleEditor() != nullptr; }));
    EXPECT_EQ(window->ruleEditor()->collectDraft().name, "web");
    QTest::mouseClick(window->ruleEditor()->findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->ruleEditor() == nullptr; }));

    chooseInRowMenu(ui_text::kDuplicate);
    ASSERT_TRUE(kit_test::waitUntil([&] { return model->rowCount() == 2; }, 30000)) << "the device made a copy";

    const auto confirmBox = [&]() -> ui_kit::CommandMessageBox* {
        return window->overlay() ? window->overlay()->findChild<ui_kit::CommandMessageBox*>() : nullptr;
    };
    const auto askToDelete = [&] {
        chooseInRowMenu(ui_text::kDelete);
        return kit_test::waitUntil([&] { return confirmBox() && confirmBox()->isVisible(); });
    };
    ASSERT_TRUE(askToDelete());
    QTest::mouseClick(confirmBox()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window->hasBlockingOverlay(); }));
    EXPECT_EQ(model->rowCount(), 2) << "cancelled: the rule stays";
    ASSERT_TRUE(askToDelete());
    QTest::mouseClick(confirmBox()->okButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return model->rowCount() == 1; }, 30000)) << "the device deleted the rule";

    // Closing the connected window asks first; the confirmation ends the
    // forwarding and closes the window.
    auto* close = window->findChild<ui_kit::SvgPushButton*>(QStringLiteral("portMappingCloseButton"));
    ASSERT_NE(close, nullptr);
    QCursor::setPos(close->mapToGlobal(close->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return close->rect().contains(close->mapFromGlobal(QCursor::pos())); }));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return confirmBox() && confirmBox()->isVisible(); }));
    QTest::mouseClick(confirmBox()->okButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }, 10000));
}

// The manager keeps one window per device: opening the device again
// brings up the same window as it is, a take-over brings it up connecting
// anew; closing all windows and the manager going each close the open
// window without asking.
TEST_F(PortMappingWindowEndToEnd, TheManagerKeepsOneWindowPerDeviceAndClosesItWithoutAsking) {
    int statusOnOpen = -1;  // what the window shows as the open returns
    const auto openConnected = [&](bool takeOver) -> PortMappingMainWindow* {
        manager_->openWindow(kDeviceId, takeOver, "device_page");
        PortMappingMainWindow* window = manager_->window(kDeviceId);
        statusOnOpen = window ? window->statusBar()->status() : -1;
        if (!window || !kit_test::waitUntil([&] { return window->statusBar()->status() == 1; }, 30000)) return nullptr;
        return window;
    };
    QPointer<PortMappingMainWindow> window = openConnected(false);
    ASSERT_TRUE(window);
    for (const bool takeOver : {false, true}) {
        SCOPED_TRACE(takeOver ? "taking over" : "opened again");
        window->showMinimized();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->isMinimized(); }));
        EXPECT_EQ(openConnected(takeOver), window.data()) << "the same window";
        EXPECT_EQ(statusOnOpen, takeOver ? 0 : 1) << "a take-over connects the window anew";
        EXPECT_TRUE(kit_test::waitUntil([&] { return window->isVisible() && !window->isMinimized(); }))
            << "brought up again";
        EXPECT_FALSE(window->hasBlockingOverlay());
    }

    manager_->closeAllWindows();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << "closed without a question";
    EXPECT_EQ(manager_->window(kDeviceId), nullptr);

    window = openConnected(false);
    ASSERT_TRUE(window);
    manager_.reset();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << "the manager's windows go with it";
}

}  // namespace
}  // namespace client_ui::port_mapping
