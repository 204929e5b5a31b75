#include "client_ui/shell/features/home/message_center_host.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QUrlQuery>
#include <cstdlib>
#include <utility>

#include "client_core/homepage/message_center/model/message_center_model.h"
#include "client_ui/shell/features/home/feedback_page_address.h"
#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace {

using client_ui::home::MessageCenterHost;

// A stand-in xdg-open writing each address it is asked to open.
struct OpenerScript {
    OpenerScript() {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("#!/bin/sh\necho \"$1\" >>'%1'\n").arg(record).toUtf8());
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    orvo_test::TempDir dir{"orvo-test-msgctr-"};
    QString record = QString::fromStdString((dir.path() / "opened").string());
    QString path = QString::fromStdString((dir.path() / "xdg-open").string());
};

// The stand-in first on PATH, its record emptied. Qt looks the launcher up
// once and keeps its path for the rest of the process, so the script lives
// as long as the process does.
class RecordedOpens {
public:
    RecordedOpens() { QFile::remove(script().record); }
    QStringList opened() const {
        QFile file(script().record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

private:
    static const OpenerScript& script() {
        static const OpenerScript opener;
        return opener;
    }

    orvo_test::ScopedEnvironment path_{"PATH",
                                       script().dir.path().string() + ":" + qEnvironmentVariable("PATH").toStdString()};
    orvo_test::ScopedEnvironment desktop_{"XDG_CURRENT_DESKTOP", ""};
};

TEST(MessageCenterHost, LinksFromThePageOpenOnlyAsWebAddresses) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    RecordedOpens opens;
    MessageCenterHost host(nullptr, nullptr);
    const char* refused[] = {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://server/share",
                             "mailto:someone@example.com", "https://", "", "ftp://example.com/x"};
    for (const char* url : refused) host.openExternalLink(url);
    host.openExternalLink("https://example.com/notice?id=1");
    host.openExternalLink("HTTP://example.com/plain");
    ASSERT_TRUE(kit_test::waitUntil([&] { return opens.opened().size() >= 2; }));
    // A refused link would have been written before the web ones (the
    // handler is started in call order); give the desktop a moment anyway.
    QTest::qWait(200);
    const QStringList opened = opens.opened();
    ASSERT_EQ(opened.size(), 2) << opened.join(' ').toStdString();
    EXPECT_TRUE(opened.contains(QStringLiteral("https://example.com/notice?id=1")));
    EXPECT_TRUE(opened.contains(QStringLiteral("http://example.com/plain")));
}

// A host over a real presenter and model whose settings live in a temporary
// file, its windows built by a factory that counts them.
class HostedMessageCenter {
public:
    explicit HostedMessageCenter(bool buildsWindows = true) {
        client_core::message_center::MessageCenterModel::Dependencies dependencies;
        dependencies.globalPreferences = [this] { return client_core::config::GlobalPreferences(&settings); };
        dependencies.userSettings = [this] { return client_core::config::UserSettingsFile(&settings); };
        model = std::make_unique<client_core::message_center::MessageCenterModel>(dependencies);
        host = std::make_unique<MessageCenterHost>(
            std::make_unique<client_core::message_center::MessageCenterPresenter>(model.get(), nullptr), nullptr,
            [this, buildsWindows](const QString& url, const QString& pattern) {
                requests << url + QLatin1Char(' ') + pattern;
                return buildsWindows ? new client_ui::webview::MessageBoxCenterWidget(url, pattern) : nullptr;
            });
    }
    ~HostedMessageCenter() { host.reset(); }

    void savePosition(const QPoint& at, const QRect& screen) {
        const std::pair<const char*, int> values[] = {{"x", at.x()},           {"y", at.y()},
                                                      {"sl", screen.left()},   {"st", screen.top()},
                                                      {"sr", screen.right()},  {"sb", screen.bottom()}};
        for (const auto& [key, value] : values) settings.setString("webviewpos", key, std::to_string(value));
    }
    ui_kit::SvgPushButton* backButton() const { return host->window()->messageTitleBar()->backButton(); }

