#pragma once

// The kit's tooltip: one shared frameless window per process that shows a
// short text in a bordered box centred above the control under the pointer.
// There is no delay: owners show it on entry and hide it on leave, on a press
// and when they reset their state. GUI thread only.

#include <QLabel>

namespace ui_kit {

class ToolTip : public QLabel {
    Q_OBJECT
public:
    explicit ToolTip(QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* contentLabel() const { return content_; }

    // Hides the shared tooltip, which stays alive for reuse.
    static void hideShared();

private:
    QLabel* content_;
};

// The shared tooltip for screens of that pixel ratio: the existing one when
// the ratio matches, else a new one (the old one is deleted later).
ToolTip* sharedToolTip(double devicePixelRatio);

// Shows the shared tooltip above an owner whose top-left corner is given in
// global coordinates (below it when there is no room above), kept inside the
// available area of its screen.
void showToolTip(const QPoint& ownerTopLeft, int ownerWidth, const QString& text);

}  // namespace ui_kit
