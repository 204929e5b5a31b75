// The partner card of the remote-assistance content on a real display: the
// card's height with and without history and smart-paste card, the animated
// relayout (a newer one wins), the history actions with their dialogs over a
// stand-in home window, the clipboard inspection requests and the guide.

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/remote_assist/edit_history_partner_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/shell/features/remote_assist/remote_assist_smart_paste_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_user_guide.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

namespace client_ui::remote_assist {
namespace {

namespace core = client_core::remote_assist;

// Dialogs raised by the content need a home window to open over. This one answers pageView() with
// the test's own window, so a dialog can end up among that window's children, where openFrame()
// looks. The pointer is borrowed: the window must outlive this object.
class StandInHome : public home::testing::NullHomeWindow {
public:
    explicit StandInHome(QWidget* window) : window_(window) {}
    QWidget* pageView() const override { return window_; }

private:
    QWidget* window_;
};

// Entry i pairs the id 200000001 + i with the key "pub-" + i, so history(2) holds 200000001 with
// pub-0 and 200000002 with pub-1. Tests below spell these pairs out, so a change here has to be
// carried into them. The name is left empty, which the favourite dialog test relies on.
std::vector<core::RemoteAssistHistoryItemData> history(int count) {
    std::vector<core::RemoteAssistHistoryItemData> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({std::to_string(200000001 + i), "pub-" + std::to_string(i), "", "", false});
    }
    return list;
}

// The content is a child of window_ and is destroyed with it, so the fixture never deletes it
// itself. home_ is declared after window_ and therefore goes first, while the window it points to
// still exists.
class PartnerCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, with content_ still null. That is why TearDown touches only the delegate.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        window_.resize(700, 760);
        // Created before the window is shown, so the content becomes visible together with it. A
        // content built later needs its own show(), as in the English pass of the guide test.
        content_ = new RemoteAssistContent(&window_, true);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        home::setMainWindowDelegate(&home_);
    }
    // The delegate is a global pointer to a member of this fixture. Without the reset it would
    // dangle into the next test once the fixture is destroyed.
    void TearDown() override { home::setMainWindowDelegate(nullptr); }

    // Looked up by object name on each call, not cached, so it stays right when a test replaces
    // content_.
    QWidget* card() const { return content_->findChild<QWidget*>(QStringLiteral("remoteWidget")); }
    QWidget* separator() const { return content_->findChild<QWidget*>(QStringLiteral("historySeparator")); }
    RemoteAssistHistoryPanel* panel() const { return content_->historyPanel(); }
    // Only a visible frame counts, so a closed frame that still exists as a child is passed over.
    // Null therefore means that no dialog is on screen, which tests use both to await a dialog and
    // to await its end.
    ui_kit::GlobalMessageFrame* openFrame() const {
        for (auto* frame : window_.findChildren<ui_kit::GlobalMessageFrame*>()) {
            if (frame->isVisible()) return frame;
        }
        return nullptr;
    }
    // Saves a picture only when ORVO_SHOT_DIR names a directory; otherwise it does nothing. The
    // outcome of saving is not checked, so pictures do not decide whether a test passes.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (!dir.isEmpty()) window_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
    }

    QWidget window_;
    StandInHome home_{&window_};
    RemoteAssistContent* content_ = nullptr;
};

TEST_F(PartnerCardTest, CardHeightFollowsHistoryAndSmartPasteCard) {
    EXPECT_EQ(card()->height(), 180) << "no history at first";
    EXPECT_FALSE(panel()->isVisible());

    content_->renderHistory(history(5));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(separator()->isVisible());
    // The separator takes the row at y 180, the panel starts at 181, and the history part adds 130
    // for these five entries: 311 in all.
    EXPECT_EQ(card()->height(), 181 + 130);

    content_->showSmartPasteCard({1, "abc123"});
    // Showing this card slides the layout, so positions are final only once the animation has
    // ended. With 56 px inserted on top, the separator lands at 236, the panel at 237 and the
    // card's height becomes 367.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->isPartnerCardAnimating(); }));
    EXPECT_EQ(panel()->y(), 56 + 181);
    EXPECT_EQ(separator()->y(), 56 + 180);
    EXPECT_EQ(card()->height(), 56 + 181 + 130);
    shot("remote_assist_partner_card.png");

    content_->renderHistory({});
    EXPECT_FALSE(panel()->isVisible());
    const QWidget* paste = content_->smartPasteCard();
    // y + height - 1 is the paste card's last row, as QRect::bottom() counts it. A paste card at y
    // 100 that is 50 high ends in row 149, which would make the card 165 high.
    EXPECT_EQ(card()->height(), paste->y() + paste->height() - 1 + 16) << "the card ends 16 px below the paste card";

    // The same empty list now means something else: with the second flag true an empty history
    // hides the panel, with it false the panel stays. The flag must be set before rendering for
    // the list to be laid out under it.
    content_->setPageAvailability({true, false});
    content_->renderHistory({});
    EXPECT_TRUE(panel()->isVisible()) << "unavailable history shows its notice";
    EXPECT_TRUE(separator()->isVisible());
    EXPECT_EQ(card()->height(), panel()->y() + panel()->height());
}