    orvo_test::TempDir dir{"orvo-test-msgctr-"};
    utils::SettingsStore settings{dir.path() / "setting.ini"};
    std::unique_ptr<client_core::message_center::MessageCenterModel> model;
    QStringList requests;
    std::unique_ptr<MessageCenterHost> host;
};

TEST(MessageCenterHost, OpensOneWindowWhereItWasLastClosed) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    HostedMessageCenter center;
    const QPoint saved = screen->geometry().topLeft() + QPoint(37, 41);
    center.savePosition(saved, screen->geometry());
    center.host->showMessageCenter();
    ASSERT_NE(center.host->window(), nullptr);
    const client_core::message_center::MessageCenterAddresses addresses;
    EXPECT_EQ(center.requests, QStringList(QString::fromStdString(addresses.production + " " +
                                                                  addresses.trustedHostPattern)));
    EXPECT_TRUE(center.host->window()->isVisible());
    EXPECT_EQ(center.host->window()->pos(), saved);

    QPointer<client_ui::webview::MessageBoxCenterWidget> first = center.host->window();
    center.host->showMessageCenter();
    EXPECT_EQ(center.host->window(), first.data());
    EXPECT_EQ(center.requests.size(), 1);
}

TEST(MessageCenterHost, APositionSavedOnAScreenNoLongerThereIsCentred) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    HostedMessageCenter center;
    const QRect gone = screen->geometry().translated(screen->geometry().width() * 3, 0);
    center.savePosition(gone.topLeft() + QPoint(5, 5), gone);
    center.host->showMessageCenter();
    ASSERT_NE(center.host->window(), nullptr);
    const QRect area = screen->availableGeometry();
    const QWidget* window = center.host->window();
    // The window settles its size once shown, a pixel either way.
    EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 2) << window->geometry().x();
}

TEST(MessageCenterHost, ThePagesSignalsSetTheTitleBar) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    HostedMessageCenter center;
    center.host->showMessageCenter();
    client_ui::webview::MessageBoxCenterWidget* window = center.host->window();
    ASSERT_NE(window, nullptr);

    Q_EMIT window->historyChanged(2);
    EXPECT_TRUE(center.backButton()->isIconEnabled());
    Q_EMIT window->historyChanged(1);
    EXPECT_FALSE(center.backButton()->isIconEnabled());
    Q_EMIT window->webUrlChanged(QStringLiteral("https://msg.orvo.app/message-center/detail?id=4"));
    EXPECT_TRUE(center.backButton()->isIconEnabled());
    Q_EMIT window->webUrlChanged(window->url());
    EXPECT_FALSE(center.backButton()->isIconEnabled());

    Q_EMIT window->navigationConfigChanged(false);
    EXPECT_TRUE(window->messageTitleBar()->readButton()->isHidden());
    Q_EMIT window->navigationConfigChanged(true);
    EXPECT_FALSE(window->messageTitleBar()->readButton()->isHidden());
}

// The page's close link closes the window, which keeps its place for the
// next time.
TEST(MessageCenterHost, ThePagesCloseLinkClosesTheWindowAndSavesItsPlace) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    HostedMessageCenter center;
    center.host->showMessageCenter();
    QPointer<client_ui::webview::MessageBoxCenterWidget> window = center.host->window();
    ASSERT_NE(window, nullptr);
    window->move(screen->geometry().topLeft() + QPoint(60, 70));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->frameGeometry().topLeft() ==
                                                 screen->geometry().topLeft() + QPoint(60, 70); }));
    const QRect frame = window->frameGeometry();

    Q_EMIT window->uriReceived(QStringLiteral("zoremote://internal/close"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(center.host->window(), nullptr);
    const auto position = center.model->prepareWindow().position;
    EXPECT_EQ(position, (client_core::message_center::MessageCenterWindowPosition{
                            frame.x(), frame.y(), screen->geometry().left(), screen->geometry().top(),
                            screen->geometry().right(), screen->geometry().bottom(), true}));
}

TEST(MessageCenterHost, ASessionChangeDestroysTheWindowAndTheNextOpenBuildsAnew) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    HostedMessageCenter center;
    center.host->showMessageCenter();
    QPointer<client_ui::webview::MessageBoxCenterWidget> window = center.host->window();
    ASSERT_NE(window, nullptr);
    center.host->resetForSessionChange();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(center.host->window(), nullptr);
    center.host->showMessageCenter();
    EXPECT_NE(center.host->window(), nullptr);
    EXPECT_EQ(center.requests.size(), 2);
}

TEST(MessageCenterHost, AWindowThatCouldNotBeBuiltLeavesTheHostWithout) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    HostedMessageCenter center(false);
    center.host->showMessageCenter();
    EXPECT_EQ(center.host->window(), nullptr);
    center.host->setBackEnabled(true);
    center.host->setNavigationBarVisible(true);
    center.host->markAllRead();
    center.host->closeWindow();
    center.host->showMessageCenter();
    EXPECT_EQ(center.requests.size(), 2) << "each open tries again";
}

