#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <functional>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <private/qguiapplication_p.h>

namespace {

using namespace client_ui::notify_center;

// A content whose height tells its type apart, standing for requests with
// the same id; a command records itself.
class TypedContent : public NotifyContentBase {
public:
    TypedContent(const NotifyMessage& request, QWidget* parent, QStringList* replaced)
        : NotifyContentBase(parent), id_(request.id), replaced_(replaced) {
        setFixedSize(364, 60 + request.type);
    }
    bool matches(const NotifyMessage& request) override { return request.id == id_; }
    void updateContent(const NotifyMessage& request) override { text = request.text; }
    void handleCommand(const NotifyMessage& request) override { command = request.text; }
    void handleReplaced() override { replaced_->append(id_); }

    QString text;
    QString command;

private:
    QString id_;
    QStringList* replaced_;
};

class TypedPolicy : public INotifyCenterPolicy {
public:
    NotifyContentBase* createContent(const NotifyMessage& request, QWidget* parent) override {
        made.append(request.id);
        if (emptyTypes.contains(request.type)) return nullptr;
        if (sendCards && request.type == 13) return new FileTransferSend(request, parent);
        return new TypedContent(request, parent, &replaced);
    }
    QString appTitle() const override { return QStringLiteral("Title"); }
    bool makesContentAhead(const NotifyMessage&) const override { return ahead; }
    QRect preferredArea() const override { return area; }
    void requestDisconnect(const QString&) override {}

    QRect area;
    bool ahead = false;
    // Type 13 gets the real card of sent files.
    bool sendCards = false;
    // Types the policy shows nothing for.
    QList<int> emptyTypes;
    // The ids of the contents made, in order, and of those told they were
    // replaced.
    QStringList made;
    QStringList replaced;
};

NotifyMessage show(int type, const QString& id = QString(), const QString& text = QString()) {
    NotifyMessage request;
    request.type = type;
    request.id = id;
    request.text = text;
    return request;
}

class NotifyBoxManagerTest : public testing::Test {
protected:
    void SetUp() override {
        manager_ = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
        policy_.area = QRect(0, 0, 1000, 800);
        manager_->setPolicy(&policy_);
    }
    void TearDown() override {
        manager_->closeAll();
        EXPECT_TRUE(settled());
        manager_->setPolicy(nullptr);
    }

    bool settled() {
        return kit_test::waitUntil([&] { return !manager_->isBusyForTesting(); }, 10000);
    }

    // Two boxes shown and settled, guarded: a test can see them go.
    QList<QPointer<NotifyBoxFrame>> showTwoBoxes() {
        manager_->showNotification(show(1));
        manager_->showNotification(show(2));
        EXPECT_TRUE(settled());
        QList<QPointer<NotifyBoxFrame>> boxes;
        for (NotifyBoxFrame* box : manager_->boxesForTesting()) boxes.append(box);
        return boxes;
    }

    // The types of the boxes from the bottom.
    QList<int> types() const {
        QList<int> result;
        for (NotifyBoxFrame* box : manager_->boxesForTesting()) result.append(box != nullptr ? box->notifyType() : -1);
        return result;
    }

    NotifyBoxManager* manager_ = nullptr;
    TypedPolicy policy_;
};

TEST_F(NotifyBoxManagerTest, StacksByTypeFromTheBottomRightCorner) {
    manager_->showNotification(show(3));
    manager_->showNotification(show(1));  // waits until the first box has grown
    EXPECT_TRUE(manager_->isBusyForTesting());
    EXPECT_EQ(types(), QList<int>({3}));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({1, 3}));

