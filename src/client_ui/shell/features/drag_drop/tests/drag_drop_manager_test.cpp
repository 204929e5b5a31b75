#include "client_ui/shell/features/drag_drop/drag_drop_manager.h"
#include "client_core/clipboard/model/clipboard.h"
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/drag_drop/drag_drop_policy.h"
#include "client_ui/shell/features/drag_drop/drag_monitor_linux.h"
#include "client_ui/shell/features/drag_drop/tests/xdnd_source.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace client_ui::drag_drop;
using client_ui::notify_center::FileTransferSend;
using client_ui::notify_center::NotifyBoxFrame;
using client_ui::notify_center::NotifyBoxManager;

constexpr int kLinux = 8;
constexpr int kWindows = 1;
const QRect kArea(0, 0, 1200, 900);

// Where the X server has the window's top left corner: where the user sees it.
QPoint placeOnScreen(const QWidget& window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QPoint place(-1, -1);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window.winId(), root, 0, 0), nullptr);
        if (reply != nullptr) place = QPoint(reply->dst_x, reply->dst_y);
        std::free(reply);
    }
    xcb_disconnect(connection);
    return place;
}

class FixedPolicy : public IDragDropPolicy {
public:
    FixedPolicy(bool* allowed, QRect* area) : allowed_(allowed), area_(area) {}
    bool isFileTransferAllowed(bool) override { return *allowed_; }
    QRect availableGeometry(QScreen*) override { return *area_; }
    std::shared_ptr<client_core::clipboard::Clipboard> clipboard() override { return nullptr; }

private:
    bool* allowed_;
    QRect* area_;
};

// The whole-number fields of the reports with that name, in order.
std::vector<std::vector<std::pair<std::string, int64_t>>> reportedNumbers(
    const std::vector<shared::reporting::testing::ReportCall>& calls, const std::string& name) {
    std::vector<std::vector<std::pair<std::string, int64_t>>> out;
    for (const auto& call : calls) {
        if (call.name != name) continue;
        std::vector<std::pair<std::string, int64_t>> fields;
        for (const auto& field : call.fields.entries()) {
            if (const auto* small = std::get_if<int32_t>(&field.value)) fields.emplace_back(field.name, *small);
            if (const auto* large = std::get_if<int64_t>(&field.value)) fields.emplace_back(field.name, *large);
        }
        out.push_back(fields);
    }
    return out;
}

class DragDropManagerTest : public testing::Test {
protected:
    void SetUp() override {
        ++managersInProcess_;
        ASSERT_TRUE(data_.isValid());
        store_ = std::make_unique<client_core::config::ConfigStore>();
        DragDropManager::setConfigStoreForTesting(store_.get());
        policy_.setContentFactory(11, [](const auto& m, QWidget* p) { return new DragDropConfirmDialog(m, p); });
        policy_.setContentFactory(12, [](const auto& m, QWidget* p) { return new DragDropOverlay(m, p); });
        boxes_ = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
        boxes_->setPolicy(&policy_);
        manager_ = std::make_unique<DragDropManager>(std::make_unique<FixedPolicy>(&allowed_, &area_), nullptr);
        manager_->setTargetName(QStringLiteral("办公室电脑"));
        manager_->setPeerInfo(kLinux, QStringLiteral("9.0.0"));
    }
    void TearDown() override {
        manager_.reset();
        boxes_->closeAll();
        kit_test::waitUntil([&] { return !boxes_->isBusyForTesting() && boxes_->boxesForTesting().isEmpty(); });
        boxes_->setPolicy(nullptr);
        DragDropManager::setConfigStoreForTesting(nullptr);
    }

    // Managers this process made so far: once-per-thread warnings are
    // spent after the first.
    static inline int managersInProcess_ = 0;

