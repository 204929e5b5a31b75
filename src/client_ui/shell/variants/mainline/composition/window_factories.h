#pragma once

// How the shell builds the top-level windows of other window families.
// Each factory returns a window the caller owns. Families that are not in
// this tree yet are opened as placeholders named after their window class.
//
// Threading: GUI thread only.

#include <functional>
#include <memory>

class QObject;
class QString;
class QWidget;

namespace client_core::model {
class ModelContext;
}
namespace client_core::homeframe {
struct HomeControlSessionLaunch;
}
namespace client_ui::home {
class HomePageMainWindow;
struct HomeWindowServices;
}
namespace client_ui::video_ui {
class HomeVideoWindowManager;
}
namespace client_ui::terminal {
class TerminalHostRegistry;
}

namespace client_ui::webview {
class MessageBoxCenterWidget;
}
namespace client_ui::login {
class LoginTopLevelWindow;
}
namespace client_ui::safe_lock {
class SafeLockWindow;
}
namespace client_core::safe_lock {
class SafeLockPresenter;
}

namespace client_ui::mainline {

class PlaceholderWindow;

// The home window, assembled over the context when there is one; its
// session starts go to `sessions` (not owned; it outlives the window), the
// rest of what the shell lends it comes in `services`.
std::unique_ptr<home::HomePageMainWindow> createHomePageMainWindow(client_core::model::ModelContext* context,
                                                                 video_ui::HomeVideoWindowManager* sessions,
                                                                 home::HomeWindowServices services);
// The sign-in window on its phone/QR-code page, with its presenter over
// the context's login model (none without a context).
std::unique_ptr<client_ui::login::LoginTopLevelWindow> createLoginWindow(client_core::model::ModelContext* context);
// The client-lock window over the shell's shared lock presenter; the
// assistance form is the lock that remote assistance of this machine set.
std::unique_ptr<client_ui::safe_lock::SafeLockWindow> createSafeLockWindow(
    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> presenter, bool assistanceForm);
// The one feedback window, on the page at a filled address; the page asks
// for the token and the client information (a JSON object's text).
void showFeedbackWindow(const QString& url, const QString& token, const QString& clientExtraInfo);
// The message center window (deletes itself on close) on the page at `url`;
// only pages on hosts that match `trustedHostPattern` as a whole receive
// sign-in tickets and request headers (empty: the built-in pattern).
std::unique_ptr<webview::MessageBoxCenterWidget> createMessageCenterWindow(const QString& url,
                                                                          const QString& trustedHostPattern);

}  // namespace client_ui::mainline
