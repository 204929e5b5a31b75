#pragma once

// The client's QApplication: one client per desktop user. The first
// process of the user takes the per-user instance lock and serves a local
// stream endpoint; a later process finds the lock held, hands one line to
// the first over that endpoint and ends. The endpoint also carries the
// one-line requests of other local programs of the same user (orvo-cli):
// built-in lines are answered here, every other line goes to
// handleCustomMessage.
//
// Threading: GUI thread only (the server, its connections, the timers and
// the hooks). The lock serialises processes, not threads.

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <memory>

#include "client_ui/application/endpoint_lines.h"
#include "platform/instance_lock.h"

class QLocalSocket;

namespace client_ui::application {

struct SingleApplicationOptions {
    QString key;          // lock name, and endpoint name when serverName is empty
    bool enabled = true;  // false: no endpoint, no message (the lock is still taken)
    QString serverName;
    int connectTimeoutMs = 3000;
    int writeTimeoutMs = 1000;
    // How long a connection a handler took over (kMessageTaken) waits for
    // its answer before it is closed: longer than orvo-cli waits for one.
    int answerTimeoutMs = 20000;
};

// How the attempt to take the instance lock ended.
enum class InstanceLockOutcome {
    kAcquired = 0,       // this process is the primary one
    kHeldElsewhere = 1,  // another live process holds it: a second start
    kFailed = 2,         // the lock could not be tried (runtime folder, name)
};

// Holder of the per-user instance lock.
class InstanceLockGuard {
public:
    InstanceLockOutcome tryAcquire(bool enabled, const std::string& name);
    void release();
    bool isPrimary() const { return primary_; }

private:
    platform::SingleInstanceLock lock_;
    bool primary_ = true;
};

// What a custom-line handler did with a line. A taken connection gets its
// answer within the answer deadline or is closed; a streaming one (a
// terminal bridge) stays open as long as its handler keeps it.
enum CustomMessageResult { kMessageNotHandled = 0, kMessageHandled = 1, kMessageTaken = 2, kMessageStreaming = 3 };

class SingleApplication : public QApplication {
public:
    SingleApplication(int& argc, char** argv, SingleApplicationOptions options);
    ~SingleApplication() override;

    // True when another live instance of the user holds the lock.
    bool isSecondaryInstance() const { return secondary_; }
    // True when the lock could not be tried at all; the process must end.
    bool instanceLockFailed() const { return lockFailed_; }

    // Primary: serves the endpoint. Secondary: sends messageToPrimary().
    void initializeSingleInstance();
    bool sendMessageToPrimary(const QByteArray& message);
    void startLocalServer();
    void stopLocalServer();
    void releaseSingleInstance();
    bool isServing() const;

    virtual QByteArray messageToPrimary();
    // 0 not handled, 1 handled, 2 the handler took the connection over to
    // answer it, 3 the handler keeps it for a stream.
    virtual int handleCustomMessage(const QByteArray& line, QLocalSocket* connection);
    virtual void activateMainWindow() {}
    virtual bool isActivationSuppressed() { return false; }
    virtual void onQuitRequested();

private:
    class LinuxLocalServer;

    void onNewConnection();
    void readCommandLines(QLocalSocket* connection);
    void handOver(QLocalSocket* connection, int result);
    bool handleBuiltinCommand(const QByteArray& command, QLocalSocket* connection, bool& stop);

    QString key_;
    bool enabled_;
    QString serverName_;
    int connectTimeoutMs_;
    int writeTimeoutMs_;
    int answerTimeoutMs_;
    InstanceLockGuard instanceLock_;
    LinuxLocalServer* localServer_ = nullptr;  // child of the application
    bool secondary_ = false;
    bool lockFailed_ = false;
};

}  // namespace client_ui::application