    const auto boxes = manager_->boxesForTesting();
    // Content 364 x 61 gives a 376 x 73 box at the inclusive corner (999, 799);
    // the one above it sits on top of it. (The window manager confirms the
    // places asynchronously.)
    const QPoint lowest(999 - 376 - 6, 799 - 73 - 6);
    const QPoint upper(999 - 376 - 6, 799 - 75 - 6 - 73);
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxes[0]->pos() == lowest && boxes[1]->pos() == upper; }))
        << boxes[0]->x() << "," << boxes[0]->y() << " " << boxes[1]->x() << "," << boxes[1]->y();

    // With ORVO_SHOT_DIR set, the screen is saved for a reviewer to look at.
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(folder) +
                                                             QStringLiteral("/notify_box_stack.png"));
}

TEST_F(NotifyBoxManagerTest, FullStackReplacesDropsAndInsertsByType) {
    for (int type : {1, 2, 3}) manager_->showNotification(show(type));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({1, 2, 3}));

    manager_->showNotification(show(13));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1, 2, 3}));  // no position left

    NotifyBoxFrame* oldFirst = manager_->boxesForTesting()[0];
    manager_->showNotification(show(1, QStringLiteral("other")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1, 2, 3}));
    EXPECT_NE(manager_->boxesForTesting()[0], oldFirst);
    EXPECT_EQ(policy_.replaced, QStringList({QString()})) << "the replaced box hears it goes unanswered";
    // A box standing for the very request gives way silently.
    manager_->showNotification(show(1, QStringLiteral("other")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1, 2, 3}));
    EXPECT_EQ(policy_.replaced, QStringList({QString()}));

    manager_->closeAll();
    for (int type : {1, 3, 13}) manager_->showNotification(show(type));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({1, 3, 13}));
    manager_->showNotification(show(2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1, 2, 3}));
}

// A peer's uploads end far faster than boxes animate: of the file-transfer
// cards that come during one step only the newest three wait, so the stack
// settles in a few steps (not one step per card) and ends on the newest
// card; a box of another type among them still shows.
TEST_F(NotifyBoxManagerTest, AFloodOfFileTransferCardsWaitsAsTheNewestThree) {
    manager_->showNotification(show(3));
    ASSERT_TRUE(manager_->isBusyForTesting());
    for (int card = 0; card < 500; ++card) {
        manager_->showNotification(show(13, QString::number(card)));
        if (card == 250) manager_->showNotification(show(1, QStringLiteral("assist")));
    }
    ASSERT_TRUE(settled()) << "500 steps would take minutes";
    ASSERT_EQ(types(), QList<int>({1, 3, 13}));
    auto* card = static_cast<TypedContent*>(manager_->boxesForTesting()[2]->content());
    EXPECT_TRUE(card->matches(show(13, QStringLiteral("499"))));
}

