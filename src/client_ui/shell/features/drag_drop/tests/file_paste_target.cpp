// A paste target of the roads, standing in for a file manager on the
// controlled desktop: a window titled "orvo-paste-target" that, on Ctrl+V,
// copies the files the clipboard names into its folder, as a file manager
// pastes files. Prints "paste_target result=copied count=N" (or
// "result=empty") for every paste.
//
//   orvo_test_file_paste_target FOLDER [X Y WIDTH HEIGHT]

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

// The files of a paste: the URL list, or GNOME's copied-files form (an
// action line, then one URL a line).
QList<QUrl> pastedFiles(const QMimeData* data) {
    if (data == nullptr) return {};
    if (data->hasUrls()) return data->urls();
    QList<QUrl> urls;
    const QList<QByteArray> lines = data->data(QStringLiteral("x-special/gnome-copied-files")).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) urls.append(QUrl::fromEncoded(lines[i]));
    }
    return urls;
}

class PasteTarget : public QWidget {
public:
    explicit PasteTarget(QString folder) : folder_(std::move(folder)) {
        setWindowTitle(QStringLiteral("orvo-paste-target"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(60, 90, 200)); }

    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Paste)) return QWidget::keyPressEvent(event);
        int copied = 0;
        for (const QUrl& url : pastedFiles(QApplication::clipboard()->mimeData())) {
            if (!url.isLocalFile()) continue;
            const QString source = url.toLocalFile();
            const QString target = QDir(folder_).filePath(QFileInfo(source).fileName());
            QFile::remove(target);
            if (QFile::copy(source, target)) ++copied;
        }
        if (copied > 0)
            std::printf("paste_target result=copied count=%d\n", copied);
        else
            std::printf("paste_target result=empty\n");
        std::fflush(stdout);
    }

private:
    QString folder_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fprintf(stderr, "usage: orvo_test_file_paste_target FOLDER [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    PasteTarget target(args[1]);
    if (args.size() == 6)
        target.setGeometry(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    else
        target.resize(400, 300);
    target.show();
    return QApplication::exec();
}
