// How long the login window takes from show() until its first paint on a
// real X server (Xvfb), beside a plain Qt window of the same size that
// paints one pixmap: the peer is the floor any window of that size pays.
#include "client_core/login/presenter/login_presenter.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

// Notes that a paint event reached the watched widget. Returning false lets the widget go on to
// paint, within the same event delivery.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// The pixmap is filled in the constructor, leaving a single blit for the paint itself.
class PlainWindow : public QWidget {
public:
    PlainWindow() : pixmap_(808, 608) {
        setFixedSize(808, 608);
        pixmap_.fill(Qt::white);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, pixmap_); }

private:
    QPixmap pixmap_;
};

// Times building, showing and first paint together, with a new window for each iteration. The
// watch is declared before the window and so outlives it, which matters because the window's
// widgets hold it as a filter.
template <typename Build>
void showUntilPainted(benchmark::State& state, Build build) {
    for (auto _ : state) {
        PaintWatch watch;
        std::unique_ptr<QWidget> window = build(&watch);
        window->show();
        while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Teardown is kept off the clock, and the events it leaves are drained here rather than in
        // the next timed round.
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_LoginWindowShowToPaint(benchmark::State& state) {
    showUntilPainted(state, [](PaintWatch* watch) -> std::unique_ptr<QWidget> {
        auto* content = new client_ui::login::NewLoginMainWindow(client_ui::login::kSmsQrLogin, "bench", QString());
        content->setPresenter(std::make_unique<LoginPresenter>(content, nullptr));
        // Watches the content, not the outer window, so the clock stops at the paint of the
        // sign-in content. The outer window installs its own filter on the content later, and that
        // one lets paint events through.
        content->installEventFilter(watch);
        return std::make_unique<client_ui::login::LoginTopLevelWindow>(content);
    });
}

void BM_PlainWindowShowToPaint(benchmark::State& state) {
    showUntilPainted(state, [](PaintWatch* watch) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<PlainWindow>();
        window->installEventFilter(watch);
        return window;
    });
}

BENCHMARK(BM_LoginWindowShowToPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWindowShowToPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The display and environment are set up before QApplication, which connects to the platform as it
// is constructed.
int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    qputenv("NO_AT_BRIDGE", "1");
    QApplication application(argc, argv);
    // The pair refers to the benchmarks by name, so renaming either function means changing its
    // string here too.
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_LoginWindowShowToPaint", "BM_PlainWindowShowToPaint", "a plain 808x608 Qt window"}});
}