    // A real file drag on the desktop: the button held, a file source.
    bool dragFiles() {
        XdndSource::pressButton();
        source_.own(true);
        return kit_test::waitUntil([&] {
            source_.serve();
            return manager_->isOverlayShown();
        });
    }
    FileTransferSend* sendCard() {
        for (NotifyBoxFrame* frame : boxes_->boxesForTesting()) {
            if (auto* card = dynamic_cast<FileTransferSend*>(frame != nullptr ? frame->content() : nullptr))
                return card;
        }
        return nullptr;
    }
    void drop(const QStringList& urls) {
        QWidget* window = manager_->overlayFrame();
        QMimeData mime;
        QList<QUrl> list;
        for (const QString& url : urls) list.append(QUrl(url));
        mime.setUrls(list);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent dropped(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
    }

    // The boss key as the shell wires it to the manager.
    void followBossKey(client_ui::keyboard::GlobalKeyEventHandler& handler) {
        QObject::connect(&handler, &client_ui::keyboard::GlobalKeyEventHandler::bossKeyAboutToHide, manager_.get(),
                         [this] { manager_->setClientHidden(true); });
        QObject::connect(&handler, &client_ui::keyboard::GlobalKeyEventHandler::bossKeyShown, manager_.get(),
                         [this] { manager_->setClientHidden(false); });
    }
    static bool anOverlayIsVisible() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<NotifyBoxFrame*>(window);
            if (frame != nullptr && frame->isVisible() && qobject_cast<DragDropOverlay*>(frame->content()) != nullptr)
                return true;
        }
        return false;
    }
    // Holds the button over a file source until the monitor has reported the
    // drag (the manager has answered it by then) and lets go.
    void dragAndRelease() {
        QSignalSpy started(manager_->monitor(), &DragMonitor::dragStarted);
        XdndSource::pressButton();
        source_.own(true);
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return !started.isEmpty();
        }));
        XdndSource::releaseButton();
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return !manager_->monitor()->isActive();
        }));
    }

    // The peer's report of saved files, as the clipboard's thread delivers it.
    static void reportFromPeer(client_core::clipboard::Clipboard& clipboard, uint32_t total, uint32_t success) {
        std::thread([&] {
            client_core::clipboard::Clipboard::DragDropCompleteInfo info{total, success, "季度报告.xlsx"};
            clipboard.dragDropCompleted.emit(&clipboard, info);
        }).join();
    }
    // The send card's rows: the receiving device, then the files.
    QStringList sendCardRows() {
        QStringList rows;
        for (QLabel* label : sendCard()->listContainer()->findChildren<QLabel*>()) rows.append(label->text());
        return rows;
    }

    using XdndSource = drag_test::XdndSource;
    orvo_test::ScopedEnvironment type_{"XDG_SESSION_TYPE", std::string("x11")};
    orvo_test::ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
    QTemporaryDir data_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", data_.path().toStdString()};
    std::unique_ptr<client_core::config::ConfigStore> store_;
    client_ui::notify_center::MainlineNotifyCenterPolicy policy_{nullptr, nullptr};
    NotifyBoxManager* boxes_ = nullptr;
    bool allowed_ = true;
    QRect area_ = kArea;
    std::unique_ptr<DragDropManager> manager_;
    XdndSource source_;
};

TEST_F(DragDropManagerTest, AFileDragShowsTheOverlayAtTheCornerAndTheEndHidesIt) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    ASSERT_NE(manager_->overlay(), nullptr);
    ASSERT_TRUE(dragFiles());
    NotifyBoxFrame* frame = manager_->overlayFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->boxSize(), QSize(260, 55));
    // In the corner on the screen, and where Qt believes it is: the check
    // of whether a drag left the overlay maps the cursor through the
    // window's position. The window manager's answer to the move arrives
    // after the show; on a loaded machine it has been seen to take more
    // than five seconds.
    const QPoint corner(kArea.right() - 63 - 260, kArea.bottom() - 6 - 55);
    EXPECT_TRUE(kit_test::waitUntil([&] { return placeOnScreen(*frame) == corner && frame->pos() == corner; }, 30000))
        << "on the screen " << placeOnScreen(*frame).x() << "," << placeOnScreen(*frame).y() << ", to Qt " << frame->x()
        << "," << frame->y();
    EXPECT_EQ(manager_->overlay()->targetName(), QStringLiteral("办公室电脑"));
    EXPECT_TRUE(manager_->overlay()->peerSupported());
    manager_->setClientHidden(false);  // the client shown again: the overlay stays
    ASSERT_EQ(manager_->overlayFrame(), frame);
    EXPECT_TRUE(frame->isVisible());
    const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        QTest::qWait(200);  // painted before the screen is read
        QProcess::execute(QStringLiteral("import"),
                          {"-window", "root", QString::fromLocal8Bit(shots) + "/drag_overlay_on_desktop.png"});
    }

    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->isOverlayShown() && !frame->isVisible();
    }));
    EXPECT_EQ(manager_->overlayFrame(), frame) << "the frame is reused for the next drag on this screen";
}

