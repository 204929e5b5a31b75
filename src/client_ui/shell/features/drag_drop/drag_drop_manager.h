#pragma once

// Lets the local user of a controlled machine send files to the controller
// by dragging them from any application: while monitoring, a file drag on
// the desktop shows a small drop overlay at the bottom right of the screen
// under the pointer; files dropped on it are listed in a confirmation box;
// confirmed files go to the controller through the clipboard's file channel
// and are saved there automatically. The peer's report of the saved files
// becomes the sending side's result card.
//
// Threading: GUI thread. The clipboard's completion signal arrives on the
// clipboard's thread and is queued back here; the transfer itself is
// started on the client core's control thread, and a transfer that does not
// start is queued back here as an unsent result.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QScreen;
class QVariantAnimation;

namespace client_core::clipboard {
class Clipboard;
}
namespace client_core::config {
class ConfigStore;
}
namespace client_ui::notify_center {
class NotifyBoxFrame;
}

namespace client_ui::drag_drop {

class DragDropConfirmDialog;
class DragDropOverlay;
class DragMonitor;
class IDragDropPolicy;

class DragDropManager : public QObject {
    Q_OBJECT
public:
    // Beyond this many files a peer's report becomes one summary result.
    static constexpr uint32_t kMaxResultsPerFile = 10;
    static constexpr int kDragEndDelayMs = 300;

    struct OverlayTransitionSpec {
        QSize from;
        QSize to;
        QSize targetFrameSize{-1, -1};
        bool expanding = false;
    };

    DragDropManager(std::unique_ptr<IDragDropPolicy> policy, QObject* parent);
    ~DragDropManager() override;

    void startMonitoring();
    void stopMonitoring();
    void setTargetName(const QString& name);
    void setDownloadPath(const QString& path);
    void setPeerInfo(int platform, const QString& version);
    void setAssistMode(bool assist) { assist_mode_ = assist; }
    // While the user has hidden the client (the boss key), no drag shows the
    // overlay, and an overlay that was up goes with its frame: a frame
    // hidden with the client's windows would come back with them although
    // its drag is long over. The next drag after the client is back builds
    // a new frame.
    void setClientHidden(bool hidden);
    void setClipboard(std::shared_ptr<client_core::clipboard::Clipboard> clipboard);

    bool isClientHidden() const { return client_hidden_; }
    bool isMonitoring() const { return monitoring_; }
    bool isOverlayShown() const { return overlay_shown_; }
    bool isConfirmShowing() const { return confirm_showing_; }
    DragMonitor* monitor() const { return monitor_; }
    notify_center::NotifyBoxFrame* overlayFrame() const;
    DragDropOverlay* overlay() const;
    notify_center::NotifyBoxFrame* confirmFrame() const;
    DragDropConfirmDialog* confirmDialog() const;
    const QString& downloadPath() const { return download_folder_; }

    // The client's configuration store (the overlay preference); tests give
    // their own.
    static void setConfigStoreForTesting(client_core::config::ConfigStore* store);

private Q_SLOTS:
    void onDragStarted();
    void onDragEnded();
    void onFilesDropped(const QStringList& file_paths);
    void onSendClicked(const QStringList& file_paths);
    void onCancelClicked();

private:
    bool isRemoteClipboardV5Supported() const;
    bool hasRemoteClipboardV5() const;
    void buildOverlayFrame();
    void destroyOverlayFrame();
    void stopAnimations();
    QRect availableArea() const;
    QPoint anchoredPosition(const QSize& frameSize) const;
    QPoint centredPosition(const QSize& frameSize, const OverlayTransitionSpec& spec) const;
    void applyContentSize(const QSize& size);
    void onOverlayModeChanged();
    void startTransition(const QSize& from, const QSize& to);
    void startOverlayCollapseAnimation(const OverlayTransitionSpec& spec);
    void runMorph(const OverlayTransitionSpec& spec);
    void runFade(double start, double end, std::function<void()> completion);
    void closeConfirmation();
    void initiateFileTransfer(const QStringList& file_paths);
    void reportUnsent(const QStringList& file_paths);
    std::shared_ptr<client_core::clipboard::Clipboard> currentClipboard() const;
    void subscribe();
    void unsubscribe();
    void handleCompletion(uint32_t total, uint32_t success, const QString& firstFileName);

    DragMonitor* monitor_ = nullptr;
    std::unique_ptr<IDragDropPolicy> policy_;
    QPointer<notify_center::NotifyBoxFrame> overlay_frame_;
    QPointer<DragDropOverlay> overlay_;
    QPointer<QScreen> target_screen_;
    QPointer<notify_center::NotifyBoxFrame> confirm_frame_;
    std::shared_ptr<client_core::clipboard::Clipboard> explicit_clipboard_;
    QString target_name_;
    QString download_folder_;
    int peer_platform_ = 0;
    QString peer_version_;
    bool confirm_showing_ = false;
    bool monitoring_ = false;
    bool overlay_shown_ = false;
    bool assist_mode_ = false;
    bool client_hidden_ = false;
    bool subscribed_ = false;
    QSize last_content_size_{-1, -1};
    QVariantAnimation* morph_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    std::shared_ptr<client_core::clipboard::Clipboard> subscribed_clipboard_;
    // The slot connected to the clipboard's completion signal.
    struct CompletionSlot;
    friend struct CompletionSlot;
    std::unique_ptr<CompletionSlot> completion_slot_;
};

}  // namespace client_ui::drag_drop
