#pragma once

// What the all-devices page shows when nobody is signed in: a picture, one
// line of text and "Log In", whose click asks (one event-loop turn later)
// for the home window's sign-in.
//
// Threading: GUI thread only.

#include "client_ui/shell/features/all_device/content_base_view.h"

namespace ui_kit {
class TextPushButton;
}

namespace client_ui::all_device {

class GuestDefaultWidget : public home::ContentBaseView {
    Q_OBJECT

public:
    GuestDefaultWidget(QWidget* parent, bool showLogin);

    ui_kit::TextPushButton* loginButton() const { return login_; }

Q_SIGNALS:
    void loginRequested();

private:
    ui_kit::TextPushButton* login_ = nullptr;
};

}  // namespace client_ui::all_device
