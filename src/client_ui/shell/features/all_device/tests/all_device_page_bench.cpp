// The all-devices page with 1,000 devices: from the list reaching the page
// until it is painted, and scrolling it from top to bottom a page at a time,
// beside a QListView over a plain model with the same 1,000 names, in the
// same run on the same X server. Scrolling times every frame and reports
// the slowest as the iteration time (the goal is 16 ms), with p99 beside it.
// The ratios are printed last.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include "client_ui/shell/features/all_device/all_device_list.h"
#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

constexpr int kDevices = 1000;
namespace ad = client_core::all_device;

ad::AllDeviceListPage devicePage() {
    ad::AllDeviceListPage page;
    page.rebuild = true;
    page.totalCount = kDevices;
    page.sections.resize(3);
    page.sections[0].group = ad::AllDeviceGroup::kDesktop;
    page.sections[1].group = ad::AllDeviceGroup::kMobile;
    page.sections[2].group = ad::AllDeviceGroup::kTv;
    for (int i = 0; i < kDevices; ++i) {
        ad::AllDeviceListItem item;
        item.deviceId = "dev-" + std::to_string(i);
        item.deviceName = L"Device " + std::to_wstring(i);
        item.platform = i % 3 == 0 ? 2 : 8;
        item.connectable = true;
        page.sections[i % 3 == 0 ? 1 : 0].items.push_back(item);
    }
    return page;
}

QStringList deviceNames() {
    QStringList names;
    for (int i = 0; i < kDevices; ++i) names << QStringLiteral("Device %1").arg(i);
    return names;
}

// Paints the widget now and waits for the X server to take it.
void paintNow(QWidget* widget) {
    widget->repaint();
    QApplication::sync();
}

// Every frame's time of one run, in ms.
struct FrameTimes {
    std::vector<double> ms;

    double total() const { return std::accumulate(ms.begin(), ms.end(), 0.0); }
    double slowest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // The time 99 % of the frames stay within (nearest rank).
    double p99() const {
        if (ms.empty()) return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(sorted.size())));
        return sorted[std::max<size_t>(rank, 1) - 1];
    }
};

// Scrolls from top to bottom `step` pixels at a time, as the wheel or the
// page keys do: each frame moves the bar, lets Qt paint what the move
// exposed (its own update path, no forced whole repaint) and waits for the
// X server to take the picture.
FrameTimes scrollThrough(QScrollBar* bar, QWidget* viewport, int step) {
    FrameTimes frames;
    bar->setValue(0);
    paintNow(viewport);
    while (bar->value() < bar->maximum()) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + step);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        QApplication::sync();
        frames.ms.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
    }
    return frames;
}

// One scroll from top to bottom per iteration; the iteration's time is its
// slowest frame, so the pair's ratio compares slowest frames (the goal is
// 16 ms). p99, the mean and the frame count are counters beside it.
void runScroll(benchmark::State& state, QScrollBar* bar, QWidget* viewport) {
    const int step = state.range(0) == 0 ? bar->pageStep() : static_cast<int>(state.range(0));
    FrameTimes all;
    for (auto _ : state) {
        const FrameTimes run = scrollThrough(bar, viewport, step);
        state.SetIterationTime(run.slowest() / 1e3);
        all.ms.insert(all.ms.end(), run.ms.begin(), run.ms.end());
    }
    state.counters["max_frame_ms"] = all.slowest();
    state.counters["p99_frame_ms"] = all.p99();
    state.counters["mean_frame_ms"] = all.ms.empty() ? 0 : all.total() / static_cast<double>(all.ms.size());
    state.counters["frames"] = static_cast<double>(all.ms.size());
}

void BM_AllDevicePageFirstPaint(benchmark::State& state) {
    const ad::AllDeviceListPage page = devicePage();
    for (auto _ : state) {
        client_ui::all_device::AllDeviceView view(nullptr);
        view.resize(680, 632);
        view.show();
        view.showUserLayout();
        view.showDeviceList(page);
        QApplication::processEvents();
        paintNow(&view);
        if (view.deviceList()->listModel()->deviceCount() != kDevices) state.SkipWithError("rows missing");
    }
}

void BM_PlainListViewFirstPaint(benchmark::State& state) {
    const QStringList names = deviceNames();
    for (auto _ : state) {
        QStringListModel model;
        QListView view;
        view.resize(680, 632);
        view.setModel(&model);
        view.show();
        model.setStringList(names);
        QApplication::processEvents();
        paintNow(view.viewport());
    }
}

void BM_AllDevicePageScroll(benchmark::State& state) {
    client_ui::all_device::AllDeviceView view(nullptr);
    view.resize(680, 632);
    view.show();
    view.showUserLayout();
    view.showDeviceList(devicePage());
    QApplication::processEvents();
    auto* area = view.findChild<ui_kit::VerticalScrollArea*>();
    runScroll(state, area->verticalScrollBar(), area->viewport());
}

void BM_PlainListViewScroll(benchmark::State& state) {
    QStringListModel model(deviceNames());
    QListView view;
    view.resize(680, 632);
    view.setModel(&model);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.show();
    QApplication::processEvents();
    runScroll(state, view.verticalScrollBar(), view.viewport());
}

BENCHMARK(BM_AllDevicePageFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_PlainListViewFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
// Argument: pixels per frame, 0 for a page (the whole view new every frame),
// 120 for a wheel notch's three lines.
BENCHMARK(BM_AllDevicePageScroll)
    ->Arg(0)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_PlainListViewScroll)
    ->Arg(0)
    ->Arg(120)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_AllDevicePageFirstPaint", "BM_PlainListViewFirstPaint", "QListView over a QStringListModel, 1,000 rows"},
         {"BM_AllDevicePageScroll", "BM_PlainListViewScroll",
          "QListView over a QStringListModel, 1,000 rows, per-pixel scrolling; slowest frame"}});
}