// A file drag over the overlay grows its frame to the drop area through a
// morph and a fade, and the drop area ends fully drawn; leaving it shrinks
// the frame back the same way.
TEST_F(DragDropManagerTest, ADragOverTheOverlayGrowsItsFrameToTheDropAreaAndBack) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    NotifyBoxFrame* frame = manager_->overlayFrame();
    DragDropOverlay* overlay = manager_->overlay();
    ASSERT_EQ(frame->boxSize(), QSize(260, 55));
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("file:///tmp/a.txt"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &enter);
    EXPECT_EQ(overlay->mode(), DragDropOverlay::kExpanded);
    bool sizeBetween = false;
    bool opacityBetween = false;
    // The content fades only at the drop area's size: in after growing, out
    // before shrinking.
    bool fadedAtAnotherSize = false;
    const auto fading = [&] {
        const double opacity = overlay->contentOpacity();
        const bool between = opacity > 0.31 && opacity < 0.99;
        fadedAtAnotherSize = fadedAtAnotherSize || (between && frame->boxSize() != QSize(376, 213));
        return between;
    };
    EXPECT_TRUE(kit_test::waitUntil([&] {
        const QSize size = frame->boxSize();
        sizeBetween = sizeBetween || (size.width() > 260 && size.width() < 376);
        opacityBetween = fading() || opacityBetween;
        return size == QSize(376, 213) && overlay->contentOpacity() == 1.0 && !overlay->isTransitionActive();
    })) << frame->boxSize().width() << "x" << frame->boxSize().height() << " at " << overlay->contentOpacity();
    EXPECT_TRUE(sizeBetween) << "the frame morphs";
    EXPECT_TRUE(opacityBetween) << "the drop area fades in";
    EXPECT_FALSE(fadedAtAnotherSize) << "the drop area fades in once the frame has grown";
    // Grown, the drop area sits in the corner of the area.
    const QPoint grown(kArea.right() - 6 - 376, kArea.bottom() - 6 - 213);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame->pos() == grown; })) << frame->x() << "," << frame->y();
    // A start reported again while the overlay is up leaves it as it is.
    Q_EMIT manager_->monitor()->dragStarted();
    EXPECT_EQ(overlay->mode(), DragDropOverlay::kExpanded);
    EXPECT_EQ(frame->boxSize(), QSize(376, 213));

    // The drag left it (as the overlay's leave check decides).
    overlay->collapseToCompact();
    sizeBetween = false;
    opacityBetween = false;
    EXPECT_TRUE(kit_test::waitUntil([&] {
        const QSize size = frame->boxSize();
        sizeBetween = sizeBetween || (size.width() > 260 && size.width() < 376);
        opacityBetween = fading() || opacityBetween;
        return size == QSize(260, 55) && overlay->contentOpacity() == 1.0 && !overlay->isTransitionActive();
    })) << frame->boxSize().width() << "x" << frame->boxSize().height() << " at " << overlay->contentOpacity();
    EXPECT_TRUE(sizeBetween) << "the frame morphs back";
    EXPECT_TRUE(opacityBetween) << "the drop area fades out";
    EXPECT_FALSE(fadedAtAnotherSize) << "the drop area fades out before the frame shrinks";
    // Shrunk towards the middle of the drop area's bottom edge.
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return frame->x() + 260 / 2 == grown.x() + 376 / 2 && frame->y() == kArea.bottom() - 6 - 55;
    })) << frame->x() << "," << frame->y();
    XdndSource::releaseButton();
}

// Each button of the confirmation: Send asks for the transfer (here it
// reports that nothing was sent, no channel being up), Cancel and the close
// button close the box and send nothing.
TEST_F(DragDropManagerTest, TheConfirmationsButtonsSendOrCancel) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    struct Row {
        const char* control;
        ui_kit::ThemedPushButton* (DragDropConfirmDialog::*button)() const;
        bool sends;
    };
    const Row rows[] = {
        {"cancel", &DragDropConfirmDialog::cancelButton, false},
        {"close", &DragDropConfirmDialog::closeButton, false},
        {"send", &DragDropConfirmDialog::sendButton, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_TRUE(dragFiles());
        EXPECT_EQ(manager_->overlayFrame()->boxSize(), QSize(260, 55)) << "the last drop left the overlay compact";
        drop({QStringLiteral("file:///tmp/a.txt")});
        XdndSource::releaseButton();
        ASSERT_TRUE(manager_->isConfirmShowing());
        QPointer<NotifyBoxFrame> confirm = manager_->confirmFrame();
        QTest::mouseClick((manager_->confirmDialog()->*row.button)(), Qt::LeftButton);
        EXPECT_FALSE(manager_->isConfirmShowing());
        EXPECT_TRUE(kit_test::waitUntil([&] { return confirm.isNull() || !confirm->isVisible(); }));
        if (row.sends) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return sendCard() != nullptr; }));
        } else {
            EXPECT_EQ(sendCard(), nullptr);
        }
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return !manager_->monitor()->isActive();
        }));
    }
}

