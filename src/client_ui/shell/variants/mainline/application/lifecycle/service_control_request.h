#pragma once

// One line to the control socket of orvo_service ("133\n" starts the
// session's server, "132\n" stops it) and its one-line answer, without
// waiting: connect, write and the wait for the answer share one budget and
// run on the event loop of the thread that sends it.
//
// Threading: the thread that calls send; `finished` is emitted there, once,
// after send has returned. The request deletes itself after `finished`.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QLocalSocket;
class QTimer;

namespace client_ui::mainline {

class ServiceControlRequest : public QObject {
    Q_OBJECT

public:
    static constexpr int kStartBudgetMs = 15000;
    static constexpr int kStopBudgetMs = 1000;

    // `budgetMs` 0 takes the budget of the request's kind.
    static ServiceControlRequest* send(bool start, QObject* parent, const QString& socketPath, int budgetMs = 0);

Q_SIGNALS:
    // True only when the service answered "OK\n".
    void finished(bool accepted);

private:
    ServiceControlRequest(bool start, int budgetMs, QObject* parent);
    void begin(const QString& socketPath);
    void onConnected();
    void onReadable();
    void onSocketError();
    void onBudgetSpent();
    void finish(bool accepted);

    const bool start_;
    const int budgetMs_;
    QLocalSocket* socket_ = nullptr;
    QTimer* budget_ = nullptr;
    QElapsedTimer clock_;
    bool connected_ = false;
    bool done_ = false;
};

}  // namespace client_ui::mainline
