// "evaluate": runs a script of the client in the page and answers with its
// value as JSON text. A navigation command or the host's close drops the
// evaluations still running; a load the page started itself lets them finish
// unanswered.

#include <limits>
#include <string_view>

#include "client_ui/shell/support/webview/linux/host_runtime.h"
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"
#include "utils/string/string_utils.h"

namespace client_ui::webview {
namespace {

constexpr int kMaxScriptLength = 262144;
constexpr int kMaxPendingEvaluations = 64;
constexpr std::size_t kMaxResultBytes = 524288;

// One evaluation in flight; owned by the pending WebKit call.
struct EvaluationContext {
    WebKitGtkApi* api;
    HostRuntime* host;
    std::weak_ptr<int> pageLifetime;
    HostMessage command;
};

}  // namespace

void HostRuntime::evaluate(const HostMessage& message) {
    const QString script = message.payload.value("script").toString();
    // A navigation command's page that has not started yet is not there:
    // the page shown is still the one it replaces.
    if ((loading_ || commandNavigationPending_) && bridgeCount_ == 0)
        return reply(message, false, {}, "page_unavailable");
    if (!isAllowedUrl(currentPageUrl(), allowedOrigins_)) return reply(message, false, {}, "page_unavailable");
    if (script.isEmpty() || script.contains(QChar(0)) || script.size() > kMaxScriptLength ||
        pendingEvaluations_ >= kMaxPendingEvaluations)
        return reply(message, false, {}, "script_rejected");
    ++pendingEvaluations_;
    startEvaluation(message, script.toStdString());
}

void HostRuntime::startEvaluation(const HostMessage& message, const std::string& script) {
    auto* context = new EvaluationContext{&api_, this, pageLifetime_, message};
    api_.webkit_web_view_run_javascript(webView_, script.c_str(), cancellable_, &HostRuntime::onEvaluateFinished,
                                        context);
}

void HostRuntime::onEvaluateFinished(void* webView, void* result, void* data) {
    auto* context = static_cast<EvaluationContext*>(data);
    WebKitGtkApi& api = *context->api;
    void* error = nullptr;
    void* jsResult = api.webkit_web_view_run_javascript_finish(webView, result, &error);
    bool ok = false;
    QString text;
    if (jsResult != nullptr) {
        void* value = api.webkit_javascript_result_get_js_value(jsResult);
        if (api.jsc_value_is_undefined(value) || api.jsc_value_is_null(value)) {
            ok = true;
            text = "null";
        } else if (char* json = api.jsc_value_to_json(value, 0)) {
            const std::string_view view(json);
            ok = view.size() <= kMaxResultBytes && utils::string::isValidUtf8(view);
            if (ok) text = QString::fromUtf8(view.data(), static_cast<int>(view.size()));
            api.g_free(json);
        }
        api.webkit_javascript_result_unref(jsResult);
    }
    if (error != nullptr) api.g_error_free(error);
    if (!context->pageLifetime.expired()) context->host->finishEvaluation(context->command, ok, text);
    delete context;
}

void HostRuntime::finishEvaluation(const HostMessage& message, bool ok, const QString& value) {
    --pendingEvaluations_;
    if (message.generation != generation_ || closing_) return;
    reply(message, ok, ok ? value : QString(), ok ? QString() : QString("script_failed"));
}

}  // namespace client_ui::webview
