// The peer of the client's window-open benchmark: a minimal Qt Widgets
// program that maps one top-level window, titled by its argument, with the
// client's fonts, and runs until it is closed or killed.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("PeerWindow"));
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("PeerWindow"));
    window.resize(480, 320);
    window.show();
    return QApplication::exec();
}
