// How long a notification box takes from its show call until its window is
// exposed on a real X server (Xvfb with openbox), beside a plain frameless
// tool window of the same size, opaque and translucent: the floor any such
// window pays. A second
// benchmark queues 20 boxes at once and reports, for the boxes after the
// first, the wait between the manager's turn for a box (the end of the step
// before it) and that box's window being exposed, split into the client's
// own part and the window system's (that one again at the window's map
// notification: the window manager's part before it, the expose round trip
// after it); its peer shows 20 plain windows one after another.
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

#include <QAbstractAnimation>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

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

// Waits in the event loop as the client does, never spinning: a spinning
// wait takes the processor from the X server and the window manager, whose
// work is what is measured, and on a loaded machine doubled their part.
void waitExposed(QWidget* widget) {
    while (!exposed(widget)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class PlainBox : public QWidget {
public:
    // Translucent: on a 32-bit visual with an alpha channel, as the
    // notification box's frame is.
    explicit PlainBox(bool translucent = false) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setFixedSize(376, 170);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

void BM_NotifyBoxShowToExposed(benchmark::State& state) {
    // The box is always translucent; the argument only pairs it with each peer.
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
        auto window = std::make_unique<PlainBox>(state.range(0) != 0);
        window->move(1500, 880);
        window->show();
        waitExposed(window.get());
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// When each notification box's show call returned (in nanoseconds) (its show event is the
// last thing the toolkit does before it asks the server to map it).
class ShowClock : public QObject {
public:
    explicit ShowClock(const QElapsedTimer& clock) : clock_(clock) { qApp->installEventFilter(this); }
    ~ShowClock() override { qApp->removeEventFilter(this); }
    qint64 at(QObject* box) const { return shown_.value(box, -1); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<NotifyBoxFrame*>(watched) != nullptr)
            shown_.insert(watched, clock_.nsecsElapsed());
        return false;
    }

private:
    const QElapsedTimer& clock_;
    QHash<QObject*, qint64> shown_;
};

// When the X server told the client that each window was mapped (in
// nanoseconds): the window manager has taken the map request and mapped it.
class MapClock : public QAbstractNativeEventFilter {
public:
    explicit MapClock(const QElapsedTimer& clock) : clock_(clock) { qApp->installNativeEventFilter(this); }
    ~MapClock() override { qApp->removeNativeEventFilter(this); }
    qint64 at(const QWidget* box) const { return mapped_.value(box->winId(), -1); }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
            if (!mapped_.contains(map->window)) mapped_.insert(map->window, clock_.nsecsElapsed());
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
    QHash<WId, qint64> mapped_;
};

// 20 boxes queued at once through the manager; each box after the first
// waits for the step before it, then must be on screen within a frame.
void BM_NotifyStackOfTwentyTurnToExposed(benchmark::State& state) {
    auto* manager = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
    double worstMs = 0;
    std::vector<double> turns;
    // Each turn split in two: the client's own work until the box's show
    // call has returned, and the window system's part from there to the
    // first expose (mapping, the window manager, the expose round trip).
    std::vector<double> ownParts;
    std::vector<double> serverParts;
    std::vector<double> mapParts;
    std::vector<double> exposeParts;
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
                                     [&turnAt, &clock] { turnAt = clock.nsecsElapsed(); });
                }
            }
        };
        ShowClock shows(clock);
        MapClock maps(clock);
        const size_t turnsBefore = turns.size();
        for (int i = 0; i < 20; ++i) manager->showNotification(controlledNotice(i));
        while (seen.size() < 20) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (NotifyBoxFrame* box : manager->boxesForTesting()) {
                if (box == nullptr || seen.contains(box) || !exposed(box)) continue;
                if (turnAt >= 0) {
                    turns.push_back(double(clock.nsecsElapsed() - turnAt) / 1e6);
                    worstMs = std::max(worstMs, turns.back());
                    const qint64 shownAt = shows.at(box);
                    if (shownAt >= 0) {
                        ownParts.push_back(double(shownAt - turnAt) / 1e6);
                        serverParts.push_back(double(clock.nsecsElapsed() - shownAt) / 1e6);
                        const qint64 mappedAt = maps.at(box);
                        if (mappedAt >= shownAt) {
                            mapParts.push_back(double(mappedAt - shownAt) / 1e6);
                            exposeParts.push_back(double(clock.nsecsElapsed() - mappedAt) / 1e6);
                        }
                    }
                }
                seen.append(box);
                turnAt = -1;
            }
            watchSteps();
        }
        state.SetIterationTime(median(std::vector<double>(turns.begin() + long(turnsBefore), turns.end())) / 1000.0);
        manager->closeAll();
        while (manager->isBusyForTesting() || !manager->boxesForTesting().isEmpty()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.counters["worst_turn_to_exposed_ms"] = worstMs;
    state.counters["median_turn_to_exposed_ms"] = median(turns);
    state.counters["median_turn_to_shown_ms"] = median(ownParts);
    state.counters["median_shown_to_exposed_ms"] = median(serverParts);
    state.counters["median_shown_to_mapped_ms"] = median(mapParts);
    state.counters["median_mapped_to_exposed_ms"] = median(exposeParts);
}

// The peer of the stack: 20 plain tool windows of the box's size shown one
// after another up the screen, each as soon as the one before is exposed;
// the median of their show-to-exposed times, the window system's floor
// (/1: translucent, as the box).
void BM_PlainStackOfTwentyShowToExposed(benchmark::State& state) {
    std::vector<double> shows;
    std::vector<double> mapParts;
    double worstMs = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<PlainBox>> windows;
        const size_t before = shows.size();
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            MapClock maps(clock);
            clock.start();
            windows.push_back(std::make_unique<PlainBox>(state.range(0) != 0));
            windows.back()->move(1500, 880 - 40 * i);
            windows.back()->show();
            waitExposed(windows.back().get());
            shows.push_back(double(clock.nsecsElapsed()) / 1e6);
            worstMs = std::max(worstMs, shows.back());
            if (maps.at(windows.back().get()) >= 0) mapParts.push_back(double(maps.at(windows.back().get())) / 1e6);
        }
        state.SetIterationTime(median(std::vector<double>(shows.begin() + long(before), shows.end())) / 1000.0);
        windows.clear();
        QApplication::processEvents();
    }
    state.counters["median_show_to_exposed_ms"] = median(shows);
    state.counters["median_show_to_mapped_ms"] = median(mapParts);
    state.counters["worst_show_to_exposed_ms"] = worstMs;
}

BENCHMARK(BM_NotifyBoxShowToExposed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainToolWindowShowToExposed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The boxes are translucent: the argument pairs them with the translucent peer.
BENCHMARK(BM_NotifyStackOfTwentyTurnToExposed)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PlainStackOfTwentyShowToExposed)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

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
        {{"BM_NotifyBoxShowToExposed", "BM_PlainToolWindowShowToExposed",
          "a plain 376x170 frameless tool window (/1: translucent, as the box)"},
         {"BM_NotifyStackOfTwentyTurnToExposed", "BM_PlainStackOfTwentyShowToExposed",
          "20 plain translucent tool windows shown one after another (median turn)"}});
}
