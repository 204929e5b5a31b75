#pragma once

// The box that says this desktop's own remote service did not answer: the
// client asked the service to start the session's server and no server came
// within the start budget. Nothing on the network is at fault, so the box
// says what the user can do here: restart the client, reinstall it.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QWidget>

namespace ui_kit {
class GlobalMessageFrame;
}

namespace client_ui::mainline {

class WindowManager;

// A window of its own, shown; its "Got it" closes it. Owned by itself.
ui_kit::GlobalMessageFrame* openServerUnreachableBox();

// Opens the box into `shown` unless `shown` still holds one. The splash of
// `windows`, which would stay in front of the box, closes first.
void showServerUnreachableOnce(QPointer<QWidget>& shown, WindowManager* windows);

}  // namespace client_ui::mainline