// The note that smart paste is off comes without a slide: the history moves
// below it at once and the card grows by the note's height.
TEST_F(PartnerCardTest, TheSmartPasteOffNoteMovesTheHistoryAtOnce) {
    content_->renderHistory(history(5));
    content_->showSmartPasteCard({3, ""});
    // Checked without any wait, as are the positions below. With the 20 px note the separator sits
    // at 200, the panel at 201 and the card is 331 high.
    EXPECT_FALSE(content_->isPartnerCardAnimating());
    const int note = content_->smartPasteCard()->sizeHint().height();
    EXPECT_EQ(note, 20);
    EXPECT_EQ(separator()->y(), note + 180);
    EXPECT_EQ(panel()->y(), note + 181);
    EXPECT_EQ(card()->height(), note + 181 + 130);
}

// The history lies inside the card: the card's border runs on down both
// sides and along the bottom, as drawn.
TEST_F(PartnerCardTest, TheCardsBorderRunsAroundTheHistory) {
    content_->renderHistory(history(5));
    ASSERT_TRUE(panel()->isVisible());
    QApplication::processEvents();
    const QImage painted = window_.grab().toImage();
    // The picture is of the whole window, so the card's rectangle has to be mapped into window
    // coordinates before its edges can be used as pixel positions.
    const QRect box(card()->mapTo(&window_, QPoint(0, 0)), card()->size());
    // Row 100 of the card lies in its upper 180 px, above the separator, so it gives a sample of
    // the side border that the history cannot have covered.
    const int aboveHistory = box.top() + 100;
    const int besideHistory = card()->mapTo(&window_, panel()->geometry().center()).y();
    const QRgb border = painted.pixel(box.left(), aboveHistory);
    // Guards the comparisons that follow: if border and inside had the same colour, they would
    // hold even with no border drawn beside the history.
    ASSERT_NE(border, painted.pixel(box.left() + 8, aboveHistory)) << "the border differs from the card's inside";
    EXPECT_EQ(painted.pixel(box.left(), besideHistory), border) << "left side beside the history";
    EXPECT_EQ(painted.pixel(box.right(), besideHistory), painted.pixel(box.right(), aboveHistory)) << "right side";
    // Sampled at the horizontal centre, away from the corners, where the edge could look
    // different.
    EXPECT_EQ(painted.pixel(box.center().x(), box.bottom()), painted.pixel(box.center().x(), box.top()))
        << "bottom edge as the top";
}

TEST_F(PartnerCardTest, NewerRelayoutStopsTheOlderOneWhereItIs) {
    content_->showSmartPasteCard({1, "abc123"});  // animated towards 56
    // Waits for the first slide to have really moved the card, otherwise the second switch would
    // start from 180 and prove nothing about stopping midway.
    ASSERT_TRUE(kit_test::waitUntil([&] { return card()->height() > 180; }));
    const int midway = card()->height();
    content_->showSmartPasteCard({3, ""});  // a second switch before the first ends
    // The same note that appears at once on a card without smart paste does animate here, because
    // it replaces a card that is already sliding in.
    ASSERT_TRUE(content_->isPartnerCardAnimating());
    EXPECT_EQ(card()->height(), midway) << "the first stops where it is; the second starts there";
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->isPartnerCardAnimating(); }));
    // The first slide was heading for 180 + 56 = 236, the second for 180 + 20 = 200. If the first
    // could still apply its end state, the height would jump to 236 during this wait.
    QTest::qWait(200);  // a leftover end state of the first would land now
    EXPECT_EQ(content_->smartPasteCard()->height(), 20);
    EXPECT_EQ(card()->height(), 200);
    EXPECT_EQ(content_->smartPasteCard()->mode(), 3);
}

