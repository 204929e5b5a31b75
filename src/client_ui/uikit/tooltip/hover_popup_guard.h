#pragma once

// Keeps a hover popup (a tip window shown while the pointer rests on
// something) on screen only while the pointer is on what it describes.
//
// Owners show their tips on an enter and hide them on their own leave, but a
// leave reaches only the widget the pointer left: an item view hears nothing
// when the pointer goes from one cell to the next, a window nothing when a
// box of its own is laid over the control under the pointer, and a tip hung
// over other controls hears nothing until the pointer enters and leaves it.
// So while the popup is visible the guard watches the whole application
// and, after every mouse move, enter, leave, wheel, press and show, looks at
// what the X server has under the pointer: unless that is the owner at a
// point of the described area (or the popup itself, for popups the pointer
// may rest on) it hides the popup and emits `popupHidden`. It hides it too
// when the owner is hidden and when a modal window opens.
//
// A popup shown without an owner (after `release`, or before any
// `setOwner`) is left to whoever showed it.
//
// GUI thread only. The guard is a child of the popup; the owner is watched
// through a guarded pointer and may go first.

#include <QObject>
#include <QPointer>

#include <functional>

class QPoint;
class QWidget;

namespace ui_kit {

class HoverPopupGuard : public QObject {
    Q_OBJECT
public:
    // Whether a point in the owner's coordinates lies on what the popup
    // describes.
    using Area = std::function<bool(const QPoint& ownerPos)>;

    explicit HoverPopupGuard(QWidget* popup);

    // The owner and the area of it the popup describes; without an area,
    // the owner's whole rectangle.
    void setOwner(QWidget* owner, Area area = {});
    // Stops guarding: the popup's next showing has no owner.
    void release();
    // Whether the pointer on the popup keeps it (off by default).
    void setPopupMayBeEntered(bool entered) { popupMayBeEntered_ = entered; }

    // Whether the popup may stay with the pointer where it is now.
    bool pointerOnDescribedArea() const;

Q_SIGNALS:
    void popupHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchApplication(bool on);
    void scheduleCheck();
    void check();
    void hidePopup();

    QWidget* popup_;
    QPointer<QWidget> owner_;
    Area area_;
    bool popupMayBeEntered_ = false;
    // Set by setOwner; an owner that went since leaves it set, and the
    // popup goes with it.
    bool guarding_ = false;
    bool watching_ = false;
    bool checkPending_ = false;
};

}  // namespace ui_kit
