#pragma once

// The kit's tooltip: one shared frameless window per process that shows a
// short text in a bordered box centred above the control under the pointer.
// There is no delay: owners show it on entry and hide it on leave, on a press
// and when they reset their state; shown for an owner, it also goes as soon
// as the pointer is no longer on that owner (see HoverPopupGuard). GUI
// thread only.

#include <QLabel>

namespace ui_kit {

class HoverPopupGuard;

class ToolTip : public QLabel {
    Q_OBJECT
public:
    explicit ToolTip(QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* contentLabel() const { return content_; }
    HoverPopupGuard* guard() const { return guard_; }

    // Hides the shared tooltip, which stays alive for reuse.
    static void hideShared();

private:
    QLabel* content_;
    HoverPopupGuard* guard_;
};

// The shared tooltip for screens of that pixel ratio: the existing one when
// the ratio matches, else a new one (the old one is deleted later).
ToolTip* sharedToolTip(double devicePixelRatio);

// Shows the shared tooltip above an owner whose top-left corner is given in
// global coordinates (below it when there is no room above), kept inside the
// available area of its screen. It stays until its caller hides it.
void showToolTip(const QPoint& ownerTopLeft, int ownerWidth, const QString& text);

// Shows the shared tooltip centred above `owner` (below it at the top of
// the screen), for as long as the pointer stays on the owner. Entries of a
// list or menu get it so: it never covers the next entry.
void showToolTipFor(QWidget* owner, const QString& text);

}  // namespace ui_kit