TEST_F(PartnerCardTest, DeleteAndUnfavouriteSendTheTilesKey) {
    content_->renderHistory(history(2));
    QSignalSpy deleted(content_, &RemoteAssistContent::sigDeleteHistoryItemRequested);
    QSignalSpy unfavorite(content_, &RemoteAssistContent::sigUnfavoriteHistoryItemRequested);
    // The panel's signal is emitted directly in place of a click on a tile. It carries only the
    // id; the content has to find the matching key in the history it last rendered, here pub-1.
    Q_EMIT panel()->sigDeleteItem(QStringLiteral("200000002"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].toString(), QStringLiteral("pub-1"));
    // isHidden() tells whether the cover itself was hidden, independent of whether its parents are
    // on screen.
    EXPECT_FALSE(panel()->findChild<QWidget*>(QStringLiteral("UiKitLoadingBlockerWidget"))->isHidden())
        << "a delete covers the list until the answer";
    Q_EMIT panel()->sigDeleteItem(QStringLiteral("999999999"));
    EXPECT_EQ(deleted[1][0].toString(), QString()) << "an unknown tile still asks, with no key";
    Q_EMIT panel()->sigUnfavoriteItem(QStringLiteral("200000001"));
    // Unlike the delete request, which starts with the key, this one carries the id first and the
    // key second.
    EXPECT_EQ(unfavorite[0], (QList<QVariant>{QStringLiteral("200000001"), QStringLiteral("pub-0")}));
}

TEST_F(PartnerCardTest, FavouriteDialogSendsTheTrimmedName) {
    content_->renderHistory(history(1));
    QSignalSpy favorite(content_, &RemoteAssistContent::sigFavoriteHistoryItemRequested);
    // The same button is clicked twice below, so the tile has to survive the cancelled dialog: a
    // list rebuilt on Cancel would leave this pointer dangling.
    auto* star = panel()->tiles().at(0)->findChild<ui_kit::SvgPushButton*>(QStringLiteral("favoriteBtn"));
    // Cancel closes the dialog and adds nothing.
    QTest::mouseClick(star, Qt::LeftButton, {}, QPoint(12, 12));
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrame() != nullptr; }));
    auto* cancelled = openFrame()->findChild<EditHistoryPartnerWidget*>();
    ASSERT_NE(cancelled, nullptr);
    QTest::mouseClick(cancelled->findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    // The wait also matters for the second round: while the first frame is still visible,
    // openFrame() would return it and the test would work on the cancelled dialog.
    EXPECT_TRUE(kit_test::waitUntil([&] { return openFrame() == nullptr; })) << "Cancel closes the dialog";
    EXPECT_TRUE(favorite.isEmpty());

    QTest::mouseClick(star, Qt::LeftButton, {}, QPoint(12, 12));
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrame() != nullptr; }));
    auto* dialog = openFrame()->findChild<EditHistoryPartnerWidget*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameText(), QStringLiteral("200000001")) << "without a name the entry shows the id";
    shot("remote_assist_favourite_dialog.png");
    auto* edit = dialog->findChild<QLineEdit*>();
    // The field starts out filled with the id, so without clearing it the typed text would be
    // added to 200000001. The two leading spaces and the trailing one must go; the space inside
    // the name stays.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("  Anna's laptop "));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okBtn")), Qt::LeftButton);
    ASSERT_EQ(favorite.size(), 1);
    EXPECT_EQ(favorite[0],
              (QList<QVariant>{QStringLiteral("200000001"), QStringLiteral("pub-0"), QStringLiteral("Anna's laptop")}));
    EXPECT_TRUE(kit_test::waitUntil([&] { return openFrame() == nullptr; })) << "adding closes the dialog";
}

