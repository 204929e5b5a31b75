#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "client_core/deeplink/deeplink_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/shell/variants/mainline/composition/window_factories.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Deeplink";

std::string percentEncoded(const std::string& value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

class MainlineDeeplinkCommandHandler : public DeeplinkCommandHandler, public client_core::deeplink::IDeeplinkView {
public:
    explicit MainlineDeeplinkCommandHandler(MarrowApplication* application) : application_(application) {}
    ~MainlineDeeplinkCommandHandler() override { stop(); }

    void start() override {
        if (presenter_) return;
        std::shared_ptr<client_core::homeframe::HomeFrameModel> homeFrame;
        std::shared_ptr<client_core::feedback::FeedbackModel> feedback;
        if (auto* core = client_core::ClientCore::instance(); core && core->modelContext()) {
            homeFrame = core->modelContext()->homeFrameModel();
            feedback = core->modelContext()->feedbackModel();
        }
        presenter_ = std::make_unique<client_core::deeplink::DeeplinkPresenter>(this, homeFrame, feedback);
        ORVO_LOG_INFO(kTag) << "deeplink_presenter_lifecycle result=initialized";
    }

    void stop() override {
        if (!presenter_) return;
        presenter_.reset();
        ORVO_LOG_INFO(kTag) << "deeplink_presenter_lifecycle result=stopped";
    }

    DeeplinkHandlerState state() override {
        WindowManager* windows = application_ ? application_->windowManager() : nullptr;
        if (!presenter_ || !windows) return {};
        return DeeplinkHandlerState{true, false, windows->isClientLocked()};
    }

    void prepare() override {
        if (WindowManager* windows = application_ ? application_->windowManager() : nullptr) {
            windows->activateOrDefer();
        }
    }

    DeeplinkExecuteResult execute(const client_core::deeplink::DeeplinkCommand& command) override {
        if (!presenter_) return DeeplinkExecuteResult::Deferred;
        return static_cast<DeeplinkExecuteResult>(presenter_->dispatch(command.route));
    }

    void onSessionEnded() override {
        if (presenter_) presenter_->cancelSession();
    }

    bool isHomeAvailable() override {
        return application_ && application_->windowManager() && application_->windowManager()->homeWindow();
    }

    bool openBrowser(const std::string& url) override {
        const bool opened =
            QDesktopServices::openUrl(QUrl(QString::fromUtf8(url.data(), int(url.size())), QUrl::TolerantMode));
        if (!opened) ORVO_LOG_WARN(kTag) << "deeplink_open_browser result=failed reason=open_url_rejected";
        return opened;
    }

    void openFeedback(const client_core::deeplink::DeeplinkFeedbackRequest& request) override {
        nlohmann::ordered_json extra = nlohmann::ordered_json::object();
        extra["controller_version"] = request.controllerVersion;
        extra["controller_device_id"] = request.deviceId;
        extra["log_collect_id"] = request.logCollectId;
        for (size_t i = 0; i < request.controlledDeviceIds.size(); ++i) {
            extra["controlled_device_id_" + std::to_string(i + 1)] = request.controlledDeviceIds[i];
        }
        std::string screenSize = "0x0";
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            screenSize = std::to_string(screen->geometry().width()) + "x" + std::to_string(screen->geometry().height());
        }
        const std::string url = buildFeedbackPageUrl(FeedbackPageAddress{
            request.url, request.token, request.systemVersion, request.controllerVersion, screenSize, extra.dump()});
        showFeedbackWindow(QString::fromStdString(url), QString::fromStdString(request.token),
                           QString::fromStdString(extra.dump()));
        ORVO_LOG_INFO(kTag) << "deeplink_feedback result=opened";
    }

private:
    MarrowApplication* application_;
    std::unique_ptr<client_core::deeplink::DeeplinkPresenter> presenter_;
};

}  // namespace

std::string buildFeedbackPageUrl(const FeedbackPageAddress& address) {
    // Values are encoded: a token or device id holding "&" or "#" would
    // otherwise end its field early or cut the address.
    return address.pageUrl + "?token=" + percentEncoded(address.token) +
           "&lang=zh-CN&systemType=pc&systemVersion=" + percentEncoded(address.systemVersion) +
           "&app_version=" + percentEncoded(address.controllerVersion) +
           "&screenSize=" + percentEncoded(address.screenSize) +
           "&clientExtraInfo=" + percentEncoded(address.extraInfo) + "&skinName=qz_win&nav=1&js_env=fb_windows_2";
}

std::unique_ptr<DeeplinkCommandHandler> createMainlineDeeplinkCommandHandler(MarrowApplication* application) {
    return std::make_unique<MainlineDeeplinkCommandHandler>(application);
}

}  // namespace client_ui::mainline
