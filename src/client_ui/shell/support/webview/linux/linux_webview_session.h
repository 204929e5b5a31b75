#pragma once

// One run of orvo_webview_host at a time, spoken to over its standard input
// and output with the channel's frames: the handshake ("ready", then
// "configure"), commands with request ids and deadlines, page generations,
// events, and the close sequence. The session never restarts a host by
// itself; its owner calls start() again after closed().
//
// Threading: GUI thread only. Signals are emitted synchronously and their
// handlers may close or destroy the session: every emission is followed by
// a check of a weak guard, and processing stops once the session is gone.

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <cstdint>

#include "client_ui/shell/support/webview/webview_frame.h"

namespace client_ui::webview {

class LinuxWebViewSession : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Starting = 1, Ready = 2, Closing = 3 };
    enum HostMode { Embedded = 0, Standalone = 1 };

    static constexpr int kStartupTimeoutMs = 5000;
    static constexpr int kKillTimeoutMs = 1500;
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kSweepIntervalMs = 1000;
    static constexpr int kMaxPending = 64;
    static constexpr qint64 kMaxWriteBuffer = 2097152;

    LinuxWebViewSession(HostMode mode, QObject* parent);
    ~LinuxWebViewSession() override;

    bool start(const QStringList& origins, const QString& userAgent);
    std::uint64_t navigate(const QString& url);
    std::uint64_t loadHtml(const QString& html, const QString& baseUrl);
    std::uint64_t goBack();
    std::uint64_t reload();
    std::uint64_t evaluate(const QString& script);
    std::uint64_t setVisibility(bool visible, const QSize& size);
    bool sendBridgeReply(std::uint64_t generation, const QString& callbackId, bool success, const QString& payload);
    std::uint64_t selectFiles(std::uint64_t generation, std::uint64_t request, const QStringList& files);
    std::uint64_t cancelFileChooser(std::uint64_t generation, std::uint64_t request);
    void close();

    std::uint64_t windowId() const { return windowId_; }
    State state() const { return state_; }
    std::uint64_t generation() const { return generation_; }
    qint64 hostPid() const { return process_.processId(); }
    // Counts the host runs started: an answer meant for one run's page must
    // not reach the page of a later run, whose generations and callback ids
    // begin anew.
    std::uint64_t runNumber() const { return runNumber_; }

Q_SIGNALS:
    void ready(qulonglong window_id);
    void navigationStarted(qulonglong generation);
    void navigationFinished(bool success, QString url);
    void historyChanged(bool can_go_back);
    void scriptFinished(qulonglong id, QString value, QString error);
    void commandFinished(qulonglong id, bool success, QString error);
    void aboutToClose();
    void closed();
    void hostError(QString code);
    void bridgeMessage(qulonglong generation, QString callback, QString message);
    void fileChooserRequested(qulonglong generation, qulonglong request, bool multiple, QStringList mime_types);

private Q_SLOTS:
    void onStartupTimeout();
    void onKillTimeout();
    void onReadyReadStandardOutput();
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onRequestSweep();

private:
    struct PendingRequest {
        QString action;
        std::uint64_t generation = 0;
        qint64 deadline = 0;
    };

    std::uint64_t sendCommand(const QString& action, const QJsonObject& payload, std::uint64_t generation);
    std::uint64_t sendNavigationCommand(const QString& action, const QJsonObject& payload);
    bool buildProxy();
    void handleFrame(const HostMessage& message);
    void handleEvent(const HostMessage& message);
    void handleReply(const HostMessage& message);
    void handleReady(const HostMessage& message);
    void handleFileChooser(const HostMessage& message);
    // Raises the generation for a newer event; false when the event is stale
    // or the session went away while pending requests were failed.
    bool applyGenerationRule(std::uint64_t generation);
    // Fails every pending request (but "visibility" when asked); false when
    // the session was destroyed meanwhile.
    bool failPending(const QString& reason, bool keepVisibility = false);
    void fail(const QString& code);
    void finishRun(int exitCode, QProcess::ExitStatus status);
    bool isLive() const { return state_ == Starting || state_ == Ready; }

    QProcess process_;
    QTimer startupTimer_;
    QTimer killTimer_;
    QTimer sweepTimer_;
    QElapsedTimer clock_;
    WebViewFrameDecoder decoder_;
    QHash<std::uint64_t, PendingRequest> pending_;
    QStringList origins_;
    QString userAgent_;
    QJsonObject proxy_;
    std::uint64_t generation_ = 0;
    std::uint64_t lastId_ = 0;
    std::uint64_t windowId_ = 0;
    std::uint64_t runNumber_ = 0;
    State state_ = Idle;
    const HostMode mode_;
};

}  // namespace client_ui::webview
