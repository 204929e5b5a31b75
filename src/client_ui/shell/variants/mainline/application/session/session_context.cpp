#include "client_ui/shell/variants/mainline/application/session/session_context.h"

#include <QNetworkProxy>

#include "client_core/login/model/login_model.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";

}  // namespace

void SessionContext::updateLoginIdentity(const LoginModel* model) {
    if (!model) return;
    loginIdentity = static_cast<int>(model->loginIdentityState());
    const char* text = loginIdentity == 2   ? "LoginIdentityState: kUser"
                       : loginIdentity == 1 ? "LoginIdentityState: kGuest"
                                            : "LoginIdentityState: kUnlogin";
    ORVO_LOG_INFO(kTag) << text;
}

void SessionContext::applyNetworkProxy() {
    const auto config = shared::business_api::NetworkProxyManager::instance().getConfig(false);
    if (config.settingType != 0 && !config.host.empty() && config.port != 0) {
        QNetworkProxy proxy;
        if (config.type == 0 || config.type == 1) proxy.setType(QNetworkProxy::HttpProxy);
        if (config.type == 2) proxy.setType(QNetworkProxy::Socks5Proxy);
        proxy.setHostName(QString::fromStdString(config.host));
        proxy.setPort(static_cast<quint16>(config.port));
        if (!config.username.empty()) {
            proxy.setUser(QString::fromStdString(config.username));
            proxy.setPassword(QString::fromStdString(config.password));
        }
        QNetworkProxy::setApplicationProxy(proxy);
        ORVO_LOG_INFO(kTag) << "client_proxy_apply result=configured setting_type=" << config.settingType
                            << " proxy_type=" << config.type << " proxy_host=" << config.host
                            << " proxy_port=" << config.port;
        return;
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    ORVO_LOG_INFO(kTag) << "client_proxy_apply result=direct setting_type=" << config.settingType
                        << " proxy_type=" << config.type << " proxy_host_present=" << !config.host.empty()
                        << " proxy_port=" << config.port;
}

void SessionContext::applyNetworkProxyOnce() {
    shared::business_api::NetworkProxyManager::instance();
    applyNetworkProxy();
}

void SessionContext::applyProxyAndResetWebViews() {
    ORVO_LOG_INFO(kTag) << "client_proxy_change stage=begin action=apply_proxy";
    applyNetworkProxy();
    ORVO_LOG_INFO(kTag) << "client_proxy_change stage=webview_reset";
}

}  // namespace client_ui::mainline
