#pragma once

// The right-hand side of the home content: paints the window's panel
// background with only its top-left corner rounded and is the parent of the
// page now shown.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_ui::home {

class HomePageView : public QWidget {
    Q_OBJECT

public:
    explicit HomePageView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace client_ui::home
