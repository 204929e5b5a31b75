// How long a notification box takes from its show call until its window is
// exposed on a real X server (Xvfb with openbox), beside a plain frameless
// tool window of the same size: the floor any such window pays. A second
// benchmark queues 20 boxes at once and reports, for the boxes after the
// first, the longest wait between the manager's turn for a box (the end of
// the step before it) and that box's window being exposed.
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace client_ui::notify_center;

NotifyMessage controlledNotice(int n) {
    NotifyMessage message;
    message.type = 3;
    message.subtype = 2;
    message.id = QStringLiteral("办公室电脑 %1").arg(n);
    message.text = QStringLiteral("12345678%1").arg(n);
    return message;
}

bool exposed(QWidget* widget) { return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed(); }

void waitExposed(QWidget* widget) {
    while (!exposed(widget)) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class PlainBox : public QWidget {
public:
    PlainBox() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        setFixedSize(376, 170);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

void BM_NotifyBoxShowToExposed(benchmark::State& state) {
    for (auto _ : state) {
        auto* frame = new NotifyBoxFrame(controlledNotice(0), nullptr, WindowLayer::kNormal);
        frame->showImmediately(QPoint(1500, 880));
        waitExposed(frame);
        state.PauseTiming();
        delete frame;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PlainToolWindowShowToExposed(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_unique<PlainBox>();
        window->move(1500, 880);
        window->show();
        waitExposed(window.get());
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// 20 boxes queued at once through the manager; each box after the first
// waits for the step before it, then must be on screen within a frame.
void BM_NotifyStackOfTwentyTurnToExposed(benchmark::State& state) {
    auto* manager = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
    double worstMs = 0;
    std::vector<double> turns;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The end of the latest step (a box grown or a replaced box gone):
        // the next queued box's turn.
        qint64 turnAt = -1;
        QList<QPointer<NotifyBoxFrame>> seen;
        QList<QPointer<QAbstractAnimation>> watched;
        QObject watcher;
        // A step ends when its animation does: the box hands that on to the
        // manager through a queued call, and the manager makes the next box
        // before anything else hears of it, so the turn is taken from the
        // animation itself (a direct connection runs before that call).
        const auto watchSteps = [&] {
            for (const QPointer<NotifyBoxFrame>& box : seen) {
                if (box.isNull()) continue;
                for (auto* animation : box->findChildren<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (watched.contains(animation)) continue;
                    watched.append(animation);
                    QObject::connect(animation, &QAbstractAnimation::finished, &watcher,
                                     [&turnAt, &clock] { turnAt = clock.elapsed(); });
                }
            }
        };
        for (int i = 0; i < 20; ++i) manager->showNotification(controlledNotice(i));
        while (seen.size() < 20) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            for (NotifyBoxFrame* box : manager->boxesForTesting()) {
                if (box == nullptr || seen.contains(box) || !exposed(box)) continue;
                if (turnAt >= 0) {
                    turns.push_back(double(clock.elapsed() - turnAt));
                    worstMs = std::max(worstMs, turns.back());
                }
                seen.append(box);
                turnAt = -1;
            }
            watchSteps();
        }
        state.PauseTiming();
        manager->closeAll();
        while (manager->isBusyForTesting() || !manager->boxesForTesting().isEmpty()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.ResumeTiming();
    }
    state.counters["worst_turn_to_exposed_ms"] = worstMs;
    if (!turns.empty()) {
        std::nth_element(turns.begin(), turns.begin() + turns.size() / 2, turns.end());
        state.counters["median_turn_to_exposed_ms"] = turns[turns.size() / 2];
    }
}

BENCHMARK(BM_NotifyBoxShowToExposed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainToolWindowShowToExposed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NotifyStackOfTwentyTurnToExposed)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    qputenv("NO_AT_BRIDGE", "1");
    QApplication application(argc, argv);
    MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    NotifyBoxManager::instance()->setPolicy(&policy);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_NotifyBoxShowToExposed", "BM_PlainToolWindowShowToExposed", "a plain 376x170 frameless tool window"}});
}