// The smart-paste card's two buttons each reach the page as their own request.
TEST_F(PartnerCardTest, SmartPasteButtonsReachThePageAsTheirOwnRequests) {
    content_->showSmartPasteCard({2, "123456789"});
    content_->smartPasteCard()->applyFinalState();
    QSignalSpy replace(content_, &RemoteAssistContent::sigSmartPasteReplaceRequested);
    QSignalSpy disable(content_, &RemoteAssistContent::sigSmartPasteDisableRequested);
    struct Row {
        const char* button;
        int replaces;
        int disables;
    };
    // The counts are running totals, since the spies are not cleared between rows. The second row
    // still expects one replace because that is left from the first click; a second replace would
    // show up as 2. Reordering the rows means recalculating them.
    for (const Row& row : {Row{"smartPasteReplaceBtn", 1, 0}, Row{"smartPasteDisableBtn", 1, 1}}) {
        auto* button = content_->smartPasteCard()->findChild<QWidget*>(QLatin1String(row.button));
        ASSERT_NE(button, nullptr) << row.button;
        ASSERT_TRUE(kit_test::waitUntil([&] { return button->isVisible(); })) << row.button;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(replace.size(), row.replaces) << row.button;
        EXPECT_EQ(disable.size(), row.disables) << row.button;
    }
}

TEST_F(PartnerCardTest, ClearAllAsksFirst) {
    content_->renderHistory(history(3));
    QSignalSpy cleared(content_, &RemoteAssistContent::sigClearHistoryRequested);
    // Cancel comes first so that one spy covers both answers: it must still be at 0 after Cancel
    // and reach 1 after OK.
    for (const bool confirm : {false, true}) {
        // The emit has to return while the box is still open, since the clicks come from the lines
        // below. A box run in its own blocking event loop would hang the test here.
        Q_EMIT panel()->sigClearAll();
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrame() != nullptr; }));
        auto* box = openFrame()->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->titleLabel()->text(), ui_text::kClearConnectionRecords);
        if (!confirm) shot("remote_assist_clear_history_box.png");
        QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        // The first box must be gone before the next round, or openFrame() would hand back the old
        // one.
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrame() == nullptr; }));
        EXPECT_EQ(cleared.size(), confirm ? 1 : 0);
    }
}

TEST_F(PartnerCardTest, ClipboardIsInspectedOnShowAndOnReturnWhileShown) {
    // The window manager's activation of the new window is a return to the
    // application too: let it pass before counting.
    ASSERT_TRUE(kit_test::waitUntil([] { return qApp->applicationState() == Qt::ApplicationActive; }));
    QTest::qWait(20);
    QSignalSpy inspect(content_, &RemoteAssistContent::sigSmartClipboardInspectionRequested);
    content_->hide();
    content_->show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return inspect.size() == 1; }));
    // The request may arrive after show() has returned, so reaching 1 is not enough: this pause
    // gives a surplus second request time to turn up.
    QTest::qWait(20);
    EXPECT_EQ(inspect.size(), 1) << "one show, one request";
    // Only the signal is sent; the application's real state does not change. The handler therefore
    // has to go by the signal's argument, which the Inactive case below confirms by adding no
    // request.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(inspect.size(), 2);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(inspect.size(), 2);
    content_->hide();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(inspect.size(), 2) << "a hidden page asks nothing";
}

