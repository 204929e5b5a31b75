#pragma once

// Tells the client that the user drags files somewhere on the desktop, in
// any application. It follows the owner of the X selection "XdndSelection"
// (XFixes), asks each new owner for its TARGETS and counts the drag as a
// file drag only when "text/uri-list" is among them. Whether the drag still
// runs is confirmed by polling the left pointer button on a plain X11
// session, and otherwise by asking the desktop shell's drag-monitor
// extension over the session bus. The monitor has its own X connection.
//
// A run-time failure stops it until the next start(); a drag-state call
// that gets no answer only ends the current drag, and the next drag asks
// again.
//
// Threading: GUI thread only (poll timer, socket notifier and D-Bus reply
// watchers all deliver into the GUI event loop).

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QDBusPendingCallWatcher;

namespace client_ui::drag_drop {

class DragMonitor : public QObject {
    Q_OBJECT
public:
    explicit DragMonitor(QObject* parent);
    ~DragMonitor() override;

    // Opens the X connection and begins watching; nothing when started.
    void start();
    // Stops without emitting dragEnded.
    void stop();
    bool isActive() const { return active_; }
    bool isRunning() const { return state_ != nullptr; }

    // The shell extension's identifier (a setting); only plain identifiers
    // (letters, digits, ".", "_", "-", "@") are used.
    static void setExtensionId(const QString& id);
    static QString extensionId();
    static bool isPlainExtensionId(const QString& id);

Q_SIGNALS:
    void dragStarted();
    void dragEnded();

private Q_SLOTS:
    void onPollTimer();

private:
    struct XcbState;

    void pump(bool fromTimer);
    bool handleEvent(void* event, bool& ownerChanged);
    bool readTargets();
    bool handlePointerReply();
    void probe();
    void sendDragStateCall();
    void onDragStateReply(QDBusPendingCallWatcher* watcher);
    void enableExtension();
    void onEnableReply(QDBusPendingCallWatcher* watcher, bool legacy);
    void resetProbe();
    void endDragSession(const char* reason);
    void stopWithFailure(const char* stage, int code);
    void releaseState();

    bool active_ = false;
    QTimer poll_timer_;
    std::unique_ptr<XcbState> state_;
};

}  // namespace client_ui::drag_drop
