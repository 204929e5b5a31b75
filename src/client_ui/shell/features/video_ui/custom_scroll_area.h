#pragma once

// The scroll area around the render surface, with the kit's thin scroll
// bars on white containers and no frame.
//
// Threading: GUI thread only.

#include <QScrollArea>

namespace client_ui::video_ui {

class CustomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    CustomScrollArea(bool widgetResizable, QWidget* parent);

    // The bars' thickness, as the kit's style table has it.
    static int scrollBarExtent();

public Q_SLOTS:
    void onTimerOut();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

}  // namespace client_ui::video_ui
