#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using namespace client_ui::notify_center;

NotifyMessage controlled(int subtype) {
    NotifyMessage message;
    message.type = 3;
    message.subtype = subtype;
    message.id = QStringLiteral("办公室电脑");
    message.text = QStringLiteral("123456789");
    return message;
}

TEST(ControlledMessageBox, EndedNoticeHasNoButtons) {
    ControlledMessageBox box(controlled(3), nullptr);
    EXPECT_EQ(box.middleWidget()->titleLabel()->text(), ui_text::kTheRemoteConnectionWithTheUser1.arg("办公室电脑"));
    EXPECT_EQ(box.bottomWidget()->firstButton(), nullptr);
    EXPECT_EQ(box.bottomWidget()->height(), 20);
    EXPECT_EQ(box.width(), 364);
    EXPECT_TRUE(box.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("remote_assist_disconnect")));
}

// Only the connected notice offers to disconnect: a notice of another kind
// neither says the device is controlled or was released nor offers the button.
TEST(ControlledMessageBox, OnlyTheConnectedNoticeOffersToDisconnect) {
    for (const int subtype : {0, 1, 4}) {
        ControlledMessageBox box(controlled(subtype), nullptr);
        EXPECT_EQ(box.bottomWidget()->firstButton(), nullptr) << subtype;
        const auto* title = box.middleWidget()->titleLabel();
        for (const QString& notice : {ui_text::kItIsBeingRemotelyControlledByThe.arg("办公室电脑"),
                                      ui_text::kTheRemoteConnectionWithTheUser1.arg("办公室电脑")}) {
            EXPECT_TRUE(title == nullptr || title->text() != notice) << subtype;
        }
    }
}

TEST(ControlledMessageBox, DisconnectSendsTheDeviceIdAndCloses) {
    ControlledMessageBox box(controlled(2), nullptr);
    ASSERT_NE(box.bottomWidget()->firstButton(), nullptr);
    EXPECT_EQ(box.bottomWidget()->firstButton()->text(), ui_text::kDisconnect);
    EXPECT_EQ(box.middleWidget()->titleLabel()->text(), ui_text::kItIsBeingRemotelyControlledByThe.arg("办公室电脑"));
    EXPECT_TRUE(box.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("remote_assist_connect")));
    EXPECT_EQ(box.bottomWidget()->firstButton()->width(), 330);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) box.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/controlled_message_box.png"));

    QSignalSpy disconnect(&box, &ControlledMessageBox::sigDisconnectRequested);
    QSignalSpy closed(&box, &NotifyContentBase::sigCloseWindow);
    QTest::mouseClick(box.bottomWidget()->firstButton(), Qt::LeftButton);
    ASSERT_EQ(disconnect.count(), 1);
    EXPECT_EQ(disconnect.at(0).at(0).toString(), QStringLiteral("123456789"));
    EXPECT_EQ(closed.count(), 1);
    // The title's close button only closes.
    auto* title = box.findChild<NotifyTitleWidget*>();
    ASSERT_NE(title, nullptr);
    Q_EMIT title->sigCloseWindow();
    EXPECT_EQ(closed.count(), 2);
    EXPECT_EQ(disconnect.count(), 1);
}

TEST(ControlledMessageBox, MatchesSameSubtypeAndId) {
    ControlledMessageBox box(controlled(2), nullptr);
    const struct {
        int subtype;
        QString id;
        bool matches;
    } cases[] = {
        {2, QStringLiteral("办公室电脑"), true},
        {3, QStringLiteral("办公室电脑"), false},
        {2, QStringLiteral("other"), false},
    };
    for (const auto& c : cases) {
        NotifyMessage message = controlled(c.subtype);
        message.id = c.id;
        message.text = QStringLiteral("ignored");
        EXPECT_EQ(box.matches(message), c.matches) << c.subtype << " " << c.id.toStdString();
    }
}

}  // namespace
