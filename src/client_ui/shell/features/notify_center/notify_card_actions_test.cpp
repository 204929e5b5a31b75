// Every control of every message-centre card by a real click: what the card
// asks of the client (an answer to the home window, a disconnect, an
// upgrade, a page or folder opened) and that it closes, and nothing else.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/config/config_store.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/file_transfer_receive.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"

namespace {

using namespace client_ui::notify_center;

// What the cards ask of the rest of the client, in order: the home
// window's answers and the pages and folders the desktop is asked to open.
class ClientRecorder : public QObject, public client_ui::home::testing::NullHomeWindow {
    Q_OBJECT
public:
    ClientRecorder() {
        client_ui::home::setMainWindowDelegate(this);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~ClientRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        client_ui::home::setMainWindowDelegate(nullptr);
    }
    void answerRemoteAssistRequest(const QString& controlId, bool allowed) override {
        calls.push_back("answer " + controlId.toStdString() + (allowed ? " allow" : " decline"));
    }
    std::vector<std::string> calls;

public Q_SLOTS:
    void open(const QUrl& url) { calls.push_back("open " + url.scheme().toStdString()); }
};

NotifyMessage message(int type, int subtype, const QString& id, const QString& text, bool success = true) {
    NotifyMessage m;
    m.type = type;
    m.subtype = subtype;
    m.id = id;
    m.text = text;
    m.success = success;
    m.device_name = QStringLiteral("书房电脑");
    return m;
}

enum class Control { First, Second, TitleClose };

class NotifyCardActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(data_.isValid());
        store_ = std::make_unique<client_core::config::ConfigStore>();
        UpgradeMessageBox::setConfigStoreForTesting(store_.get());
    }
    void TearDown() override { UpgradeMessageBox::setConfigStoreForTesting(nullptr); }

    QTemporaryDir data_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", data_.path().toStdString()};
    std::unique_ptr<client_core::config::ConfigStore> store_;
};

QWidget* controlOf(NotifyContentBase& card, Control control) {
    switch (control) {
        case Control::First:
            return card.findChild<NotifyBottomWidget*>()->firstButton();
        case Control::Second:
            return card.findChild<NotifyBottomWidget*>()->secondButton();
        case Control::TitleClose:
            return card.findChild<NotifyTitleWidget*>()->closeButton();
    }
    return nullptr;
}

TEST_F(NotifyCardActionsTest, EachControlMakesItsRequestAndClosesTheCard) {
    using Make = std::function<std::unique_ptr<NotifyContentBase>(std::vector<std::string>&)>;
    const Make controlled = [](std::vector<std::string>& calls) {
        auto box = std::make_unique<ControlledMessageBox>(message(3, 2, "办公室电脑", "123456789"), nullptr);
        QObject::connect(box.get(), &ControlledMessageBox::sigDisconnectRequested,
                         [&calls](const QString& id) { calls.push_back("disconnect " + id.toStdString()); });
        return box;
    };
    const Make controlEnded = [](std::vector<std::string>&) {
        return std::make_unique<ControlledMessageBox>(message(3, 3, "办公室电脑", "123456789"), nullptr);
    };
    const Make received = [this](std::vector<std::string>&) {
        return std::make_unique<FileTransferReceive>(message(13, 8, data_.path(), QString()), nullptr);
    };
    const Make sent = [](std::vector<std::string>&) {
        return std::make_unique<FileTransferSend>(message(13, 7, QString(), QStringLiteral("a.txt")), nullptr);
    };
    const auto upgrade = [](int subtype, bool success) -> Make {
        return [subtype, success](std::vector<std::string>& calls) {
            auto box = std::make_unique<UpgradeMessageBox>(
                message(2, subtype, QStringLiteral("3.2.1.456"), QStringLiteral("更快的连接"), success), nullptr);
            QObject::connect(box.get(), &UpgradeMessageBox::upgradeRequested,
                             [&calls](const QString& version) { calls.push_back("upgrade " + version.toStdString()); });
            return box;
        };
    };
    const auto assist = [](int subtype) -> Make {
        return [subtype](std::vector<std::string>&) {
            return std::make_unique<RemoteAssistRequestBox>(message(1, subtype, "ctl-77", "王小明"), nullptr);
        };
    };
    const struct {
        const char* name;
        Make make;
        Control control;
        std::vector<std::string> calls;
    } cases[] = {
        {"being controlled: Disconnect", controlled, Control::First, {"disconnect 123456789"}},
        {"being controlled: title close", controlled, Control::TitleClose, {}},
        {"control ended: title close", controlEnded, Control::TitleClose, {}},
        {"received: Open Folder", received, Control::First, {"open file"}},
        {"received: OK", received, Control::Second, {}},
        {"received: title close", received, Control::TitleClose, {}},
        {"sent: OK", sent, Control::First, {}},
        {"sent: title close", sent, Control::TitleClose, {}},
        {"new version: Update Now", upgrade(5, true), Control::First, {"upgrade 3.2.1.456"}},
        {"new version: title close", upgrade(5, true), Control::TitleClose, {}},
        {"update failed: Download", upgrade(6, false), Control::First, {"open https"}},
        {"update failed: title close", upgrade(6, false), Control::TitleClose, {}},
        {"assist request: Allow", assist(4), Control::First, {"answer ctl-77 allow"}},
        {"assist request: Decline", assist(4), Control::Second, {"answer ctl-77 decline"}},
        {"assist request: title close", assist(4), Control::TitleClose, {"answer ctl-77 decline"}},
        {"assist notice: title close", assist(5), Control::TitleClose, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRecorder client;
        std::unique_ptr<NotifyContentBase> card = c.make(client.calls);
        int closes = 0;
        QObject::connect(card.get(), &NotifyContentBase::sigCloseWindow, [&] { ++closes; });
        card->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        QWidget* control = controlOf(*card, c.control);
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        EXPECT_TRUE(kit_test::waitUntil([&] { return closes > 0; }));
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(client.calls, c.calls);
    }
}

}  // namespace

#include "notify_card_actions_test.moc"
