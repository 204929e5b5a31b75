#pragma once

// The box that asks a user who is not signed in to sign in before a remote
// assistance can start. Confirming hands `source` on as the reason of the
// sign-in; the continuation runs once, on the GUI thread, as soon as the
// client is signed in with a user account (at once when it already is), and
// only while `context` lives. Cancelling drops it. GUI thread only.

#include <QString>
#include <functional>

class QObject;

namespace client_ui::remote_assist {

struct LoginRequiredOptions {
    QString title;
    QString content;
    QString confirmText;
    QString source;
    std::function<void()> onSignedIn;
};

// False when there is no home window to show the box in.
bool showLoginRequiredBox(const LoginRequiredOptions& options, QObject* context);

}  // namespace client_ui::remote_assist