TEST_F(PartnerCardTest, GuideWalksItsStepsAndBlocksTheContentMeanwhile) {
    QSignalSpy shown(content_, &RemoteAssistContent::sigRemoteAssistGuideShown);
    QSignalSpy steps(content_, &RemoteAssistContent::sigRemoteAssistGuideStepChanged);
    // The first argument marks a first showing, which is what makes sigRemoteAssistGuideShown
    // fire; the second is the zero-based step to start at. Starting at 1 leaves step 2 as the last
    // one.
    content_->showUserGuide(true, 1);
    EXPECT_EQ(content_->userGuide(), nullptr) << "the guide waits 300 ms";
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->userGuide() != nullptr; }));
    RemoteAssistUserGuide* guide = content_->userGuide();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(guide->currentStep(), 1);
    // The bubble hangs from the show/hide button, its arrow pointing up at it.
    auto* codeBtn = content_->findChild<QWidget*>(QStringLiteral("codeBtn"));
    // arrowTip() is in the content's coordinates, so the button is mapped there too.
    // QRect::bottom() is the last row inside the button, hence + 1 for the row just below it.
    const QRect codeRect(codeBtn->mapTo(content_, QPoint(0, 0)), codeBtn->size());
    EXPECT_EQ(guide->arrowTip().y(), codeRect.bottom() + 1);
    EXPECT_GE(guide->arrowTip().x(), codeRect.left());
    EXPECT_LE(guide->arrowTip().x(), codeRect.right());
    const QPoint connect = content_->findChild<QWidget*>(QStringLiteral("connBtn"))->mapTo(content_, QPoint(5, 5));
    // childAt() returns the topmost child at a point. Finding the cover there, on top of the
    // connect button, shows that a click would not reach the button.
    EXPECT_EQ(content_->childAt(connect)->objectName(), QStringLiteral("remoteAssistGuideCover"));
    shot("remote_assist_guide.png");

    auto* next = guide->findChild<QPushButton*>(QStringLiteral("guideNextBtn"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(guide->currentStep(), 2);
    EXPECT_EQ(next->text(), ui_text::kTryNow);
    EXPECT_FALSE(guide->currentImage().isNull()) << "the last step keeps its picture";
    // The picture as painted: the bubble's middle is the picture's, not the page's.
    const QImage painted = guide->grab().toImage();
    // Scaled to exactly the painted size, so one pixel position can be read from both images.
    const QImage picture = guide->currentImage().toImage().scaled(painted.size());
    for (const QPointF at : {QPointF(0.5, 0.5), QPointF(0.25, 0.3), QPointF(0.75, 0.3)}) {
        const QPoint p(int(at.x() * painted.width()), int(at.y() * painted.height()));
        EXPECT_EQ(qAlpha(painted.pixel(p)), qAlpha(picture.pixel(p))) << p.x() << "," << p.y();
        // Equal alpha alone would also be met by two fully transparent images; this demands that
        // something is really painted at each point.
        EXPECT_GT(qAlpha(painted.pixel(p)), 200) << p.x() << "," << p.y();
    }
    // The guide deletes itself, so the raw pointer must not be used after the next click. QPointer
    // turns null when the object is destroyed and can be polled without touching it.
    QPointer<RemoteAssistUserGuide> alive(guide);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0][0].toInt(), 1);
    EXPECT_EQ(steps[1][0].toInt(), 2);
    ASSERT_TRUE(kit_test::waitUntil([&] { return alive.isNull(); })) << "the guide deletes itself at the end";
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return content_->childAt(connect)->objectName() != QStringLiteral("remoteAssistGuideCover"); }));
}

