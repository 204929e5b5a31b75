#pragma once

// Grabs the X pointer for the engine window of a render surface and reads
// unaccelerated relative motion from XInput2 raw events while the grab is
// held (games and other programs that hide and recentre the pointer need
// relative movement). Raw events are read on a private X connection, so
// they never pass through Qt's event queue, and are selected only while the
// grab is held; sub-pixel motion accumulates until it makes a whole pixel.
//
// The grab ends on release, when the widget hides, is destroyed, changes
// its native window, or loses its platform surface, and with the capture.
//
// Threading: GUI thread only (the private connection is read from a socket
// notifier in the GUI event loop).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;
typedef struct _XDisplay Display;

namespace client_ui::video_ui::input {

class VideoX11PointerCapture : public QObject {
    Q_OBJECT

public:
    using MotionCallback = std::function<void(int dx, int dy)>;

    // Nothing is set up unless the display, the widget and the window are
    // all given; the capture then stays unavailable.
    VideoX11PointerCapture(Display* display, unsigned long window, QWidget* widget, MotionCallback onMotion);
    ~VideoX11PointerCapture() override;

    bool isAvailable() const { return privateDisplay_ != nullptr; }
    // Takes the pointer grab; true when it is held afterwards.
    bool grab();
    // Drops the grab when held; always true.
    bool release();
    bool isGrabbed() const { return grabbed_; }

    // Adds raw deltas of the client pointer as a raw event would, and
    // delivers the whole pixels (the drain's accumulation step).
    void accumulate(double dx, double dy);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drainRawEvents();

    Display* display_;
    Display* privateDisplay_ = nullptr;
    unsigned long window_;
    int xinputOpcode_ = 0;
    int clientPointer_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    MotionCallback onMotion_;
    double residualX_ = 0;
    double residualY_ = 0;
    bool grabbed_ = false;
    QPointer<QWidget> widget_;
};

// The state of the first pointer button straight from the X server:
// 0x100 plus 1 when down, 0x100 when up, 0 when it cannot be read.
uint16_t queryPrimaryButtonState(Display* display);

}  // namespace client_ui::video_ui::input
