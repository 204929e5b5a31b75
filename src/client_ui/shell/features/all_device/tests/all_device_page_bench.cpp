// The all-devices page with 1,000 devices: from the list reaching the page
// until it is painted, and scrolling it from top to bottom a page at a time,
// beside a QListView over a plain model with the same 1,000 names, in the
// same run on the same X server. Scrolling reports its slowest frame as
// "max_frame_ms" (the goal is 16 ms). The ratios are printed last.

#include <benchmark/benchmark.h>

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

// Scrolls a page at a time to the bottom; the slowest frame in ms.
double scrollThrough(QScrollBar* bar, QWidget* viewport) {
    double slowest = 0;
    bar->setValue(0);
    paintNow(viewport);
    while (bar->value() < bar->maximum()) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + bar->pageStep());
        QApplication::processEvents();
        paintNow(viewport);
        slowest = std::max(slowest, frame.nsecsElapsed() / 1e6);
    }
    return slowest;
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
    double slowest = 0;
    for (auto _ : state) slowest = std::max(slowest, scrollThrough(area->verticalScrollBar(), area->viewport()));
    state.counters["max_frame_ms"] = slowest;
}

void BM_PlainListViewScroll(benchmark::State& state) {
    QStringListModel model(deviceNames());
    QListView view;
    view.resize(680, 632);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    double slowest = 0;
    for (auto _ : state) slowest = std::max(slowest, scrollThrough(view.verticalScrollBar(), view.viewport()));
    state.counters["max_frame_ms"] = slowest;
}

BENCHMARK(BM_AllDevicePageFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_PlainListViewFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_AllDevicePageScroll)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_PlainListViewScroll)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_AllDevicePageFirstPaint", "BM_PlainListViewFirstPaint", "QListView over a QStringListModel, 1,000 rows"},
         {"BM_AllDevicePageScroll", "BM_PlainListViewScroll", "QListView over a QStringListModel, 1,000 rows"}});
}