// Each bubble stays inside the page and leaves this device's id, its code,
// the code's buttons, the verification caption and the code's refresh
// caption readable; the first one points at the verification button, with
// nothing of the card between its arrow and the button. In both editions.
TEST_F(PartnerCardTest, GuideBubblesLeaveTheCodeCardReadableAndTheFirstPointsAtItsButton) {
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") {
            // The English texts have to be in place before the content is built again, so that its
            // widgets are created with them. The optional ends them with this pass of the loop.
            english.emplace();
            delete content_;
            content_ = new RemoteAssistContent(&window_, true);
            // A child added to a window that is already visible stays hidden until it is shown
            // explicitly.
            content_->show();
        }
        auto* fresh = content_->findChild<QWidget*>(QStringLiteral("localCodeFreshLabel"));
        ASSERT_NE(fresh, nullptr);
        fresh->show();  // the caption a refresh after each session shows
        // A missing widget is reported here and yields an empty rectangle. That intersects
        // nothing, so the overlap checks alone would pass for a misspelt name.
        const auto rectOf = [&](const char* name) {
            auto* widget = content_->findChild<QWidget*>(QLatin1String(name));
            EXPECT_NE(widget, nullptr) << name;
            return widget ? QRect(widget->mapTo(content_, QPoint(0, 0)), widget->size()) : QRect();
        };
        const QRect verifyRect = rectOf("verifyTypeBtn");
        const char* const readable[] = {"localIDLabel",       "localCodeEdit", "codeBtn",
                                        "editBtn",            "localCodeTypeLabel", "verifyTypeBtn",
                                        "localCodeFreshLabel", "localTitleLabel",   "enableLabel"};
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            QSignalSpy shown(content_, &RemoteAssistContent::sigRemoteAssistGuideShown);
            content_->showUserGuide(false, step);
            // The guide from the previous step is not closed by the test, so a non-null guide may
            // still be the old one; the step number has to match as well.
            ASSERT_TRUE(kit_test::waitUntil(
                [&] { return content_->userGuide() != nullptr && content_->userGuide()->currentStep() == step; }));
            EXPECT_TRUE(shown.isEmpty()) << "a guide reopened at a step is not a first showing";
            RemoteAssistUserGuide* guide = content_->userGuide();
            const QRect bubble = guide->geometry();
            for (const char* name : readable) {
                // The second bubble hangs from the code buttons' foot.
                if (step == 1 && (QByteArray(name) == "codeBtn" || QByteArray(name) == "editBtn")) continue;
                EXPECT_FALSE(bubble.intersects(rectOf(name)))
                    << name << " under bubble " << bubble.x() << "," << bubble.y();
            }
            EXPECT_TRUE(content_->rect().contains(bubble));
            // The point the guide logs for its button as it paints (the roads
            // click there) is on that button.
            auto* next = guide->findChild<QWidget*>(QStringLiteral("guideNextBtn"));
            // widgetAt() works in screen coordinates and returns the topmost widget, which may be
            // a child of the button. The check thus also fails when something else covers that
            // point.
            QWidget* at = QApplication::widgetAt(guide->nextButtonPoint());
            EXPECT_TRUE(at == next || (at != nullptr && next->isAncestorOf(at)))
                << (at != nullptr ? at->objectName().toStdString() : "nothing");
            EXPECT_TRUE(guide->rect().contains(next->geometry())) << "the button inside its bubble";
            shot((std::string("remote_assist_guide_step") + std::to_string(step + 1) + "_" + edition + ".png").c_str());
            // The arrow checks below hold for the first bubble only, whose arrow points left at
            // the verification button from its right.
            if (step != 0) continue;
            const QPoint tip = guide->arrowTip();
            EXPECT_GT(tip.x(), verifyRect.right());
            EXPECT_GE(tip.y(), verifyRect.top());
            EXPECT_LE(tip.y(), verifyRect.bottom());
            QWidget* card = content_->findChild<QWidget*>(QStringLiteral("localWidget"));
            // Walks the columns strictly between button and tip: with the button ending at x 300
            // and the tip at 306, these are 301 to 305. childAt() must find bare card at each of
            // them.
            for (int x = verifyRect.right() + 1; x < tip.x(); ++x) {
                QWidget* between = card->childAt(card->mapFrom(content_, QPoint(x, tip.y())));
                // The streamed message is evaluated only when the expectation fails, that is when
                // between is not null, so a pass never dereferences it.
                EXPECT_EQ(between, nullptr) << x << " " << between->objectName().toStdString();
                if (between != nullptr) break;
            }
            // The arrow as painted: its tip is drawn, the page shows beside it.
            const QImage painted = guide->grab().toImage();
            // The tip is in the content's coordinates while the grabbed picture starts at the
            // bubble's corner, so the bubble's position is taken off.
            const QPoint local = tip - guide->pos();
            EXPECT_GT(qAlpha(painted.pixel(local + QPoint(2, 0))), 200);
            EXPECT_EQ(qAlpha(painted.pixel(local + QPoint(2, -12))), 0);
        }
    }
}

// A bubble's arrow sits where its step asks along its own edge, kept clear of
// the rounded ends of that edge.
TEST(RemoteAssistUserGuideArrow, StaysOnItsOwnEdgeClearOfTheCorners) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(700, 500);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* guide = new RemoteAssistUserGuide(&host);
    // The cases cover a position that fits, positions too near the start on both edges, one far
    // past the end, and 0. The fourth entry is also the step that the out-of-range check below
    // starts from.
    const struct {
        Qt::Edge edge;
        int at;
    } cases[] = {{Qt::TopEdge, 250}, {Qt::TopEdge, 1}, {Qt::LeftEdge, 1}, {Qt::LeftEdge, 1000}, {Qt::TopEdge, 0}};
    const int count = int(std::size(cases));
    for (const auto& c : cases) {
        RemoteAssistGuideStep step{QPoint(20, 20), ui_text::kNext2, ui_text::kClickHereToChangeTheVerificationMethod,
                                   QString(), QSize(320, 0)};
        step.arrowAt = c.at;
        step.arrowEdge = c.edge;
        guide->addStep(step);
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        guide->startAt(i);
        ASSERT_GT(guide->width(), 262) << "wide enough for the first case's arrow";
        // 262 is 250 + 12, the limit at which the first case would be clamped. The width is above
        // it, so 250 stays 250; the height is below it, so clamping by the wrong side's length
        // would give less than 250 and be noticed.
        ASSERT_LT(guide->height(), 262) << "lower than the first case's arrow";
        const QPoint tip = guide->arrowTip() - guide->pos();
        const int length = cases[i].edge == Qt::TopEdge ? guide->width() : guide->height();
        // The arrow keeps at least 11 px from either end. A position of 1 becomes 11; a position
        // of 1000 on a bubble 120 px high becomes 108.
        const int expected = std::clamp(cases[i].at, 11, length - 12);
        EXPECT_EQ(tip, cases[i].edge == Qt::TopEdge ? QPoint(expected, 0) : QPoint(0, expected));
    }
    // A step past either end starts the guide at its first step.
    for (const int outside : {-1, count, 99}) {
        // Moves the guide off step 0 first; otherwise a startAt() that ignored the bad index would
        // pass as well. The value count is 5, just past the last valid index 4.
        guide->startAt(3);
        guide->startAt(outside);
        EXPECT_EQ(guide->currentStep(), 0) << outside;
    }
    auto* empty = new RemoteAssistUserGuide(&host);
    empty->startAt(0);
    EXPECT_EQ(empty->currentStep(), -1) << "a guide without steps starts nothing";
}