TEST_F(DragDropManagerTest, WhileTheBossKeyHidesTheClientADragShowsNoOverlay) {
    ASSERT_TRUE(source_.ok());
    client_ui::keyboard::GlobalKeyEventHandler handler(nullptr);
    followBossKey(handler);
    manager_->startMonitoring();
    handler.toggle();
    ASSERT_TRUE(handler.bossKeyWindowsHidden());
    dragAndRelease();
    EXPECT_FALSE(anOverlayIsVisible()) << "a drag elsewhere would show that the client runs";

    handler.toggle();
    ASSERT_FALSE(handler.bossKeyWindowsHidden());
    EXPECT_FALSE(anOverlayIsVisible());
    ASSERT_TRUE(dragFiles()) << "back in view, drags show the overlay again";
    EXPECT_TRUE(manager_->overlayFrame()->isVisible());
    XdndSource::releaseButton();
}

TEST_F(DragDropManagerTest, AnOverlayTheBossKeyHidDoesNotComeBackWhenItsDragHasEnded) {
    ASSERT_TRUE(source_.ok());
    client_ui::keyboard::GlobalKeyEventHandler handler(nullptr);
    followBossKey(handler);
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    handler.toggle();
    EXPECT_FALSE(anOverlayIsVisible());
    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->monitor()->isActive();
    }));
    // Past the delayed hide of the ended drag.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager_->isOverlayShown(); }));

    handler.toggle();
    ASSERT_FALSE(handler.bossKeyWindowsHidden());
    EXPECT_FALSE(anOverlayIsVisible()) << "the drag is over: its overlay stays away";
    EXPECT_FALSE(manager_->isOverlayShown());
    ASSERT_TRUE(dragFiles()) << "the next drag shows a new overlay";
    EXPECT_TRUE(manager_->overlayFrame()->isVisible());
    XdndSource::releaseButton();
}

// Files dropped elsewhere and the next ones picked up at once: the delayed
// hide of the first drag must not take the overlay away from the second.
TEST_F(DragDropManagerTest, ADragStartedRightAfterTheLastOneEndedKeepsTheOverlay) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    NotifyBoxFrame* frame = manager_->overlayFrame();
    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->monitor()->isActive();
    }));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    XdndSource::pressButton();
    source_.own(true);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return manager_->monitor()->isActive();
    }));
    const qint64 restartedAfter = sinceEnd.elapsed();
    // Well past the first drag's delayed hide, the overlay is still up.
    kit_test::waitUntil([&] {
        source_.serve();
        return !frame->isVisible() || sinceEnd.elapsed() > 3 * DragDropManager::kDragEndDelayMs;
    });
    EXPECT_TRUE(frame->isVisible()) << "the second drag started " << restartedAfter << " ms after the first ended";
    EXPECT_TRUE(manager_->isOverlayShown());

    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->isOverlayShown() && !frame->isVisible();
    })) << "the second drag's end hides it";
}

TEST_F(DragDropManagerTest, TheOverlayIsSkippedWhenSettingsOrThePeerSaySo) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    const struct {
        const char* name;
        bool allowed;
        bool preference;
        int platform;
    } cases[] = {
        {"assist mode without the assist clipboard", false, true, kLinux},
        {"preference off", true, false, kLinux},
        {"unknown platform", true, true, 0},
    };
    for (const auto& c : cases) {
        allowed_ = c.allowed;
        store_->userPreferences().setDragDropOverlay(c.preference);
        manager_->setPeerInfo(c.platform, QStringLiteral("9.0.0"));
        XdndSource::pressButton();
        source_.own(true);
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return manager_->monitor()->isActive();
        })) << c.name;
        QTest::qWait(50);
        EXPECT_FALSE(manager_->isOverlayShown()) << c.name;
        XdndSource::releaseButton();
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return !manager_->monitor()->isActive();
        })) << c.name;
    }
}