// Exactly the newest three cards wait: of five queued behind a running step
// the first two are never built.
TEST_F(NotifyBoxManagerTest, OfFiveQueuedFileTransferCardsTheNewestThreeShow) {
    manager_->showNotification(show(3, QStringLiteral("running")));
    ASSERT_TRUE(manager_->isBusyForTesting());
    for (int card = 0; card < 5; ++card) manager_->showNotification(show(13, QString::number(card)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(policy_.made, QStringList({QStringLiteral("running"), QStringLiteral("2"), QStringLiteral("3"),
                                         QStringLiteral("4")}));
}

// Requests of one card count once among the waiting cards: a card asked
// twice and two more still all show.
TEST_F(NotifyBoxManagerTest, ACardAskedTwiceWaitsAsOneCard) {
    manager_->showNotification(show(3, QStringLiteral("running")));
    ASSERT_TRUE(manager_->isBusyForTesting());
    for (const char* card : {"x", "x", "y", "z"}) manager_->showNotification(show(13, QLatin1String(card)));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(policy_.made.contains(QStringLiteral("x"))) << policy_.made.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(policy_.made.contains(QStringLiteral("y")));
    EXPECT_TRUE(policy_.made.contains(QStringLiteral("z")));
}

// A second show request with the same id updates the box of the types that
// update in place, takes the place of the box of the types that replace
// their own type, and stacks a second box for the others; the upgrade and
// the pointer-free status boxes stay below other windows.
TEST_F(NotifyBoxManagerTest, SameIdUpdatesInPlaceOnlyForItsTypesAndEachTypeHasItsLayer) {
    struct Row {
        int type;
        int boxes;
        WindowLayer layer;
    };
    const Row rows[] = {
        {0, 1, WindowLayer::kStayOnBottom}, {1, 1, WindowLayer::kNormal},       {2, 1, WindowLayer::kStayOnBottom},
        {3, 1, WindowLayer::kNormal},       {11, 1, WindowLayer::kNormal},
        {4, 1, WindowLayer::kNormal},       {5, 2, WindowLayer::kNormal},       {6, 1, WindowLayer::kNormal},
        {7, 1, WindowLayer::kNormal},       {8, 2, WindowLayer::kNormal},       {9, 1, WindowLayer::kNormal},
        {10, 1, WindowLayer::kNormal},      {12, 2, WindowLayer::kNormal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        manager_->showNotification(show(row.type, QStringLiteral("job"), QStringLiteral("first")));
        ASSERT_TRUE(settled());
        ASSERT_EQ(manager_->boxesForTesting().size(), 1);
        EXPECT_EQ(manager_->boxesForTesting()[0]->layer(), row.layer);
        manager_->showNotification(show(row.type, QStringLiteral("job"), QStringLiteral("second")));
        ASSERT_TRUE(settled());
        EXPECT_EQ(manager_->boxesForTesting().size(), row.boxes);
        manager_->closeAll();
        ASSERT_TRUE(settled());
    }
}

// The results of sending to one device gather in that device's card; a
// result for another device gets a card of its own.
TEST_F(NotifyBoxManagerTest, SentFilesGatherInTheCardOfTheirDevice) {
    policy_.sendCards = true;
    const auto sent = [](const char* device) {
        NotifyMessage request = show(13, QString(), QStringLiteral("a.txt"));
        request.subtype = 7;
        request.success = true;
        request.device_name = QString::fromUtf8(device);
        return request;
    };
    const auto caption = [&](int box) {
        return static_cast<FileTransferSend*>(manager_->boxesForTesting()[box]->content())->captionLabel()->text();
    };
    manager_->showNotification(sent("pc"));
    ASSERT_TRUE(settled());
    manager_->showNotification(sent("pc"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({13}));
    EXPECT_EQ(caption(0), ui_text::kSent1FileS.arg(2));

    manager_->showNotification(sent("laptop"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({13, 13}));
    EXPECT_EQ(caption(0), ui_text::kSent1FileS.arg(1)) << "the newer card goes below";
    EXPECT_EQ(caption(1), ui_text::kSent1FileS.arg(2));
}

TEST_F(NotifyBoxManagerTest, UpdatesAndCommandsReachTheMatchingBox) {
    manager_->showNotification(show(7, QStringLiteral("job"), QStringLiteral("first")));
    ASSERT_TRUE(settled());
    manager_->showNotification(show(7, QStringLiteral("job"), QStringLiteral("second")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({7}));
    auto* content = static_cast<TypedContent*>(manager_->boxesForTesting()[0]->content());
    EXPECT_EQ(content->text, QStringLiteral("second"));
    // Another job of the same type gets a box of its own.
    manager_->showNotification(show(7, QStringLiteral("other job"), QStringLiteral("third")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({7, 7}));
    EXPECT_EQ(content->text, QStringLiteral("second"));
    manager_->closeAll();
    ASSERT_TRUE(settled());
    manager_->showNotification(show(7, QStringLiteral("job"), QStringLiteral("first")));
    ASSERT_TRUE(settled());

    manager_->showNotification(show(1, QStringLiteral("req")));
    ASSERT_TRUE(settled());
    auto* request = static_cast<TypedContent*>(manager_->boxesForTesting()[0]->content());
    manager_->dispatchCommand(show(1, QStringLiteral("other"), QStringLiteral("accept")));
    EXPECT_TRUE(request->command.isEmpty());
    manager_->dispatchCommand(show(3, QStringLiteral("req"), QStringLiteral("accept")));
    EXPECT_TRUE(request->command.isEmpty()) << "a command for another type of box";
    manager_->dispatchCommand(show(1, QStringLiteral("req"), QStringLiteral("accept")));
    EXPECT_EQ(request->command, QStringLiteral("accept"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({7}));
}

TEST_F(NotifyBoxManagerTest, ContentCloseAndUnknownIdsEndTheirSteps) {
    manager_->showNotification(show(3, QStringLiteral("a")));
    ASSERT_TRUE(settled());
    manager_->boxesForTesting()[0]->content()->closeWindow();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(types().isEmpty());

    manager_->showNotification(show(3));
    NotifyMessage close;
    close.operate_type = 1;
    close.id = QStringLiteral("no-such-box");
    manager_->showNotification(close);
    manager_->showNotification(show(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1, 3}));
}

// In a full stack whose top box was destroyed without its close animation
// (its window taken away), a request that must replace that box ends the
// step at once: it and the boxes queued behind it (a consent box here)
// still show.
TEST_F(NotifyBoxManagerTest, ReplacingAVanishedBoxEndsItsStepAndLaterBoxesStillShow) {
    for (int type : {1, 3, 13}) manager_->showNotification(show(type));
    ASSERT_TRUE(settled());
    NotifyBoxFrame* oldFirst = manager_->boxesForTesting()[0];
    delete manager_->boxesForTesting()[2];
    ASSERT_EQ(types(), QList<int>({1, 3, -1}));
    manager_->showNotification(show(2));
    manager_->showNotification(show(1, QStringLiteral("consent")));
    ASSERT_TRUE(settled()) << "the replace step ended";
    EXPECT_EQ(types(), QList<int>({1, 2, 3}));
    EXPECT_NE(manager_->boxesForTesting()[0], oldFirst) << "the consent box replaced the first";
}

// A box the window system closes while it grows in or fades out never
// finishes its animation: its step still ends, and the boxes queued behind
// it (a consent box here) show.
TEST_F(NotifyBoxManagerTest, ABoxClosedByTheWindowSystemMidAnimationEndsItsStep) {
    manager_->showNotification(show(3));
    manager_->showNotification(show(1, QStringLiteral("consent")));
    ASSERT_EQ(types(), QList<int>({3}));
    manager_->boxesForTesting()[0]->close();  // as a window manager's close does
    ASSERT_TRUE(settled()) << "the show step ended";
    EXPECT_EQ(types(), QList<int>({1}));

    NotifyBoxFrame* fading = manager_->boxesForTesting()[0];
    fading->content()->closeWindow();
    ASSERT_TRUE(manager_->isBusyForTesting());
    fading->close();
    manager_->showNotification(show(2));
    ASSERT_TRUE(settled()) << "the close step ended";
    EXPECT_EQ(types(), QList<int>({2}));
}

// Closing all takes every box off the screen, not only out of the stack.
TEST_F(NotifyBoxManagerTest, CloseAllTakesTheBoxesOffTheScreen) {
    const QList<QPointer<NotifyBoxFrame>> boxes = showTwoBoxes();
    ASSERT_EQ(boxes.size(), 2);
    manager_->closeAll();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(types().isEmpty());
    for (const auto& box : boxes) EXPECT_TRUE(box.isNull() || !box->isVisible());
}

TEST_F(NotifyBoxManagerTest, CloseAllWhileGrowingDropsQueuedShows) {
    manager_->showNotification(show(1));
    manager_->showNotification(show(2));
    manager_->showNotification(show(3));
    manager_->closeAll();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(types().isEmpty());
    QTest::qWait(700);
    EXPECT_TRUE(types().isEmpty());
}

// A request that comes while a close-all waits on the running step is
// newer than the close-all: it shows once the older boxes are gone.
TEST_F(NotifyBoxManagerTest, ShowAskedAfterAWaitingCloseAllStillShows) {
    manager_->showNotification(show(1, QStringLiteral("old")));
    ASSERT_TRUE(manager_->isBusyForTesting());
    manager_->closeAll();
    manager_->showNotification(show(3, QStringLiteral("new")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({3}));
    EXPECT_TRUE(manager_->boxesForTesting().at(0)->matches(show(3, QStringLiteral("new"))));
}

TEST_F(NotifyBoxManagerTest, ContentMadeAheadGoesOnlyToItsOwnRequest) {
    policy_.ahead = true;
    const auto spareWithContent = [&] {
        return kit_test::waitUntil(
            [&] { return manager_->spareForTesting() != nullptr && manager_->spareForTesting()->content() != nullptr; },
            5000);
    };
    // The queued box takes the frame made for it during the step before.
    manager_->showNotification(show(3, QStringLiteral("a")));
    manager_->showNotification(show(3, QStringLiteral("b")));
    ASSERT_TRUE(spareWithContent());
    const NotifyBoxFrame* madeAhead = manager_->spareForTesting();
    ASSERT_TRUE(settled());
    ASSERT_EQ(manager_->boxesForTesting().size(), 1);
    EXPECT_EQ(manager_->boxesForTesting().at(0), madeAhead);
    EXPECT_TRUE(manager_->boxesForTesting().at(0)->matches(show(3, QStringLiteral("b"))));

    // A spare made for a request that was then dropped never shows it.
    manager_->showNotification(show(3, QStringLiteral("c")));
    manager_->showNotification(show(3, QStringLiteral("d")));
    ASSERT_TRUE(spareWithContent());
    manager_->closeAll();
    ASSERT_TRUE(settled());
    ASSERT_NE(manager_->spareForTesting(), nullptr);
    manager_->showNotification(show(3, QStringLiteral("e")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(manager_->boxesForTesting().size(), 1);
    EXPECT_TRUE(manager_->boxesForTesting().at(0)->matches(show(3, QStringLiteral("e"))));
}

// A frame made ahead with content shows only a request equal to the one it
// was made for in every field; a frame made ahead without content shows any
// request of its window layer.
TEST_F(NotifyBoxManagerTest, AFrameMadeAheadIsTakenOnlyByAnEqualRequestOfItsLayer) {
    NotifyMessage base = show(3, QStringLiteral("d"), QStringLiteral("text"));
    base.device_name = QStringLiteral("pc");
    base.file_paths = QStringList{QStringLiteral("/a")};
    struct Row {
        const char* name;
        bool ahead;
        std::function<void(NotifyMessage&)> change;
        bool taken;
    };
    const Row rows[] = {
        {"equal", true, [](NotifyMessage&) {}, true},
        {"id", true, [](NotifyMessage& m) { m.id = QStringLiteral("e"); }, false},
        {"text", true, [](NotifyMessage& m) { m.text = QStringLiteral("other"); }, false},
        {"subtype", true, [](NotifyMessage& m) { m.subtype = 1; }, false},
        {"success", true, [](NotifyMessage& m) { m.success = true; }, false},
        {"device", true, [](NotifyMessage& m) { m.device_name = QStringLiteral("laptop"); }, false},
        {"paths", true, [](NotifyMessage& m) { m.file_paths = QStringList{QStringLiteral("/b")}; }, false},
        {"file count", true, [](NotifyMessage& m) { m.file_count = 2; }, false},
        {"success count", true, [](NotifyMessage& m) { m.success_count = 0; }, false},
        {"no content, same layer", false, [](NotifyMessage& m) { m.id = QStringLiteral("e"); }, true},
        {"no content, other layer", false, [](NotifyMessage& m) { m.type = 2; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        policy_.ahead = row.ahead;
        manager_->showNotification(show(3, QStringLiteral("a")));
        manager_->showNotification(base);
        ASSERT_TRUE(kit_test::waitUntil([&] { return manager_->spareForTesting() != nullptr; }, 5000));
        const QPointer<NotifyBoxFrame> spare = manager_->spareForTesting();
        manager_->closeAll();  // drops the request the frame was made for
        ASSERT_TRUE(settled());
        ASSERT_EQ(manager_->spareForTesting(), spare.data());

        NotifyMessage request = base;
        row.change(request);
        manager_->showNotification(request);
        ASSERT_TRUE(settled());
        ASSERT_EQ(manager_->boxesForTesting().size(), 1);
        EXPECT_EQ(manager_->boxesForTesting()[0] == spare.data(), row.taken);
        EXPECT_EQ(spare.isNull(), !row.taken) << "a frame not taken is deleted";
        EXPECT_TRUE(manager_->boxesForTesting()[0]->matches(request));
        manager_->closeAll();
        ASSERT_TRUE(settled());
    }
}

TEST_F(NotifyBoxManagerTest, StoppedIgnoresShowsUntilCloseAll) {
    manager_->setStopped(true);
    manager_->showNotification(show(1));
    EXPECT_FALSE(manager_->isBusyForTesting());
    EXPECT_TRUE(types().isEmpty());
    manager_->closeAll();
    manager_->showNotification(show(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({1}));
}

TEST_F(NotifyBoxManagerTest, HealthCheckRestoresPlaceOrClosesAllWhenABoxVanished) {
    manager_->showNotification(show(1));
    manager_->showNotification(show(2));
    ASSERT_TRUE(settled());
    const auto boxes = manager_->boxesForTesting();
    // Box 1 (376 x 74) sits on box 0 (73 high) at the area's corner.
    const QPoint place(999 - 376 - 6, 799 - 74 - 6 - 73);
    ASSERT_TRUE(kit_test::waitUntil([&] { return boxes[1]->pos() == place; }));
    boxes[1]->move(place - QPoint(50, 50));
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxes[1]->pos() == place; }, 5000))
        << "the check runs on its own every three seconds";
    const auto timers = manager_->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1) << "the check's timer";
    EXPECT_EQ(timers[0]->interval(), 3000);
    EXPECT_TRUE(timers[0]->isActive()) << "armed again once the stack is still";
    boxes[1]->move(place - QPoint(50, 50));
    manager_->onCheckTimeout();
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxes[1]->pos() == place; }));
    EXPECT_EQ(types(), QList<int>({1, 2}));
    const QPointer<NotifyBoxFrame> survivor = boxes[1];
    delete boxes[0];
    manager_->onCheckTimeout();
    EXPECT_TRUE(types().isEmpty());
    EXPECT_TRUE(survivor.isNull() || !survivor->isVisible()) << "the boxes still on the screen are closed";
}

// A box that lost its native window or its size cannot be put back in
// place: the check closes the whole stack, as for a box that vanished.
TEST_F(NotifyBoxManagerTest, HealthCheckClosesAllWhenABoxLostItsWindowOrItsSize) {
    struct Case {
        const char* name;
        void (*spoil)(NotifyBoxFrame*);
    };
    const Case cases[] = {
        {"native window gone", [](NotifyBoxFrame* box) { box->windowHandle()->destroy(); }},
        {"no width", [](NotifyBoxFrame* box) { box->setFixedSize(0, box->height()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = showTwoBoxes();
        ASSERT_EQ(boxes.size(), 2);
        manager_->onCheckTimeout();
        ASSERT_EQ(types(), QList<int>({1, 2})) << "a sound stack stays";
        c.spoil(boxes[1]);
        ASSERT_EQ(types(), QList<int>({1, 2}));
        manager_->onCheckTimeout();
        EXPECT_TRUE(types().isEmpty());
        EXPECT_TRUE(boxes[0].isNull() || !boxes[0]->isVisible());
        manager_->closeAll();
        ASSERT_TRUE(settled());
    }
}

// A policy without an area of its own leaves the boxes to the primary
// screen's corner, and the health check keeps them there.
TEST_F(NotifyBoxManagerTest, WithoutAPolicyAreaBoxesSitInThePrimaryScreensCorner) {
    policy_.area = QRect();
    manager_->showNotification(show(1));
    ASSERT_TRUE(settled());
    NotifyBoxFrame* box = manager_->boxesForTesting()[0];
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner(screen.right() - 376 - 6, screen.bottom() - 73 - 6);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->pos() == corner; })) << box->x() << "," << box->y();
    box->move(corner - QPoint(40, 40));
    manager_->onCheckTimeout();
    EXPECT_EQ(types(), QList<int>({1})) << "a screen is an area";
    EXPECT_TRUE(kit_test::waitUntil([&] { return box->pos() == corner; })) << box->x() << "," << box->y();
}

// With neither a policy area nor a primary screen (the last screen went away)
// a box still shows, placed at the origin. The frame is made ahead while the
// screen is there, since a native window cannot be made without one.
TEST_F(NotifyBoxManagerTest, WithoutAnyAreaABoxFallsBackToTheOrigin) {
    policy_.area = QRect();
    const NotifyMessage request = show(3, QStringLiteral("d"), QStringLiteral("text"));
    manager_->showNotification(show(3, QStringLiteral("a")));
    manager_->showNotification(request);
    ASSERT_TRUE(kit_test::waitUntil([&] { return manager_->spareForTesting() != nullptr; }, 5000));
    const QPointer<NotifyBoxFrame> spare = manager_->spareForTesting();
    manager_->closeAll();
    ASSERT_TRUE(settled());
    ASSERT_EQ(manager_->spareForTesting(), spare.data());

    QList<QScreen*> screens;
    screens.swap(QGuiApplicationPrivate::screen_list);
    ASSERT_EQ(QGuiApplication::primaryScreen(), nullptr);
    manager_->showNotification(request);
    screens.swap(QGuiApplicationPrivate::screen_list);
    ASSERT_EQ(manager_->boxesForTesting().size(), 1);
    EXPECT_EQ(manager_->boxesForTesting()[0], spare.data());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !spare.isNull() && spare->pos() == QPoint(0, 0); }))
        << (spare.isNull() ? QString() : QStringLiteral("%1,%2").arg(spare->x()).arg(spare->y())).toStdString();
    ASSERT_TRUE(settled());
}

// The boxes go with the centre: none stays on the screen once it is deleted.
TEST_F(NotifyBoxManagerTest, DeletingTheCentreDeletesItsBoxes) {
    const QList<QPointer<NotifyBoxFrame>> boxes = showTwoBoxes();
    ASSERT_EQ(boxes.size(), 2);
    delete manager_;
    manager_ = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
    manager_->setPolicy(&policy_);
    EXPECT_TRUE(kit_test::waitUntil([&] { return boxes[0].isNull() && boxes[1].isNull(); }));
}

TEST_F(NotifyBoxManagerTest, UpgradeBoxClosesOnRequest) {
    manager_->showNotification(show(2));
    manager_->showNotification(show(3));
    manager_->closeUpgradeNotification();  // queued ahead while the first grows
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({3}));
}

// A request the policy makes no content for still gets a box of its own
// type: it stacks where that type goes and does not close as the upgrade box.
TEST_F(NotifyBoxManagerTest, ABoxWithoutContentStacksByItsTypeAndIsNoUpgradeBox) {
    policy_.emptyTypes = {13};
    manager_->showNotification(show(13, QStringLiteral("e")));
    manager_->showNotification(show(3, QStringLiteral("c")));
    manager_->showNotification(show(2, QStringLiteral("u")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(types(), QList<int>({2, 3, 13}));
    const QPointer<NotifyBoxFrame> empty = manager_->boxesForTesting()[2];
    EXPECT_EQ(empty->content(), nullptr);

    manager_->closeUpgradeNotification();
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({3, 13}));
    manager_->closeUpgradeNotification();  // no upgrade box left
    ASSERT_TRUE(settled());
    EXPECT_EQ(types(), QList<int>({3, 13}));
    EXPECT_FALSE(empty.isNull());
}

}  // namespace
