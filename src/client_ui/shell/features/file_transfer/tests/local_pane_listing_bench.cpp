// Listing a folder of 10,000 files into this machine's file pane (path box
// choice to a painted table) beside a plain QFileSystemModel in a
// QTableView doing the same, in the same run on the same X server. The
// ratio is printed last.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <memory>

#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

// Sets both how many files main creates and the exact row count each wait looks for, so the folder
// must hold nothing else.
constexpr int kFiles = 10000;
// Borrowed pointer to the TempDir on main's stack, set before the benchmarks run.
orvo_test::TempDir* gFolder = nullptr;
std::shared_ptr<::file_transfer::FileTransferPresenter> gPresenter;

QString folder() { return QString::fromStdString(gFolder->path().string()); }

// Tests the condition before the deadline, so one that already holds returns true without handling
// an event. Otherwise it gives up after 30 seconds.
template <typename Condition>
bool spinUntil(Condition condition) {
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Listing results need a running event loop to arrive. The 5 ms cap brings control back to
        // the condition and the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_LocalPaneListing(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the timed loop, so each iteration pays for a new pane, as the plain version
        // does for its model and view.
        client_ui::file_transfer::FileListContentWidget pane;
        pane.setSide(::file_transfer::FileTransferSide::Local);
        pane.setPresenter(gPresenter);
        pane.resize(460, 600);
        pane.show();
        pane.onSelectPath(folder(), client_ui::file_transfer::kInputPath);
        if (!spinUntil([&] { return pane.model() && pane.model()->itemCount() == kFiles; })) {
            state.SkipWithError("listing did not arrive");
            return;
        }
        // repaint() paints before it returns, which keeps the painting inside the timing; update()
        // would only queue it.
        pane.tableView()->viewport()->repaint();
    }
}

void BM_PlainFileSystemModelListing(benchmark::State& state) {
    for (auto _ : state) {
        QFileSystemModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(460, 600);
        view.show();
        const QModelIndex root = model.setRootPath(folder());
        view.setRootIndex(root);
        // QFileSystemModel gathers entries on a worker thread, so the rows appear some time after
        // setRootPath returns.
        if (!spinUntil([&] { return model.rowCount(root) == kFiles && !model.canFetchMore(root); })) {
            state.SkipWithError("listing did not arrive");
            return;
        }
        view.viewport()->repaint();
    }
}

// 5 iterations in each of 3 repetitions make 15 full listings.
BENCHMARK(BM_LocalPaneListing)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_PlainFileSystemModelListing)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    orvo_test::TempDir files("orvo-ft-listing-");
    gFolder = &files;
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(files.path() / ("file_" + std::to_string(i) + ".txt")) << i;
    }
    // Done ahead of the benchmarks, so its cost stays out of the timings.
    client_ui::file_transfer::refreshIconCache(1.0);
    orvo_test::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    gPresenter = std::make_shared<::file_transfer::FileTransferPresenter>("bench-device");
    const int result = orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_LocalPaneListing", "BM_PlainFileSystemModelListing", "QFileSystemModel in a QTableView, same folder"}});
    // The global would otherwise keep its reference until static destruction, after core, delegate
    // and application are gone.
    gPresenter.reset();
    core.reset();
    return result;
}
