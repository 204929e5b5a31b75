// A drag source of the roads, standing in for a file manager: a small
// window titled "orvo-drag-source" that starts a file drag of the files named
// on its command line when the left button is pressed in it. The drag is
// the toolkit's own (XDND on X11), so a pointer driven with xdotool carries
// it into any window that accepts files. Prints "drag_source result=<action>"
// when the drag ends, and quits half a minute later.
//
//   orvo_test_file_drag_source FILE...

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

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
    DragSource source(files);
    source.move(40, 40);
    source.show();
    return QApplication::exec();
}