// The page reads its query as a form does, where a bare "+" is a space: a
// plus in a value (a token, a version, a device id) reaches it as a plus.
TEST(FeedbackPageAddress, APlusInAValueReachesThePageAsAPlus) {
    client_ui::home::FeedbackPageFields fields;
    fields.token = "ab+cd/ef==";
    fields.controllerVersion = "4.50.0+7156";
    fields.controllerDeviceId = "me";
    fields.systemVersion = "Debian 12";
    fields.controlledDeviceIds = {"d+1"};
    const auto address = client_ui::home::feedbackPageAddress(QStringLiteral("https://fb.example/pc"), fields, nullptr);
    // What the page's own form decoding makes of each item.
    const auto formValue = [&](const char* key) {
        for (const QString& item : QUrl(address.url).query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
            const int equals = item.indexOf(QLatin1Char('='));
            if (item.left(equals) != QLatin1String(key)) continue;
            QString value = item.mid(equals + 1);
            value.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(value.toUtf8());
        }
        return QStringLiteral("<missing>");
    };
    EXPECT_EQ(formValue("token").toStdString(), QStringLiteral("ab+cd/ef==").toStdString());
    EXPECT_EQ(formValue("app_version").toStdString(), QStringLiteral("4.50.0+7156").toStdString());
    EXPECT_EQ(formValue("systemVersion").toStdString(), QStringLiteral("Debian 12").toStdString());
    EXPECT_EQ(formValue("clientExtraInfo").toStdString(), address.clientExtraInfo.toStdString());
    EXPECT_TRUE(address.clientExtraInfo.contains(QStringLiteral("\"controlled_device_id_1\":\"d+1\"")));
}

TEST(FeedbackPageAddress, CarriesTheClientAndTheDevicesInItsQuery) {
    client_ui::home::FeedbackPageFields fields;
    fields.token = "t&k=1";
    fields.controllerVersion = "4.50.0.7156";
    fields.controllerDeviceId = "me";
    fields.systemVersion = "Debian.12";
    fields.controlledDeviceIds = {"d1", "d2", "d3"};
    const auto address = client_ui::home::feedbackPageAddress(QStringLiteral("https://fb.example/pc"), fields, nullptr);
    const QUrlQuery query(QUrl(address.url).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("t&k=1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("screenSize")), QStringLiteral("0x0"));
    for (const auto& [key, value] : {std::pair{"lang", "zh-CN"}, std::pair{"systemType", "pc"},
                                     std::pair{"systemVersion", "Debian.12"}, std::pair{"app_version", "4.50.0.7156"},
                                     std::pair{"skinName", "qz_win"}, std::pair{"nav", "1"},
                                     std::pair{"js_env", "fb_windows_2"}}) {
        EXPECT_EQ(query.queryItemValue(QLatin1String(key)), QLatin1String(value)) << key;
    }
    const QStringList keys = [&] {
        QStringList names;
        for (const auto& item : query.queryItems()) names << item.first;
        return names;
    }();
    EXPECT_EQ(keys, QStringList({"token", "lang", "systemType", "systemVersion", "app_version", "screenSize",
                                 "clientExtraInfo", "skinName", "nav", "js_env"}));
    EXPECT_EQ(QJsonDocument::fromJson(address.clientExtraInfo.toUtf8()).object(),
              QJsonObject({{"controller_version", "4.50.0.7156"},
                           {"controller_device_id", "me"},
                           {"controlled_device_id_1", "d1"},
                           {"controlled_device_id_2", "d2"},
                           {"controlled_device_id_3", "d3"}}))
        << address.clientExtraInfo.toStdString();
    fields.logCollectId = "log-9";
    EXPECT_TRUE(client_ui::home::feedbackPageAddress(QStringLiteral("https://fb.example/pc"), fields, nullptr)
                    .clientExtraInfo.contains(QStringLiteral("\"log_collect_id\":\"log-9\"")));
}

// The screen's size goes as width x height.
TEST(FeedbackPageAddress, GivesTheScreenSizeAsWidthByHeight) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->size().width() == screen->size().height()) GTEST_SKIP() << "no oblong screen";
    const auto address = client_ui::home::feedbackPageAddress(QStringLiteral("https://fb.example/pc"), {}, screen);
    EXPECT_EQ(QUrlQuery(QUrl(address.url).query()).queryItemValue(QStringLiteral("screenSize")),
              QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()));
}

}  // namespace
