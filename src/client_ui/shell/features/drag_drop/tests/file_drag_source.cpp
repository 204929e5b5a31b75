// A drag source of the roads, standing in for a file manager: a small
// window titled "orvo-drag-source" that starts a file drag of the files named
// on its command line when the left button is pressed in it. The drag is
// the toolkit's own (XDND on X11), so a pointer driven with xdotool carries
// it into any window that accepts files. Prints "drag_source result=<action>"
// when the drag ends, and quits half a minute later. Each time the window
// under the pointer changes its answer it prints "drag_source target=copy"
// (it takes the files) or "drag_source target=none": a pointer let go
// before the target has answered is a refused drop. While it drags it
// answers a request for the XDND selection's TARGETS with the offered types,
// as the usual desktop file managers do (the toolkit itself does not).
//
//   orvo_test_file_drag_source FILE...

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Answers TARGETS on "XdndSelection" with TARGETS and "text/uri-list".
class TargetsAnswer : public QAbstractNativeEventFilter {
public:
    TargetsAnswer()
        : c_(QX11Info::connection()),
          selection_(internAtom(c_, "XdndSelection")),
          targets_(internAtom(c_, "TARGETS")),
          uriList_(internAtom(c_, "text/uri-list")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (request->selection != selection_ || request->target != targets_) return false;
        const xcb_atom_t offered[] = {targets_, uriList_};
        const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
        return true;
    }

private:
    xcb_connection_t* c_;
    xcb_atom_t selection_, targets_, uriList_;
};

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> files) : files_(std::move(files)) {
        setWindowTitle(QStringLiteral("orvo-drag-source"));
        resize(160, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 160, 60)); }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* data = new QMimeData;
        data->setUrls(files_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::printf("drag_source target=%s\n", action == Qt::CopyAction ? "copy" : "none");
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag_source result=%s\n", action == Qt::CopyAction ? "copied" : "ignored");
        std::fflush(stdout);
        // The drop's target fetches the files' names from this program after
        // the drag loop has ended: it stays (out of sight) a while to answer.
        hide();
        QTimer::singleShot(30000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> files_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QList<QUrl> files;
    for (const QString& path : QApplication::arguments().mid(1))
        files.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: orvo_test_file_drag_source FILE...\n");
        return 2;
    }
    TargetsAnswer targetsAnswer;
    application.installNativeEventFilter(&targetsAnswer);
    DragSource source(files);
    source.move(40, 40);
    source.show();
    return QApplication::exec();
}