TEST_F(DragDropManagerTest, ADropBecomesTheConfirmationAndSendingWithoutAChannelSaysNothingWasSent) {
    ASSERT_TRUE(source_.ok());
    manager_->setDownloadPath(QStringLiteral("/home/peer/下载"));
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    std::vector<shared::reporting::testing::ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { calls.push_back(std::move(call)); }));
    drop({QStringLiteral("file:///tmp/a.txt"), QStringLiteral("file:///tmp/two%0Alines.txt")});
    shared::reporting::testing::clearReportCallHook();
    using Numbers = std::vector<std::vector<std::pair<std::string, int64_t>>>;
    EXPECT_EQ(reportedNumbers(calls, "event_drag_file_floating"), (Numbers{{{"num_files", 2}}}));
    ASSERT_TRUE(manager_->isConfirmShowing());
    EXPECT_FALSE(manager_->isOverlayShown());
    EXPECT_FALSE(manager_->overlayFrame()->isVisible());
    DragDropConfirmDialog* dialog = manager_->confirmDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->filePaths(), QStringList({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/two\nlines.txt")}));
    EXPECT_EQ(dialog->folderLabel()->text(), ui_text::kSaveLocation + QStringLiteral("/home/peer/下载"));
    NotifyBoxFrame* confirm = manager_->confirmFrame();
    EXPECT_EQ(confirm->pos(),
              QPoint(kArea.right() - confirm->boxSize().width() - 6, kArea.bottom() - confirm->boxSize().height() - 6));
    // Drags are ignored while the box is up.
    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->monitor()->isActive();
    }));
    dragAndRelease();
    EXPECT_FALSE(manager_->isOverlayShown());
    EXPECT_FALSE(manager_->overlayFrame()->isVisible());
    EXPECT_TRUE(manager_->isConfirmShowing());
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    EXPECT_FALSE(manager_->isConfirmShowing());
    ASSERT_TRUE(kit_test::waitUntil([&] { return sendCard() != nullptr; }));
    EXPECT_EQ(sendCard()->captionLabel()->text(), ui_text::kSent1FileSFailed2.arg(0).arg(2));
}

// The confirmation box closed from the desktop (Alt+F4 on it) counts as a
// cancel: later drags show the overlay again.
TEST_F(DragDropManagerTest, AConfirmationClosedFromTheDesktopLetsTheNextDragShowTheOverlay) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    drop({QStringLiteral("file:///tmp/a.txt")});
    QPointer<NotifyBoxFrame> confirm = manager_->confirmFrame();
    ASSERT_TRUE(confirm);
    XdndSource::releaseButton();
    confirm->close();  // as a window manager's close does
    ASSERT_TRUE(kit_test::waitUntil([&] { return confirm.isNull(); }));
    EXPECT_FALSE(manager_->isConfirmShowing());
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->monitor()->isActive();
    }));
    ASSERT_TRUE(dragFiles()) << "the next drag shows the overlay";
    XdndSource::releaseButton();
}

// A drop that replaces the box before the old one has been deleted: the old
// box going later does not take the new one's place as the box showing.
TEST_F(DragDropManagerTest, AReplacedConfirmationGoingLaterLeavesTheNewOneShowing) {
    QMetaObject::invokeMethod(manager_.get(), "onFilesDropped", Q_ARG(QStringList, {QStringLiteral("/tmp/a.txt")}));
    QPointer<NotifyBoxFrame> first = manager_->confirmFrame();
    ASSERT_TRUE(first);
    QMetaObject::invokeMethod(manager_.get(), "onFilesDropped", Q_ARG(QStringList, {QStringLiteral("/tmp/b.txt")}));
    NotifyBoxFrame* second = manager_->confirmFrame();
    ASSERT_NE(second, first.data());
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(manager_->isConfirmShowing());
    EXPECT_EQ(manager_->confirmFrame(), second);
}

// The connection has no clipboard yet, or its clipboard has not been
// started, or the client core is not running.
TEST_F(DragDropManagerTest, SendingThroughAFileChannelThatIsNotRunningSaysNothingWasSent) {
    ASSERT_TRUE(source_.ok());
    orvo_test::QtUiDelegate delegate;
    std::optional<client_core::ClientCore> core;
    manager_->startMonitoring();
    const struct {
        const char* name;
        std::shared_ptr<client_core::clipboard::Clipboard> clipboard;
        bool clientRunning;
    } rows[] = {
        {"no clipboard", nullptr, true},
        {"clipboard not started", std::make_shared<client_core::clipboard::Clipboard>(), true},
        {"no client core", std::make_shared<client_core::clipboard::Clipboard>(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.clientRunning && !core) core.emplace(&delegate);
        if (!row.clientRunning) core.reset();
        manager_->setClipboard(row.clipboard);
        ASSERT_TRUE(dragFiles());
        drop({QStringLiteral("file:///tmp/a.txt"), QStringLiteral("file:///tmp/b.txt")});
        DragDropConfirmDialog* dialog = manager_->confirmDialog();
        ASSERT_NE(dialog, nullptr);
        XdndSource::releaseButton();
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return sendCard() != nullptr; }));
        EXPECT_EQ(sendCard()->captionLabel()->text(), ui_text::kSent1FileSFailed2.arg(0).arg(2));
        boxes_->closeAll();
        ASSERT_TRUE(kit_test::waitUntil([&] {
            source_.serve();
            return !boxes_->isBusyForTesting() && boxes_->boxesForTesting().isEmpty() &&
                   !manager_->monitor()->isActive();
        }));
    }
    manager_.reset();
}

