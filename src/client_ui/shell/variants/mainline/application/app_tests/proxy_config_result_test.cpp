// When orvo_server reports that it stored new proxy settings, the application
// reads them again from the machine's file and makes them its own proxy; a
// failed store changes nothing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkProxy>

#include <filesystem>
#include <fstream>
#include <string>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/network_proxy_manager.h"

namespace client_ui::mainline {
namespace {

using shared::business_api::NetworkProxyManager;

void writeProxyFile(int type, const std::string& host, int port, const std::string& user = "") {
    std::ofstream(NetworkProxyManager::proxyConfigFilePath())
        << "[Proxy]\nsettingType=1\ntype=" << type << "\nhost=" << host << "\nport=" << port
        << "\nusername=" << user << "\nbypass=\npassword=\n";
}

class ProxyConfigResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        MarrowApplication* app = MarrowApplication::instance();
        ASSERT_NE(app, nullptr);
        ASSERT_NE(app->clientCore(), nullptr);
        proxy_ = app->clientCore()->ipcSvrProxy();
        ASSERT_FALSE(NetworkProxyManager::proxyConfigFilePath().empty());
    }
    void TearDown() override {
        std::filesystem::remove(NetworkProxyManager::proxyConfigFilePath());
        report(true);
        EXPECT_TRUE(
            kit_test::waitUntil([] { return QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy; }));
    }
    void report(bool success) {
        IpcProxyConfigSetResult result;
        result.seq_no = ++seq_;
        result.success = success;
        proxy_->proxyConfigSetResultSignal.emit(nullptr, result);
    }
    static bool proxyIs(QNetworkProxy::ProxyType type, const QString& host, quint16 port) {
        const QNetworkProxy current = QNetworkProxy::applicationProxy();
        return current.type() == type && current.hostName() == host && current.port() == port;
    }

    IpcSvrProxy* proxy_ = nullptr;
    int seq_ = 0;
};

TEST_F(ProxyConfigResultTest, AStoredSettingIsReadAgainAndBecomesTheApplicationsProxy) {
    writeProxyFile(0, "127.0.0.1", 3128);
    report(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy) << "a failed store changes nothing";

    report(true);
    EXPECT_TRUE(kit_test::waitUntil([] { return proxyIs(QNetworkProxy::HttpProxy, "127.0.0.1", 3128); }));
    EXPECT_EQ(QNetworkProxy::applicationProxy().user(), QString());

    writeProxyFile(2, "127.0.0.2", 1080, "orvo");
    report(true);
    EXPECT_TRUE(kit_test::waitUntil([] { return proxyIs(QNetworkProxy::Socks5Proxy, "127.0.0.2", 1080); }))
        << "every report reads the file again";
    EXPECT_EQ(QNetworkProxy::applicationProxy().user(), "orvo");
}

}  // namespace
}  // namespace client_ui::mainline
