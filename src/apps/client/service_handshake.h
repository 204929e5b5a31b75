#pragma once

// The client's request that orvo_service start the session's server.

class QLocalSocket;
class QString;
class QTimer;

namespace client_app {

// Sends "ENSURE\n" to the service listening at `socketPath` and logs its
// answer (accepted on "OK\n", else rejected), a failed connection at once
// with its error code, or a timeout after 5 s; never holds up the caller.
// `socket` and `timer` must outlive the exchange; the Qt event loop runs it.
void startServiceHandshake(QLocalSocket& socket, QTimer& timer, const QString& socketPath);

}  // namespace client_app
