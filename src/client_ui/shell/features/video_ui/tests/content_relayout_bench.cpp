// One relayout of the session content at original size (scroll bars, crop,
// render transform and the presenter's view size) after a resize of the
// session window, beside a plain QScrollArea holding a picture-sized widget
// resized the same way, in the same run on the same X server. And one view-
// only zoom step (as the wheel with the zoom modifier asks the presenter)
// until the render surface has its new transform and the scroll bars are
// painted, beside a QScrollArea whose picture is scaled by the same step.
#include "client_ui/shell/features/video_ui/tests/bench_session_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Counts the paints of a widget: each side's step ends once the window
// has been painted at its new size, so both do the same work.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

template <typename Done>
void waitFor(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_ContentRelayout(benchmark::State& state) {
    client_ui::video_ui::bench::SessionWindow session;
    auto* window = session.window;
    auto* content = session.content;
    const auto& presenter = session.presenter;
    presenter->setVideoMode(0);
    PaintCounter painted(window->findChild<QWidget*>("VideoContentTitle"));
    int step = 0;
    for (auto _ : state) {
        const int width = 900 + (++step % 2) * 100;
        const int before = painted.paints;
        window->resize(width, 640);
        waitFor([&] {
            return painted.paints > before &&
                   content->scrollArea()->horizontalScrollBar()->maximum() == 1920 - content->videoWidget()->width() &&
                   content->videoWidget()->width() < width - 10 && content->videoWidget()->width() > width - 40;
        });
    }
}

void BM_PlainScrollAreaResize(benchmark::State& state) {
    QScrollArea area;
    auto* picture = new QWidget;
    picture->setFixedSize(1920, 1080);
    area.setWidget(picture);
    area.resize(1000, 640);
    area.show();
    (void)QTest::qWaitForWindowExposed(&area);
    PaintCounter painted(area.viewport());
    int step = 0;
    for (auto _ : state) {
        const int width = 900 + (++step % 2) * 100;
        const int before = painted.paints;
        area.resize(width, 640);
        waitFor([&] {
            return painted.paints > before &&
                   area.horizontalScrollBar()->maximum() == 1920 - area.viewport()->width() &&
                   area.viewport()->width() < width && area.viewport()->width() > width - 40;
        });
    }
}

// The zoom steps alternate between 125 % and 150 %.
void BM_ContentZoomStep(benchmark::State& state) {
    client_ui::video_ui::bench::SessionWindow session;
    auto* content = session.content;
    const auto& presenter = session.presenter;
    presenter->setVideoMode(0);
    presenter->setViewingMode(true, "bench");
    presenter->applyViewModeZoom(0, 1, "wheel");
    waitFor([&] { return content->customZoom(); });
    PaintCounter painted(content->scrollArea()->horizontalScrollBar());
    int direction = 1;
    for (auto _ : state) {
        const double before = content->videoWidget()->videoTransform().xScale;
        const int paints = painted.paints;
        presenter->applyViewModeZoom(0, direction, "wheel");
        waitFor([&] { return content->videoWidget()->videoTransform().xScale != before && painted.paints > paints; });
        direction = -direction;
    }
}

void BM_PlainScrollAreaZoomStep(benchmark::State& state) {
    QScrollArea area;
    auto* picture = new QWidget;
    picture->setFixedSize(1920 * 5 / 4, 1080 * 5 / 4);
    area.setWidget(picture);
    area.resize(1000, 640);
    area.show();
    (void)QTest::qWaitForWindowExposed(&area);
    PaintCounter painted(area.horizontalScrollBar());
    bool larger = true;
    for (auto _ : state) {
        const int paints = painted.paints;
        const QSize size = larger ? QSize(1920 * 3 / 2, 1080 * 3 / 2) : QSize(1920 * 5 / 4, 1080 * 5 / 4);
        picture->setFixedSize(size);
        waitFor([&] { return painted.paints > paints && area.horizontalScrollBar()->maximum() > 0; });
        larger = !larger;
    }
}

BENCHMARK(BM_ContentRelayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentZoomStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScrollAreaZoomStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScrollAreaResize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_ContentRelayout", "BM_PlainScrollAreaResize", "QScrollArea with a 1920x1080 widget, same resizes"},
         {"BM_ContentZoomStep", "BM_PlainScrollAreaZoomStep",
          "QScrollArea whose picture is scaled by the same steps"}});
}
