#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/file_transfer_receive.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

using namespace client_ui::notify_center;

NotifyMessage request(int type, int subtype) {
    NotifyMessage message;
    message.type = type;
    message.subtype = subtype;
    message.id = QStringLiteral("office");
    message.text = QStringLiteral("dev-42");
    return message;
}

TEST(MainlineNotifyCenterPolicy, MakesTheContentOfEachType) {
    MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    QWidget parent;
    EXPECT_NE(dynamic_cast<RemoteAssistRequestBox*>(policy.createContent(request(1, 4), &parent)), nullptr);
    EXPECT_NE(dynamic_cast<UpgradeMessageBox*>(policy.createContent(request(2, 6), &parent)), nullptr);
    EXPECT_NE(dynamic_cast<ControlledMessageBox*>(policy.createContent(request(3, 2), &parent)), nullptr);
    EXPECT_NE(dynamic_cast<FileTransferReceive*>(policy.createContent(request(13, 8), &parent)), nullptr);
    EXPECT_NE(dynamic_cast<FileTransferSend*>(policy.createContent(request(13, 7), &parent)), nullptr);
    EXPECT_EQ(policy.createContent(request(13, 5), &parent), nullptr);
    EXPECT_EQ(policy.createContent(request(42, 0), &parent), nullptr);
    EXPECT_EQ(policy.createContent(request(12, 0), &parent), nullptr);  // no factory registered
    EXPECT_EQ(policy.appTitle(), ui_text::kKerrowin);
    EXPECT_FALSE(policy.preferredArea().isValid());
    policy.requestDisconnect(QStringLiteral("ignored"));  // no handler: nothing happens
}

TEST(MainlineNotifyCenterPolicy, DisconnectButtonReachesTheHandlerWithTheDeviceId) {
    QStringList asked;
    MainlineNotifyCenterPolicy policy([&](const QString& id) { asked.append(id); }, nullptr);
    std::unique_ptr<NotifyContentBase> box(policy.createContent(request(3, 2), nullptr));
    auto* controlled = dynamic_cast<ControlledMessageBox*>(box.get());
    ASSERT_NE(controlled, nullptr);
    QTest::mouseClick(controlled->bottomWidget()->firstButton(), Qt::LeftButton);
    EXPECT_EQ(asked, QStringList({QStringLiteral("dev-42")}));
}

TEST(MainlineNotifyCenterPolicy, RegisteredFactoriesMakeTheirTypesAndUpgradeClicksReachTheHandler) {
    QStringList versions;
    MainlineNotifyCenterPolicy policy(nullptr, [&](const QString& version) { versions.append(version); });
    QWidget parent;
    NotifyContentBase* made = nullptr;
    policy.setContentFactory(12, [&](const NotifyMessage& message, QWidget* p) {
        EXPECT_EQ(message.type, 12);
        made = new NotifyContentBase(p);
        return made;
    });
    EXPECT_EQ(policy.createContent(request(12, 0), &parent), made);
    EXPECT_EQ(made->parentWidget(), &parent);

    NotifyMessage offer = request(2, 5);
    offer.id = QStringLiteral("3.2.1.9");
    std::unique_ptr<NotifyContentBase> box(policy.createContent(offer, nullptr));
    auto* upgrade = dynamic_cast<UpgradeMessageBox*>(box.get());
    ASSERT_NE(upgrade, nullptr);
    upgrade->onOkBtnClicked();
    EXPECT_EQ(versions, QStringList({QStringLiteral("3.2.1.9")}));
}

TEST(MainlineNotifyCenterPolicy, QueuedNoticesAndCardsAreMadeAheadAsThemselves) {
    MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    // Made ahead only where nothing starts early: no count-down (request),
    // no preference read (upgrade), no other feature's widgets.
    for (const auto& [type, subtype, ahead] : {std::tuple{1, 4, false},
                                               {2, 5, false},
                                               {2, 6, false},
                                               {3, 2, true},
                                               {3, 3, true},
                                               {11, 0, false},
                                               {12, 0, false},
                                               {13, 7, true},
                                               {13, 8, true}})
        EXPECT_EQ(policy.makesContentAhead(request(type, subtype)), ahead) << type << "/" << subtype;

    auto* manager = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
    manager->setPolicy(&policy);
    NotifyMessage first = request(3, 2);
    first.id = QStringLiteral("办公室电脑 1");
    NotifyMessage second = request(3, 2);
    second.id = QStringLiteral("办公室电脑 2");
    manager->showNotification(first);
    manager->showNotification(second);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return manager->spareForTesting() != nullptr && manager->spareForTesting()->content() != nullptr; },
        5000));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager->isBusyForTesting(); }, 10000));
    ASSERT_EQ(manager->boxesForTesting().size(), 1);
    NotifyBoxFrame* box = manager->boxesForTesting().at(0);
    auto* shown = dynamic_cast<ControlledMessageBox*>(box->content());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->matches(second));
    EXPECT_FALSE(shown->matches(first));
    if (const QByteArray folder = qgetenv("ORVO_SHOT_DIR"); !folder.isEmpty())
        box->screen()->grabWindow(0).save(QString::fromLocal8Bit(folder) + QStringLiteral("/notify_made_ahead.png"));
    manager->closeAll();
    manager->setPolicy(nullptr);
}

}  // namespace
