#pragma once

// The one runtime object of orvo_webview_host once WebKitGTK is bound: the
// web context and view with their window (an XEmbed plug when embedded, a
// top-level window when standalone), the command channel on the standard
// input and output, the commands and the orderly end of the process.
//
// Threading: everything runs on the GTK main-loop thread (the stream
// watches, the timers and every WebKit signal); there are no locks.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "client_ui/shell/support/webview/host_message.h"
#include "client_ui/shell/support/webview/webview_frame.h"

namespace client_ui::webview {

struct WebKitGtkApi;
struct HostPageSignals;
struct HostBridgeSignals;

// Exit codes of set-up failures, before anything is written.
inline constexpr int kHostExitNoX11 = 5;
inline constexpr int kHostExitStreams = 6;
inline constexpr int kHostExitSandboxUnavailable = 7;
inline constexpr int kHostExitScriptHandler = 8;
inline constexpr int kHostExitStorage = 9;

inline constexpr std::size_t kHostOutputQueueLimit = 2097152;

// The script world of the bridge's message handler: the page's own scripts
// cannot reach the handler, so what WebKit hands the host is only ever what
// the bridge's script built (see host_script_bridge.cpp).
inline constexpr const char* kBridgeWorld = "orvo-bridge";

class HostRuntime {
    friend struct HostPageSignals;
    friend struct HostBridgeSignals;

public:
    explicit HostRuntime(WebKitGtkApi& api);
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    // Sets up, announces "ready" and runs the main loop; returns the exit
    // code once the loop has ended or set-up failed.
    int run(bool embedded);

    // Starts the orderly end: "error"/"host_failure" when `failure`, then
    // "closed"; the process ends once both are written, or 1000 ms later.
    void close(bool failure);

    // Encodes and queues one frame; an unencodable frame or an over-full
    // queue ends the main loop at once with exit code 1.
    void send(const HostMessage& message);

    void reply(const HostMessage& command, bool ok, const QString& value, const QString& error);

private:
    int setUp();
    bool createStorage(std::string* dataDirectory, std::string* cacheDirectory);
    bool makeStreamsNonBlocking();

    static int onInputReadyThunk(int fd, unsigned condition, void* self);
    static int onOutputReadyThunk(int fd, unsigned condition, void* self);
    static int onDeadlineThunk(void* self);
    bool onInputReady(unsigned condition);
    bool onOutputReady(unsigned condition);
    bool onDeadline();
    void consume(const QByteArray& chunk);
    void quit(bool failure);

    void command(const HostMessage& message);
    void configure(const HostMessage& message);
    bool applyProxy(const QJsonObject& payload);
    void visibility(const HostMessage& message);
    void navigation(const HostMessage& message);
    void pageCommand(const HostMessage& message);
    void event(const QString& action, const QJsonObject& payload = {});
    void cancelPendingChooser();

    // Page bridge (host_script_bridge.cpp).
    void connectBridge();
    void installScripts();
    void onScriptMessage(void* result);

    // Script evaluation (host_script_evaluation.cpp).
    void evaluate(const HostMessage& message);
    void startEvaluation(const HostMessage& message, const std::string& script);
    static void onEvaluateFinished(void* webView, void* result, void* context);
    void finishEvaluation(const HostMessage& message, bool ok, const QString& value);

    // Page events and policies (host_page_events.cpp).
    void connectPageSignals();
    QString currentPageUrl() const;
    void onLoadChanged(int loadEvent);
    bool onLoadFailed();
    void onWebProcessTerminated();
    bool onDecidePolicy(void* decision, int decisionType);
    bool onPermissionRequest(void* request);
    void onDownloadStarted(void* download);
    bool onRunFileChooser(void* request);
    bool onAuthenticate(void* request);
    bool onDeleteEvent();

    WebKitGtkApi& api_;
    // Stands for the current page: renewed by every navigation command and
    // dropped at close, so that evaluations of an older page stay unanswered.
    std::shared_ptr<int> pageLifetime_ = std::make_shared<int>(0);
    void* window_ = nullptr;
    void* webView_ = nullptr;
    void* context_ = nullptr;
    std::string proxyUser_;
    std::string proxyPassword_;
    void* contentManager_ = nullptr;
    QString token_;
    int bridgeCount_ = 0;
    void* cancellable_ = nullptr;
    void* pendingChooser_ = nullptr;
    std::uint64_t chooserSerial_ = 0;
    WebViewFrameDecoder decoder_;
    QByteArray output_;
    QStringList allowedOrigins_;
    std::uint64_t generation_ = 0;
    std::uint64_t lastCommandId_ = 0;
    unsigned inputWatch_ = 0;
    unsigned outputWatch_ = 0;
    unsigned timer_ = 0;
    int pendingEvaluations_ = 0;
    bool configured_ = false;
    bool closing_ = false;
    // The main loop has been told to end: nothing more is read, run or sent.
    bool stopping_ = false;
    bool failed_ = false;
    bool commandNavigationPending_ = false;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool embedded_ = false;
};

}  // namespace client_ui::webview
