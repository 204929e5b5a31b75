#pragma once

// The one place through which the client shows, updates and closes its
// notification boxes. It keeps at most three boxes stacked upward from the
// bottom-right corner of the screen, sorted by notification type from the
// bottom, runs one animated step at a time and queues what arrives
// meanwhile (shows at the back, closes at the front), replaces boxes when
// the stack is full, and every three seconds checks that the boxes on
// screen are sound, closing them all when one is not.
//
// NotifyBoxManager::instance() creates the manager on first use as a child
// of the application object. GUI thread only; the instance is created
// without locking.

#include "client_ui/shell/features/notify_center/notify_message.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVector>

class QTimer;
class QWidget;

namespace client_ui::notify_center {

class INotifyCenterPolicy;
class NotifyBoxFrame;

class INotifyCenterManager {
public:
    virtual ~INotifyCenterManager() = default;
    // operate_type 0 shows or updates, 1 closes the box with the id, 2
    // closes all. Dropped with a warning while stopped.
    virtual void showNotification(const NotifyMessage& request) = 0;
    virtual void closeUpgradeNotification() = 0;
    virtual void setStopped(bool stopped) = 0;
    // Also leaves the stopped state.
    virtual void closeAll() = 0;
    // The first matching box of the request's type handles the command and
    // is then closed.
    virtual void dispatchCommand(const NotifyMessage& request) = 0;
    // The policy is not owned; the shell installs one at start-up that lives
    // until the process ends.
    virtual void setPolicy(INotifyCenterPolicy* policy) = 0;
    virtual INotifyCenterPolicy* policy() const = 0;
};

}  // namespace client_ui::notify_center

Q_DECLARE_INTERFACE(client_ui::notify_center::INotifyCenterManager, "INotifyCenterManager")

namespace client_ui::notify_center {

class NotifyBoxManager : public QObject, public INotifyCenterManager {
    Q_OBJECT
    Q_INTERFACES(client_ui::notify_center::INotifyCenterManager)
public:
    static INotifyCenterManager* instance();
    ~NotifyBoxManager() override;

    void showNotification(const NotifyMessage& request) override;
    void closeUpgradeNotification() override;
    void setStopped(bool stopped) override { stopped_ = stopped; }
    void closeAll() override;
    void dispatchCommand(const NotifyMessage& request) override;
    void setPolicy(INotifyCenterPolicy* policy) override { policy_ = policy; }
    INotifyCenterPolicy* policy() const override { return policy_; }

    // For tests: the boxes from the bottom (null where a box vanished).
    QList<NotifyBoxFrame*> boxesForTesting() const;
    bool isBusyForTesting() const { return busy_; }
    // For tests: the frame made ahead of its turn, if any.
    NotifyBoxFrame* spareForTesting() const;

public Q_SLOTS:
    void onCloseFrameWindow();
    void onShowAnimationFinished();
    void onCloseAnimationFinished();
    void onCheckTimeout();

private:
    // A frame destroyed without its animation's end (the window system
    // closed it): when the running step waits on it, the step ends on the
    // next turn of the event loop.
    void onFrameDestroyed(QObject* frame);
    // The running step ends with this frame's show or close animation.
    void waitOnFrame(const QObject* frame);
    explicit NotifyBoxManager(QObject* parent);

    void processRequest(const NotifyMessage& request, bool fromQueue);
    // Behind the running step; older file-transfer cards give way.
    void queueRequest(const NotifyMessage& request);
    bool cardIsWaiting(const NotifyMessage& request) const;
    // One request of each file-transfer card waiting, oldest first.
    QList<NotifyMessage> waitingFileTransferCards() const;
    bool updateExistingBox(const NotifyMessage& request);
    void place(const NotifyMessage& request);
    void replaceBox(const NotifyMessage& request, int index);
    void showNewBox(const NotifyMessage& request, int index);
    NotifyBoxFrame* createFrame(const NotifyMessage& request);
    // The frame made ahead when it suits the request, else null (a spare
    // whose content was made for another request is dropped).
    NotifyBoxFrame* takeSpareFor(const NotifyMessage& request);
    // While a step runs and a show request waits, the frame of its box is
    // made ahead (native window, background, styles), with the request's
    // content when the policy allows it (a count-down starts only with its
    // turn), so its turn pays for little more than mapping the window.
    void scheduleSpareFrame();
    void makeSpareFrame();
    void preparePlatformWindow(NotifyBoxFrame* frame);
    QPoint positionFor(int index) const;
    QVector<QWidget*> boxesAbove(int index) const;
    void closeById(const QString& id);
    void closeAllNow();
    void finishStep();
    // Closes a box through the queue while a step runs, else at once.
    void requestClose(int type, const QString& boxId);
    bool healthCheck(NotifyBoxFrame* box, int index);
    bool hasArea() const;

    bool busy_ = false;
    const QObject* stepFrame_ = nullptr;
    // Counts the steps, so that a late end meant for one never ends another.
    quint64 stepSerial_ = 0;
    QList<QPointer<NotifyBoxFrame>> boxes_;
    QList<NotifyMessage> pending_;
    bool stopped_ = false;
    QTimer* check_timer_;
    INotifyCenterPolicy* policy_ = nullptr;
    QPointer<NotifyBoxFrame> spare_;
    // The request whose content the spare holds, when it holds one.
    NotifyMessage spareRequest_;
    bool spareHasContent_ = false;
    bool spareScheduled_ = false;
};

}  // namespace client_ui::notify_center