TEST_F(DragDropManagerTest, AFolderGivenWithATrailingSlashIsNamedByTheFolder) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    drop({QStringLiteral("file:///tmp/photos/")});
    DragDropConfirmDialog* dialog = manager_->confirmDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("photos"));
    XdndSource::releaseButton();
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sendCard() != nullptr; }));
    QStringList rows;
    for (QLabel* label : sendCard()->listContainer()->findChildren<QLabel*>()) rows.append(label->text());
    EXPECT_TRUE(rows.contains(ui_text::kFilesToSend + QStringLiteral("photos")))
        << rows.join(QLatin1Char('|')).toStdString();
}

TEST_F(DragDropManagerTest, ThePeersReportBecomesTheSendCardWithinBounds) {
    auto clipboard = std::make_shared<client_core::clipboard::Clipboard>();
    manager_->setClipboard(clipboard);
    manager_->startMonitoring();
    const auto report = [&](uint32_t total, uint32_t success) { reportFromPeer(*clipboard, total, success); };
    std::mutex callsMutex;
    std::vector<shared::reporting::testing::ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        const std::lock_guard<std::mutex> lock(callsMutex);
        calls.push_back(std::move(call));
    }));
    report(3, 1);
    const QString oneOfThree = ui_text::kSent1FileSFailed2.arg(1).arg(2);
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return sendCard() != nullptr && sendCard()->captionLabel()->text() == oneOfThree; }));
    shared::reporting::testing::clearReportCallHook();
    using Numbers = std::vector<std::vector<std::pair<std::string, int64_t>>>;
    EXPECT_EQ(reportedNumbers(calls, "event_drag_file_floating_result"),
              (Numbers{{{"num_files_success", 1}, {"num_files_failure", 2}}}));
    const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
    if (!shots.isEmpty()) sendCard()->grab().save(QString::fromLocal8Bit(shots) + "/drag_send_card.png");

    // More than a few files: one summary, not one box row per file.
    const int rowsBefore = sendCard()->listContainer()->children().size();
    report(100000, 99999);
    const QString summary = ui_text::kSent1FileSFailed2.arg(100000).arg(3);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sendCard()->captionLabel()->text() == summary; }));
    EXPECT_LE(sendCard()->listContainer()->children().size(), rowsBefore + 1);

    // More successes than files cannot be: refused.
    report(2, 5);
    QTest::qWait(200);
    EXPECT_EQ(sendCard()->captionLabel()->text(), summary);
    manager_->stopMonitoring();
}

// Up to kMaxResultsPerFile files the card lists one row per file, the first
// named; one more and the report is one summary row. A report of every file
// saved counts; an empty report shows nothing.
TEST_F(DragDropManagerTest, ThePeersReportListsEachFileUpToTheLimitAndSummarisesPastIt) {
    auto clipboard = std::make_shared<client_core::clipboard::Clipboard>();
    manager_->setClipboard(clipboard);
    manager_->startMonitoring();
    const auto captionIs = [&](const QString& caption) {
        return kit_test::waitUntil([&] { return sendCard() != nullptr && sendCard()->captionLabel()->text() == caption; });
    };
    const QString first = ui_text::kFilesToSend + QStringLiteral("季度报告.xlsx");

    reportFromPeer(*clipboard, DragDropManager::kMaxResultsPerFile, 9);
    ASSERT_TRUE(captionIs(ui_text::kSent1FileSFailed2.arg(9).arg(1)));
    QStringList rows = sendCardRows();
    ASSERT_EQ(rows.size(), 11) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows[1], first);
    for (int i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i], QString()) << "only the first file is named: " << i;

    reportFromPeer(*clipboard, DragDropManager::kMaxResultsPerFile + 1, 11);
    ASSERT_TRUE(captionIs(ui_text::kSent1FileSFailed2.arg(20).arg(1)));
    rows = sendCardRows();
    EXPECT_EQ(rows.size(), 12);
    EXPECT_EQ(rows.last(), QStringLiteral("季度报告.xlsx"));

    reportFromPeer(*clipboard, 0, 0);
    reportFromPeer(*clipboard, 2, 2);
    ASSERT_TRUE(captionIs(ui_text::kSent1FileSFailed2.arg(22).arg(1)));
    EXPECT_EQ(sendCardRows().size(), 14) << "the empty report added no row";
    manager_->stopMonitoring();
}