// The painted border runs inside the arrow's strip on the arrow's own edge,
// and the tip and its button keep as far from it there as from the opposite
// side, on either axis, whichever edge the arrow is on.
TEST(RemoteAssistUserGuideArrow, TheBubblesTextKeepsClearOfTheBorderOnTheArrowsSide) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host;
    host.resize(700, 500);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* guide = new RemoteAssistUserGuide(&host);
    const Qt::Edge edges[] = {Qt::TopEdge, Qt::LeftEdge};
    for (const Qt::Edge edge : edges) {
        RemoteAssistGuideStep step{QPoint(20, 20), ui_text::kNext2, ui_text::kClickHereToChangeTheVerificationMethod,
                                   QString(), QSize(320, 0)};
        step.arrowAt = 1;  // near the edge's start, clear of the middle lines scanned below
        step.arrowEdge = edge;
        guide->addStep(step);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(edges[i] == Qt::TopEdge ? "top" : "left");
        guide->startAt(i);
        const QImage painted = guide->grab().toImage();
        const auto* tips = guide->findChild<QWidget*>(QStringLiteral("guideTipsLabel"));
        const auto* next = guide->findChild<QWidget*>(QStringLiteral("guideNextBtn"));
        ASSERT_TRUE(tips && next);
        // The smallest rectangle around text and button, in the bubble's own coordinates and so
        // directly comparable with pixel positions in the picture.
        const QRect content = tips->geometry().united(next->geometry());
        // The first painted pixel from each side along the middle lines.
        const auto firstPainted = [&](QPoint from, QPoint step) {
            // Steps inwards until a pixel is not fully transparent. If the line holds none, the
            // result is (-1, -1), which cannot match the border position of 8 expected below.
            for (QPoint p = from; painted.rect().contains(p); p += step) {
                if (qAlpha(painted.pixel(p)) > 0) return p;
            }
            return QPoint(-1, -1);
        };
        const int midX = painted.width() / 2;
        const int midY = painted.height() / 2;
        const int top = firstPainted(QPoint(midX, 0), QPoint(0, 1)).y();
        const int bottom = firstPainted(QPoint(midX, painted.height() - 1), QPoint(0, -1)).y();
        const int left = firstPainted(QPoint(0, midY), QPoint(1, 0)).x();
        const int right = firstPainted(QPoint(painted.width() - 1, midY), QPoint(-1, 0)).x();
        // Pixels 0 to 7 on the arrow's side are transparent on the middle line and the border
        // starts at 8.
        EXPECT_EQ(edges[i] == Qt::TopEdge ? top : left, 8) << "the border leaves the arrow its strip";
        // Keeps the equality below from being met by content that touches the border on both
        // sides.
        EXPECT_GT(bottom - content.bottom(), 1);
        // Measured from the painted border, not from the widget's edge. With the border at 8 and
        // content from 28 the gap is 20, so content ending at 99 needs the lower border at 119.
        EXPECT_EQ(content.top() - top, bottom - content.bottom());
        EXPECT_GT(right - content.right(), 1);
        EXPECT_EQ(content.left() - left, right - content.right());
    }
}

}  // namespace
}  // namespace client_ui::remote_assist
