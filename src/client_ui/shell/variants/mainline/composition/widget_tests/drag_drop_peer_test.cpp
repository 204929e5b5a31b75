// The shell's drag-and-drop holder follows the controller of this machine
// and the boss key: a confirmation box never names a controller that has
// gone, and the manager knows while the client is hidden.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstddef>
#include <new>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"
#include "client_ui/shell/features/drag_drop/drag_drop_manager.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/variants/mainline/composition/drag_drop_feature.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/thread_runtime/signal.h"

namespace client_ui::mainline {
namespace {

using drag_drop::DragDropManager;
using notify_center::NotifyBoxManager;

constexpr unsigned int kLinuxClient = 5;

class DragDropPeerTest : public testing::Test {
protected:
    void SetUp() override {
        DragDropFeature::registerContents(policy_);
        boxes_ = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
        boxes_->setPolicy(&policy_);
        feature_.onControllerClientInfo("9.0.0", kLinuxClient);
    }
    void TearDown() override {
        feature_.attach(0, {}, {}, 0, false);
        boxes_->setPolicy(nullptr);
    }

    // Files dropped on the overlay, as the toolkit delivers them.
    void drop(const QStringList& urls) {
        QWidget* window = feature_.manager()->overlayFrame();
        ASSERT_NE(window, nullptr);
        QMimeData mime;
        QList<QUrl> list;
        for (const QString& url : urls) list.append(QUrl(url));
        mime.setUrls(list);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent dropped(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
    }

    notify_center::MainlineNotifyCenterPolicy policy_{nullptr, nullptr};
    NotifyBoxManager* boxes_ = nullptr;
    QObject application_;
    DragDropFeature feature_{&application_};
};

TEST_F(DragDropPeerTest, AnotherControllerTakingOverWithdrawsTheBoxOfferingFilesToTheFirst) {
    feature_.attach(1, QStringLiteral("d-office"), QStringLiteral("办公室电脑"), 8, false);
    DragDropManager* manager = feature_.manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->isMonitoring());
    drop({QStringLiteral("file:///tmp/report.pdf")});
    ASSERT_TRUE(manager->isConfirmShowing());
    EXPECT_TRUE(manager->confirmDialog()->targetLabel()->text().endsWith(QStringLiteral("办公室电脑")));

    // The same controller's record changing (here its mode) keeps the box.
    feature_.attach(1, QStringLiteral("d-office"), QStringLiteral("办公室电脑"), 8, true);
    EXPECT_TRUE(manager->isConfirmShowing());

    feature_.attach(1, QStringLiteral("d-home"), QStringLiteral("家里电脑"), 8, false);
    EXPECT_FALSE(manager->isConfirmShowing()) << "Send would go to the new controller";
    EXPECT_EQ(manager->confirmFrame(), nullptr);
    EXPECT_TRUE(manager->isMonitoring());
    ASSERT_NE(manager->overlay(), nullptr);
    EXPECT_EQ(manager->overlay()->targetName(), QStringLiteral("家里电脑"));

    drop({QStringLiteral("file:///tmp/photo.png")});
    ASSERT_TRUE(manager->isConfirmShowing());
    EXPECT_TRUE(manager->confirmDialog()->targetLabel()->text().endsWith(QStringLiteral("家里电脑")));
}

TEST_F(DragDropPeerTest, TheManagerKnowsWhileTheBossKeyHidesTheClient) {
    keyboard::GlobalKeyEventHandler handler(nullptr);
    feature_.followBossKey(&handler);
    handler.toggle();
    // A controller connecting while the client is hidden.
    feature_.attach(1, QStringLiteral("d-office"), QStringLiteral("办公室电脑"), 8, false);
    ASSERT_NE(feature_.manager(), nullptr);
    EXPECT_TRUE(feature_.manager()->isClientHidden());
    handler.toggle();
    EXPECT_FALSE(feature_.manager()->isClientHidden());
    handler.toggle();
    EXPECT_TRUE(feature_.manager()->isClientHidden());
    handler.toggle();
}

// The controller's download folder, told before the session or during it,
// is where the files dropped toward it land.
TEST_F(DragDropPeerTest, TheControllersDownloadFolderReachesTheManager) {
    feature_.onRemoteDownloadPath("/home/peer/Early");
    feature_.attach(1, QStringLiteral("d-office"), QStringLiteral("办公室电脑"), 8, false);
    ASSERT_NE(feature_.manager(), nullptr);
    EXPECT_EQ(feature_.manager()->downloadPath(), QStringLiteral("/home/peer/Early"));
    feature_.onRemoteDownloadPath("/home/peer/Downloads");
    EXPECT_EQ(feature_.manager()->downloadPath(), QStringLiteral("/home/peer/Downloads"));
}

// A holder torn down stops hearing this machine's session changes. Another
// holder made in the same place shows it: the holder queues its work on a
// session change, so a connection the first one left behind would have the
// second one monitoring before a task queued by a listener connected after
// the first one went.
TEST(DragDropFeatureSession, AHolderTornDownNoLongerHearsSessionChanges) {
    using Session = client_core::controlled_session::HomeControlledSessionConnectionChangedEvent;
    orvo_test::TempDir dir("orvo-drag-drop-session-");
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    orvo_test::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    core.modelContext()->createModels();
    const auto session = core.modelContext()->homeControlledSessionModel();
    ASSERT_NE(session, nullptr);

    QObject application;
    alignas(DragDropFeature) std::byte place[sizeof(DragDropFeature)];
    (new (place) DragDropFeature(&application))->~DragDropFeature();

    struct Listener {
        QObject* context = nullptr;
        DragDropFeature* holder = nullptr;
        bool queuedTaskRan = false;
        bool holderMonitoredFirst = false;
        void onSession(const Session&) {
            QMetaObject::invokeMethod(
                context,
                [this] {
                    queuedTaskRan = true;
                    holderMonitoredFirst = holder->manager() && holder->manager()->isMonitoring();
                },
                Qt::QueuedConnection);
        }
    } listener;
    listener.context = &application;
    const auto slot = utils::makeSignalSlot<const Session>(&listener, &Listener::onSession);
    session->connectionChanged.connect(slot);
    listener.holder = new (place) DragDropFeature(&application);

    Session connected;
    connected.current = client_core::controlled_session::ControlledSessionInfo{"d-office", "office", 8};
    session->connectionChanged.emit(nullptr, connected);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return listener.queuedTaskRan && listener.holder->manager() && listener.holder->manager()->isMonitoring();
    }));
    EXPECT_FALSE(listener.holderMonitoredFirst) << "the torn-down holder's connection is still there";

    session->connectionChanged.disconnect(slot);
    listener.holder->~DragDropFeature();
    core.stop();
}

// Outside assistance files may always be dropped; in assistance only when
// the user's settings allow it, and never before they can be read.
TEST(MainlineDragDropPolicy, FileDropsInAssistanceNeedTheSetting) {
    drag_drop::MainlineDragDropPolicy policy;
    EXPECT_TRUE(policy.isFileTransferAllowed(false));
    EXPECT_FALSE(policy.isFileTransferAllowed(true));
}

}  // namespace
}  // namespace client_ui::mainline