// Counts from the peer past what an int holds stop at its largest value:
// neither turns negative on the card.
TEST_F(DragDropManagerTest, APeersCountsPastTheIntRangeStopAtItsLargestValue) {
    auto clipboard = std::make_shared<client_core::clipboard::Clipboard>();
    manager_->setClipboard(clipboard);
    manager_->startMonitoring();
    reportFromPeer(*clipboard, UINT32_MAX, UINT32_MAX - 1);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return sendCard() != nullptr && sendCard()->captionLabel()->text() == ui_text::kSent1FileS.arg(INT_MAX);
    })) << (sendCard() ? sendCard()->captionLabel()->text().toStdString() : "no card");
    manager_->stopMonitoring();
}

TEST_F(DragDropManagerTest, TheOverlayTellsWhetherThePeerCanTakeTheFiles) {
    manager_->startMonitoring();
    ASSERT_NE(manager_->overlay(), nullptr);
    const struct {
        int platform;
        const char* version;
        bool supported;
    } cases[] = {{kLinux, "9.0.0", true}, {kLinux, "", false}, {0, "9.0.0", false}};
    for (const auto& c : cases) {
        manager_->setPeerInfo(c.platform, QString::fromLatin1(c.version));
        EXPECT_EQ(manager_->overlay()->peerSupported(), c.supported) << c.platform << " '" << c.version << "'";
    }
    // A peer renamed while the overlay stands is named by its new name.
    manager_->setTargetName(QStringLiteral("会议室电脑"));
    EXPECT_EQ(manager_->overlay()->targetName(), QStringLiteral("会议室电脑"));
}

// The abilities fetched online after the peer was named decide the next
// drag: a peer they leave behind gets the refusing overlay.
TEST_F(DragDropManagerTest, EachDragAsksTheAbilitiesAsTheyStandThen) {
    ASSERT_TRUE(source_.ok());
    manager_->startMonitoring();
    // A first drag places the overlay on this screen; the next one reuses it.
    ASSERT_TRUE(dragFiles());
    ASSERT_TRUE(manager_->overlay()->peerSupported());
    XdndSource::releaseButton();
    ASSERT_TRUE(kit_test::waitUntil([&] {
        source_.serve();
        return !manager_->isOverlayShown();
    }));
    const NotifyBoxFrame* frame = manager_->overlayFrame();
    auto& abilities = shared::feature_ability::FeatureAbilityConfig::instance(1);
    ASSERT_TRUE(abilities.update(R"([{"platform":8,"abilitys":[{"feature":"remote_clipboard_v5",)"
                                 R"("original_version":"10.0.0","final_version":""}]}])"));
    const bool shown = dragFiles();
    const bool supported = manager_->overlay() != nullptr && manager_->overlay()->peerSupported();
    const bool reused = manager_->overlayFrame() == frame;
    XdndSource::releaseButton();
    abilities.loadDefault();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(reused);
    EXPECT_FALSE(supported) << "the drag showed the abilities the peer was named with";
}

// A peer whose version cannot take dropped files still gets the overlay,
// which tells so and refuses the files: no confirmation opens.
TEST_F(DragDropManagerTest, APeerTooOldForDroppedFilesRefusesThem) {
    ASSERT_TRUE(source_.ok());
    manager_->setPeerInfo(kWindows, QStringLiteral("4.19.0"));
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    EXPECT_FALSE(manager_->overlay()->peerSupported());
    // The refused entry is where a drag source learns it may not drop.
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("file:///tmp/a.txt"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(manager_->overlayFrame(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(manager_->overlay()->mode(), DragDropOverlay::kExpanded) << "the drop area shows the refusal";
    EXPECT_FALSE(manager_->isConfirmShowing());
    EXPECT_EQ(manager_->confirmFrame(), nullptr);
    XdndSource::releaseButton();
}

// A new connection's clipboard set while monitoring: its reports become the
// card, the old one's no longer do.
TEST_F(DragDropManagerTest, AClipboardSetWhileMonitoringTakesOverThePeersReports) {
    auto before = std::make_shared<client_core::clipboard::Clipboard>();
    auto after = std::make_shared<client_core::clipboard::Clipboard>();
    manager_->setClipboard(before);
    manager_->startMonitoring();
    manager_->setClipboard(after);
    reportFromPeer(*before, 1, 0);
    reportFromPeer(*after, 2, 2);
    // Queued in order: the old clipboard's failure would come first.
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return sendCard() != nullptr && sendCard()->captionLabel()->text() == ui_text::kSent1FileS.arg(2); }))
        << (sendCard() != nullptr ? sendCard()->captionLabel()->text().toStdString() : "no card");
    EXPECT_EQ(sendCardRows().size(), 3);
    manager_->stopMonitoring();
}

