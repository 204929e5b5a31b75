#pragma once

// How the shell builds the top-level windows of other window families.
// Each factory returns a window the caller owns. Families that are not in
// this tree yet are opened as placeholders named after their window class.
//
// Threading: GUI thread only.

#include <memory>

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
}

namespace client_ui::mainline {

class PlaceholderWindow;

// The home window, assembled over the context when there is one.
std::unique_ptr<home::HomePageMainWindow> createHomePageMainWindow(client_core::model::ModelContext* context);
// Opens or reuses the session window of the launch's device.
void openDeviceSessionWindow(const client_core::homeframe::HomeControlSessionLaunch& launch);
std::unique_ptr<PlaceholderWindow> createLoginWindow(client_core::model::ModelContext* context);
std::unique_ptr<PlaceholderWindow> createSafeLockWindow(bool assistanceForm);
// The embedded feedback page for a filled address.
void showFeedbackWindow(const QString& url);

}  // namespace client_ui::mainline
