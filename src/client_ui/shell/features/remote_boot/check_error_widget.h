#pragma once

// The check list's notice when no usable wired network adapter was found:
// a warning picture, the heading and what the user can do instead.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_ui::remote_boot {

class CheckErrorWidget : public QWidget {
    Q_OBJECT
public:
    explicit CheckErrorWidget(QWidget* parent = nullptr);
};

}  // namespace client_ui::remote_boot