// Without a clipboard the subscription waits; each start says so, but a
// thread writes the warning once, with the logging layer's own note that
// later ones are left out.
TEST_F(DragDropManagerTest, AMissingClipboardIsWarnedOfOncePerThreadWithTheLimitNote) {
    if (managersInProcess_ > 1) GTEST_SKIP() << "an earlier manager of this thread may have spent the warning";
    orvo_test::StderrCapture capture;
    for (int start = 0; start < 3; ++start) {
        manager_->startMonitoring();
        manager_->stopMonitoring();
    }
    std::vector<std::string> deferred;
    for (const std::string& line : capture.lines()) {
        if (line.find("drag_drop_clipboard_subscription result=deferred") != std::string::npos)
            deferred.push_back(line);
    }
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_NE(deferred[0].find("result=deferred reason=clipboard_unavailable "
                               "[thread log limit reached; suppressed in current thread] (@ "),
              std::string::npos)
        << deferred[0];
}

// Without a store of its own the manager reads the client's preference.
TEST_F(DragDropManagerTest, TheClientsPreferenceTurnsTheOverlayOff) {
    ASSERT_TRUE(source_.ok());
    orvo_test::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    DragDropManager::setConfigStoreForTesting(nullptr);
    core.configStore()->userPreferences().setDragDropOverlay(false);
    manager_->startMonitoring();
    dragAndRelease();
    EXPECT_FALSE(manager_->isOverlayShown());
    EXPECT_FALSE(anOverlayIsVisible());
    manager_.reset();
}

// A start the monitor reports once the button is up again (it came late)
// shows no overlay: nothing would end it.
TEST_F(DragDropManagerTest, ADragStartReportedAfterTheButtonWasLetGoShowsNoOverlay) {
    manager_->startMonitoring();
    ASSERT_NE(manager_->monitor(), nullptr);
    ASSERT_FALSE(manager_->monitor()->isActive());
    Q_EMIT manager_->monitor()->dragStarted();
    EXPECT_FALSE(manager_->isOverlayShown());
    EXPECT_FALSE(anOverlayIsVisible());
    manager_->stopMonitoring();
}

TEST_F(DragDropManagerTest, StartingAgainWhileMonitoringKeepsTheMonitorAndItsOverlay) {
    manager_->startMonitoring();
    const DragMonitor* monitor = manager_->monitor();
    const NotifyBoxFrame* frame = manager_->overlayFrame();
    ASSERT_NE(frame, nullptr);
    manager_->startMonitoring();
    EXPECT_EQ(manager_->monitor(), monitor);
    EXPECT_EQ(manager_->overlayFrame(), frame);
    manager_->stopMonitoring();
    EXPECT_EQ(manager_->monitor(), nullptr);
    EXPECT_EQ(manager_->overlayFrame(), nullptr);
}

// No area to place the boxes in: they open at the origin rather than off
// the screen.
TEST_F(DragDropManagerTest, WithoutAnAreaTheBoxesOpenAtTheOrigin) {
    ASSERT_TRUE(source_.ok());
    area_ = QRect();
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    NotifyBoxFrame* frame = manager_->overlayFrame();
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame->pos() == QPoint(0, 0); })) << frame->x() << "," << frame->y();
    // Grown to the drop area, it stays there.
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("file:///tmp/a.txt"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &enter);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return frame->boxSize() == QSize(376, 213) && !manager_->overlay()->isTransitionActive() &&
               frame->pos() == QPoint(0, 0);
    })) << frame->x() << "," << frame->y();
    drop({QStringLiteral("file:///tmp/a.txt")});
    XdndSource::releaseButton();
    ASSERT_NE(manager_->confirmFrame(), nullptr);
    EXPECT_EQ(manager_->confirmFrame()->pos(), QPoint(0, 0));
}

// Without a policy the manager places the overlay on the screen under the
// pointer and lets every mode send.
TEST_F(DragDropManagerTest, WithoutAPolicyTheOverlaySitsAtTheCornerOfTheScreen) {
    ASSERT_TRUE(source_.ok());
    manager_ = std::make_unique<DragDropManager>(nullptr, nullptr);
    manager_->setPeerInfo(kLinux, QStringLiteral("9.0.0"));
    manager_->startMonitoring();
    ASSERT_TRUE(dragFiles());
    NotifyBoxFrame* frame = manager_->overlayFrame();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner(screen.right() - 63 - 260, screen.bottom() - 6 - 55);
    EXPECT_TRUE(kit_test::waitUntil([&] { return frame->pos() == corner; }, 30000)) << frame->x() << "," << frame->y();
    XdndSource::releaseButton();
}

}  // namespace
