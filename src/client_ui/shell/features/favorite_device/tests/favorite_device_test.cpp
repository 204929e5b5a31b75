/*
 * Drives the favourites page, its list scene and its add/edit form as real widgets, checking them
 * through signals, child geometry, painted pixels and reported event names. TestHome plays the
 * home window: it hosts each message box in a frame of its own window and registers itself as the
 * global delegate, so it is built before the page or scene whose boxes it shows. Input enters
 * either as clicks and keys on the widgets or as direct calls to the page's view methods; results
 * come back through the presenter, the scene's rows or the box TestHome holds. Much of this ends
 * on a later turn of the event loop, which is why the checks poll with waitUntil. Rebuilding the
 * list deletes its rows, so a row pointer holds only until the next rebuild.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QLabel>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/favorite_device/add_favorite_device_widget.h"
#include "client_ui/shell/features/favorite_device/favorite_device_item.h"
#include "client_ui/shell/features/favorite_device/favorite_device_scene.h"
#include "client_ui/shell/features/favorite_device/favorite_device_view.h"
#include "client_ui/shell/features/remote_assist/password_input_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace {

namespace fd = client_core::favorite_device;
using client_ui::favorite_device::AddFavoriteDeviceWidget;
using client_ui::favorite_device::FavoriteDeviceItem;
using client_ui::favorite_device::FavoriteDeviceScene;
using client_ui::favorite_device::FavoriteDeviceView;

// A home window that hosts the pages' message windows, one at a time.
class TestHome : public client_ui::home::testing::NullHomeWindow {
public:
    // The window gets its size and is shown before the delegate is set, so code that reaches the
    // home window through the delegate finds a visible window of 920 x 680.
    TestHome() {
        window.resize(920, 680);
        window.show();
        client_ui::home::setMainWindowDelegate(this);
    }
    // Closes the open box while the delegate is still registered, then clears the delegate, so the
    // global pointer does not outlive this object.
    ~TestHome() override {
        closeMessageWindow();
        client_ui::home::setMainWindowDelegate(nullptr);
    }
    // The override is const but has to return a mutable widget, hence the cast on the member
    // window.
    QWidget* pageView() const override { return const_cast<QWidget*>(&window); }
    // Replaces whatever box is open. The new frame is a child of window, which therefore owns it,
    // and message follows the new frame from here on, even if the previous one is still on its way
    // out. The flags and the number passed in are ignored.
    ui_kit::GlobalMessageFrame* showMessageWindow(ui_kit::MessageContentWidget* widget, bool, bool, int,
                                                  bool) override {
        closeMessageWindow();
        auto* frame = new ui_kit::GlobalMessageFrame(false, false, window.size(), &window);
        frame->setContentWidget(widget, true, false);
        message = frame;
        return frame;
    }
    // Only asks the frame to close. The QPointer turns null when the frame is really deleted,
    // which may be later, so tests that need it gone wait for message to become null. With nothing
    // open the call does nothing.
    void closeMessageWindow() override {
        if (message) message->closeFrame();
    }
    // Records who asked and opens nothing. The null result means callers get no frame, and
    // loginAsks is the only trace of the request.
    ui_kit::GlobalMessageFrame* showUserLoginMessage(const client_ui::home::UserLoginMessageOptions& options) override {
        loginAsks.push_back(options.loginSource);
        return nullptr;
    }
    // The error box shown now, if any.
    ui_kit::ErrorMessageBox* errorBox() const { return message ? message->findChild<ui_kit::ErrorMessageBox*>() : nullptr; }

    // Parent of the message frames and, in the page tests, of the page itself.
    QWidget window;
    QPointer<ui_kit::GlobalMessageFrame> message;
    std::vector<QString> loginAsks;  // the sources of the sign-in boxes asked for
};

// Saves a PNG of the whole top-level window around the widget, not of the widget alone, into the
// directory named by the environment variable. With the variable unset or empty it returns at
// once, so ordinary runs write nothing.
void shoot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    widget->window()->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// Builds the state the presenter would hand to the view. The height is 60 per row, so three
// devices give 180, and an empty list gets 320 for its empty state.
fd::FavoriteDeviceViewState list(std::vector<fd::FavoriteDeviceItem> items) {
    fd::FavoriteDeviceViewState state;
    // The emptiness and the height are read before the vector is moved into the state; after the
    // move its size could no longer be relied on.
    state.empty = items.empty();
    state.contentHeight = items.empty() ? 320 : 60 * static_cast<int>(items.size());
    state.items = std::move(items);
    return state;
}

// Presses Add on values put straight into the fields and checks what is sent, which field is
// marked and that a second press sends nothing more.
TEST(FavoriteDeviceForm, OnlyAWellFormedIdCodeAndNameAreSent) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        const char* id;
        const char* code;
        QString name;
        bool sent;
        const char* marked;  // the field shown in error: "id", "code" or none
    };
    // The third row sits on both upper limits, 16 characters of code and 32 of name. The
    // full-width digits are decimal digits to Unicode, so a check by QChar::isDigit would let them
    // through; the form has to insist on ASCII ones.
    const Case cases[] = {
        {"123456789", "", QString(), true, ""},
        {"123456789", " Ab12 ", QStringLiteral("  Desk  "), true, ""},
        {"123456789", "abcdefghABCDEFGH", QString(32, QLatin1Char('n')), true, ""},
        {"12345678", "", QString(), false, "id"},
        {"12345678x", "", QString(), false, "id"},
        {"１２３４５６７８９", "", QString(), false, "id"},
        {"123456789", "ab-cd", QString(), false, "code"},
        {"123456789", "ab cd", QString(), false, "code"},
    };
    for (const Case& c : cases) {
        // A fresh form for each case: once a form has sent its values it stays busy and would
        // swallow the next press.
        AddFavoriteDeviceWidget form;
        QSignalSpy sent(&form, &AddFavoriteDeviceWidget::sigConfirmClicked);
        // Typed text goes through the fields' filters; set text the way a
        // paste or a pre-filled form would, then press Add.
        form.idEdit()->edit()->setText(QString::fromUtf8(c.id));
        form.codeEdit()->edit()->setText(QString::fromUtf8(c.code));
        form.nameEdit()->edit()->setText(c.name);
        // QAbstractButton::click does nothing on a disabled button, so Add is enabled by hand.
        // That way a refused case proves the check made on the press, not merely the button's
        // state.
        form.okButton()->setEnabled(true);
        form.okButton()->click();
        EXPECT_EQ(sent.count(), c.sent ? 1 : 0) << c.id << " / " << c.code << " / " << c.name.size();
        // The marker is wrapped in std::string because comparing two const char pointers with ==
        // would compare addresses, not text.
        EXPECT_EQ(form.idEdit()->error(), std::string(c.marked) == "id") << c.id;
        EXPECT_EQ(form.codeEdit()->error(), std::string(c.marked) == "code") << c.code;
        EXPECT_FALSE(form.nameEdit()->error());
        // What is sent is trimmed: " Ab12 " arrives as "Ab12" and "  Desk  " as "Desk". The signal
        // carries id, code and name in that order.
        if (sent.count() == 1) {
            EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral("123456789"));
            EXPECT_EQ(sent.at(0).at(1).toString(), QString::fromUtf8(c.code).trimmed());
            EXPECT_EQ(sent.at(0).at(2).toString(), c.name.trimmed());
            // Nobody has answered the first request, so the form is still busy and the count must
            // stay at 1.
            form.okButton()->click();
            EXPECT_EQ(sent.count(), 1) << "a busy form sends once";
        }
    }
}

TEST(FavoriteDeviceForm, TheRulesRefuseValuesPastTheirLimits) {
    using namespace client_ui::favorite_device;
    // An id is exactly nine digits with no rule on their value, so nine zeros pass.
    EXPECT_TRUE(isAcceptableFavoriteId(QStringLiteral("000000000")));
    EXPECT_FALSE(isAcceptableFavoriteId(QStringLiteral("1234567890")));
    // Eight digits and a line break make nine characters, so a check of the length alone would
    // accept this one.
    EXPECT_FALSE(isAcceptableFavoriteId(QStringLiteral("12345678\n")));
    // The code is optional: empty is fine, 16 characters are the most, and 17 are one too many.
    EXPECT_TRUE(isAcceptableFavoriteCode(QString()));
    EXPECT_FALSE(isAcceptableFavoriteCode(QString(17, QLatin1Char('a'))));
    // An accented letter is a letter to Unicode but not to this rule, which takes ASCII letters
    // and digits.
    EXPECT_FALSE(isAcceptableFavoriteCode(QStringLiteral("é")));
    // The name's limit counts characters, not bytes: these 32 would take 96 bytes in UTF-8 and
    // still pass, while 33 plain letters do not.
    EXPECT_TRUE(isAcceptableFavoriteName(QString(32, QChar(0x4E2D))));
    EXPECT_FALSE(isAcceptableFavoriteName(QString(33, QLatin1Char('n'))));
}

// Uses real key events, which pass through the field's filter, unlike the setText calls of the
// test above.
TEST(FavoriteDeviceForm, TypingEnablesAddOnTheNinthDigitAndRefusesOtherCharacters) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    AddFavoriteDeviceWidget form;
    form.show();
    EXPECT_FALSE(form.okButton()->isEnabled());
    // Ten keys are typed; the space and the letter are dropped, which leaves eight digits, one
    // short of an id, so Add stays disabled.
    QTest::keyClicks(form.idEdit()->edit(), QStringLiteral("12 3a45678"));
    EXPECT_EQ(form.idEdit()->text(), QStringLiteral("12345678"));
    EXPECT_FALSE(form.okButton()->isEnabled());
    QTest::keyClicks(form.idEdit()->edit(), QStringLiteral("9"));
    EXPECT_TRUE(form.okButton()->isEnabled());
    // A failed add returns the form to editing with Add enabled again.
    form.okButton()->click();
    // Nothing is connected to the form's signal here, so it stays in its loading state until
    // setLoading(false) plays the part of a failed answer.
    EXPECT_TRUE(form.isLoading());
    form.setLoading(false);
    EXPECT_TRUE(form.okButton()->isVisible());
    EXPECT_TRUE(form.okButton()->isEnabled());
}

// Both forms put the title, the three 448 x 72 cards 16 apart (each with
// its label and its 170 x 32 field) and the two 220-wide buttons where the
// form's design has them; the edit form names itself and its button
// differently and keeps the device's id fixed. Busy, the spinner covers
// Add, and nothing but the id of a new device can still be typed into.
TEST(FavoriteDeviceForm, BothFormsLayOutTheirFieldsAndLockThemWhileBusy) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The constructor without values makes the add form; the one given an id, code and name makes
    // the edit form.
    AddFavoriteDeviceWidget add;
    AddFavoriteDeviceWidget edit(QStringLiteral("123456789"), QStringLiteral("Ab12"), QStringLiteral("Desk"));
    // Holds the forms by reference because widgets cannot be copied. The idEditable flag also
    // tells the two forms apart in the checks on the state after loading.
    const struct {
        const char* name;
        AddFavoriteDeviceWidget& form;
        QString title;
        QString ok;
        bool idEditable;
    } forms[] = {
        {"add", add, ui_text::kAddFavoriteDevice, ui_text::kAdd, true},
        {"edit", edit, ui_text::kEdit, ui_text::kSave, false},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        AddFavoriteDeviceWidget& form = f.form;
        EXPECT_EQ(form.size(), QSize(496, 440));
        // The cards start 88 apart, 72 of height plus the gap of 16. The buttons are 8 apart and
        // end flush with the cards: 252 + 220 = 472 = 24 + 448.
        kit_test::expectChildGeometries(form, {{"titleLabel", {24, 24, 448, 24}},
                                               {"idWidget", {24, 88, 448, 72}},
                                               {"codeWidget", {24, 176, 448, 72}},
                                               {"nameWidget", {24, 264, 448, 72}},
                                               {"okBtn", {24, 384, 220, 32}},
                                               {"cancelBtn", {252, 384, 220, 32}}});
        for (const char* card : {"idWidget", "codeWidget", "nameWidget"}) {
            const auto* box = form.findChild<QWidget*>(QLatin1String(card));
            ASSERT_NE(box, nullptr);
            // Looks at direct children only, so labels nested inside the line edit do not count as
            // the card's own.
            const QList<QLabel*> labels = box->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_EQ(labels.size(), 1) << card;
            EXPECT_EQ(labels.front()->geometry(), QRect(16, 26, 214, 20)) << card;
            const auto* field = box->findChild<ui_kit::LineEditWidget*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(field, nullptr) << card;
            EXPECT_EQ(field->geometry(), QRect(263, 21, 170, 32)) << card;
        }
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), f.title);
        // A line under the title, on the row 72 only.
        const QImage shot = form.grab().toImage();
        // Column 10 lies left of the 24 margin, so the line has to run out past the content. Rows
        // 71 and 73 must match each other, which makes the line one pixel thick.
        EXPECT_NE(shot.pixel(10, 72), shot.pixel(10, 73));
        EXPECT_EQ(shot.pixel(10, 71), shot.pixel(10, 73));
        EXPECT_EQ(form.okButton()->text(), f.ok);
        EXPECT_EQ(form.idEdit()->isEditable(), f.idEditable);

        // The add form has no id yet and would keep its button disabled; enabling it by hand
        // starts both forms from the same state before they go busy.
        form.okButton()->setEnabled(true);
        form.setLoading(true);
        // The forms are never shown, so isVisible would be false for every child; isVisibleTo asks
        // whether the child would appear if the form did.
        EXPECT_FALSE(form.okButton()->isVisibleTo(&form));
        EXPECT_FALSE(form.cancelButton()->isEnabled());
        const auto* cover = form.findChild<QWidget*>(QStringLiteral("AddFavoriteDeviceLoadingWidget"));
        ASSERT_NE(cover, nullptr);
        EXPECT_TRUE(cover->isVisibleTo(&form));
        // The same rectangle as okBtn, so the spinner's cover takes exactly the place of the
        // hidden button.
        EXPECT_EQ(cover->geometry(), QRect(24, 384, 220, 32));
        const auto* spinner = cover->findChild<ui_kit::SpinIconWidget*>();
        ASSERT_NE(spinner, nullptr);
        // Centred in the cover: (220 - 24) / 2 = 98 and (32 - 24) / 2 = 4.
        EXPECT_EQ(spinner->geometry(), QRect(98, 4, 24, 24));
        EXPECT_TRUE(spinner->isRunning());
        EXPECT_FALSE(form.idEdit()->isEditable());
        EXPECT_FALSE(form.codeEdit()->isEditable());
        EXPECT_FALSE(form.nameEdit()->isEditable());

        form.setLoading(false);
        EXPECT_TRUE(form.okButton()->isVisibleTo(&form));
        // Leaving the busy state works out the button's state afresh instead of restoring the
        // earlier one: the add form's id is empty, so Add is disabled, while the edit form has its
        // id and can save.
        EXPECT_EQ(form.okButton()->isEnabled(), !f.idEditable) << "a new device's Add waits for its id again";
        EXPECT_TRUE(form.cancelButton()->isEnabled());
        EXPECT_FALSE(cover->isVisibleTo(&form));
        EXPECT_FALSE(spinner->isRunning());
        EXPECT_EQ(form.idEdit()->isEditable(), f.idEditable) << "the id of a saved device stays fixed";
        EXPECT_TRUE(form.codeEdit()->isEditable());
        EXPECT_TRUE(form.nameEdit()->isEditable());
    }
    // Read after the busy round trip, so locking and unlocking the fields must leave the saved
    // values as they were.
    EXPECT_EQ(edit.idEdit()->text(), QStringLiteral("123456789"));
    EXPECT_EQ(edit.codeEdit()->text(), QStringLiteral("Ab12"));
    EXPECT_EQ(edit.nameEdit()->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(edit.okButton()->isEnabled()) << "a saved device's form can be saved as it is";
}

TEST(FavoriteDeviceScene, ListsDevicesPlainlyOrTheEmptyState) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    FavoriteDeviceScene scene;
    // Covers a device without a note name, one whose name looks like markup, and a plain one. The
    // markup must come back as literal text.
    scene.setFavoriteDevices(list({{"111111111", "", L""}, {"222222222", "c0de", L"<b>Mum</b>"}, {"333333333", "", L"Dad"}}));
    ASSERT_EQ(scene.items().size(), 3);
    EXPECT_EQ(scene.height(), 180);
    // The third row starts at 2 x 60 = 120. Rows are 56 high, which leaves 4 between them, and 600
    // wide, which centres them in 680 with 40 on either side.
    EXPECT_EQ(scene.items()[2]->pos(), QPoint(40, 120));
    EXPECT_EQ(scene.items()[0]->shownName(), QStringLiteral("111111111")) << "no note name: the id, ungrouped";
    EXPECT_EQ(scene.items()[1]->shownName(), QStringLiteral("<b>Mum</b>"));
    EXPECT_EQ(scene.width(), 680);

    // Each part of a row where the row's form has it.
    FavoriteDeviceItem* row = scene.items()[0];
    EXPECT_EQ(row->size(), QSize(600, 56));
    QImage rowPicture(row->size(), QImage::Format_ARGB32);
    // Fills the picture with a colour the row does not use, so a pixel that still has it shows a
    // spot the row left unpainted.
    rowPicture.fill(QColor(0x10, 0xe0, 0x30));
    // DrawChildren without DrawWindowBackground leaves out Qt's own background fill, so the row
    // has to cover the green by its own painting.
    row->render(&rowPicture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NE(rowPicture.pixelColor(300, 50), QColor(0x10, 0xe0, 0x30)) << "the row's own background";
    // The loading widget shares the Connect button's rectangle. The spinner's position is relative
    // to that widget and centres it: (68 - 20) / 2 = 24 and (28 - 20) / 2 = 4.
    kit_test::expectChildGeometries(*row, {
        {"platfomIconLabel", QRect(16, 12, 32, 32)}, {"deviceNameLabel", QRect(60, 12, 386, 32)},
        {"editBtn", QRect(558, 12, 32, 32)},         {"connectBtn", QRect(478, 14, 68, 28)},
        {"loadingWidget", QRect(478, 14, 68, 28)},   {"spinIconWidget", QRect(24, 4, 20, 20)},
    });
    // Connecting puts the spinner in the Connect button's place, and back.
    auto* connectButton = row->findChild<QWidget*>(QStringLiteral("connectBtn"));
    auto* loading = row->findChild<QWidget*>(QStringLiteral("loadingWidget"));
    // The scene is not shown in this test, so the checks read isHidden, which reflects an explicit
    // hide and not whether the widget is on screen.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "connecting" : "no longer connecting");
        scene.setItemConnecting(QStringLiteral("111111111"), on);
        EXPECT_EQ(row->isConnecting(), on);
        EXPECT_EQ(connectButton->isHidden(), on);
        EXPECT_EQ(loading->isHidden(), !on);
    }

    // This rebuild deletes the rows, so row, connectButton and loading must not be touched from
    // here on.
    scene.setFavoriteDevices(list({}));
    EXPECT_TRUE(scene.isEmptyStateShown());
    // The height comes from the state's contentHeight, which list() sets to 320 when there are no
    // devices.
    EXPECT_EQ(scene.height(), 320);
    const QWidget* picture = scene.findChild<QWidget*>(QStringLiteral("emptyFavoritesPicture"));
    const QWidget* caption = scene.findChild<QWidget*>(QStringLiteral("emptyFavoritesLabel"));
    ASSERT_TRUE(picture && caption);
    // Both are centred in the width of 680: (680 - 140) / 2 = 270 and (680 - 240) / 2 = 220. The
    // picture ends at 262 and the caption starts 2 below it.
    EXPECT_EQ(picture->geometry(), QRect(270, 162, 140, 100));
    EXPECT_EQ(caption->geometry(), QRect(220, 264, 240, 24));
    scene.setFavoriteDevices(list({{"111111111", "", L""}}));
    EXPECT_FALSE(scene.isEmptyStateShown());
    // The caption was looked up before this rebuild and is read after it, so the scene has to hide
    // the empty state's widgets, not delete them as it does the rows.
    EXPECT_TRUE(caption->isHidden()) << "the caption goes with the picture";
}

// A row's menu runs its own event loop; a refresh of the list that comes in
// meanwhile deletes the row and its menu: the row must leave both alone once
// the menu returns.
TEST(FavoriteDeviceScene, ARefreshWhileARowsMenuIsOpenGoesCleanly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    FavoriteDeviceScene scene;
    scene.setFavoriteDevices(list({{"111111111", "", L"Mum"}}));
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    // Held in a QPointer because its turning null is how the test sees that the row was deleted.
    const QPointer<FavoriteDeviceItem> row = scene.items()[0];
    auto* edit = row->findChild<QWidget*>(QStringLiteral("editBtn"));
    ASSERT_NE(edit, nullptr);
    bool refreshedUnderTheMenu = false;
    // Has no parent and deletes itself once it has done its work. It can fire while the click
    // below is still blocked, because the menu's own loop delivers timer events too.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &scene, &refreshedUnderTheMenu] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Returns and tries again on the next tick until the popup is really on screen.
        if (!menu || !menu->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        refreshedUnderTheMenu = true;
        // Runs inside the menu's loop, with the row's click handler still on the stack below it.
        // That is the situation under test: the handler resumes after its row has been replaced.
        scene.setFavoriteDevices(list({{"111111111", "", L"Mum"}, {"222222222", "", L"Dad"}}));
    });
    poll->start(10);
    // Does not return until the menu has closed, so the timer has to be running already. The edit
    // pointer is dead by then and is not used again.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(refreshedUnderTheMenu);
    // Waits, since the old row may be deleted only on a later turn of the event loop.
    EXPECT_TRUE(kit_test::waitUntil([&] { return row.isNull(); }));
    ASSERT_EQ(scene.items().size(), 2);
    EXPECT_EQ(scene.items()[1]->shownName(), QStringLiteral("Dad"));
}

TEST(FavoriteDeviceScene, AnEditFormOutlivesARebuildAndStillNamesItsDevice) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The edit form opens in a message window, which the scene gets through the registered
    // delegate.
    TestHome home;
    FavoriteDeviceScene scene;
    scene.setFavoriteDevices(list({{"222222222", "c0de", L"Mum"}}));
    // Calls the handler directly and so skips the row's menu and its nested loop.
    scene.items()[0]->onEditClicked();
    QPointer<AddFavoriteDeviceWidget> form = scene.editForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isEditMode());
    EXPECT_EQ(form->codeEdit()->text(), QStringLiteral("c0de"));
    // The list is rebuilt while the form is open: its rows are deleted.
    scene.setFavoriteDevices(list({{"222222222", "c0de", L"Mum"}, {"333333333", "", L"Dad"}}));
    // Gives deferred deletions a turn, so the old rows are really gone before the form is used.
    QTest::qWait(10);
    ASSERT_FALSE(form.isNull());
    // The update comes from the scene, not from the row, so it still gets out after the row that
    // opened the form is deleted. Its arguments are id, code and name.
    QSignalSpy updates(&scene, &FavoriteDeviceScene::sigUpdateRequested);
    form->nameEdit()->edit()->setText(QStringLiteral("Mother"));
    form->okButton()->click();
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.at(0).at(0).toString(), QStringLiteral("222222222"));
    EXPECT_EQ(updates.at(0).at(2).toString(), QStringLiteral("Mother"));
    // The result closes the form; a device that was not found says so.
    Q_EMIT scene.sigItemEditOperationFinished(false, true);
    // The error box takes the form's place in TestHome, whose frame then closes and takes the form
    // with it a little later.
    ASSERT_TRUE(kit_test::waitUntil([&] { return form.isNull(); }));
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_EQ(home.errorBox()->titleLabel()->text(), ui_text::kAddFailed);
}

TEST(FavoriteDevicePage, LaysOutTheFirstListNoEarlierThan150MsAndNamesADecliningHost) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TestHome home;
    // Started before the page is built, so it never reads less than the page's own age. If the
    // page waits its 150 ms, the lower bound checked further down must hold.
    QElapsedTimer age;
    age.start();
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.show();
    // The page's own first refresh (a guest's empty list) runs on the first turn.
    QTest::qWait(20);
    // Taken just before render, and compared with a margin of 10 ms: at 139 the list must still be
    // empty, while at 145 the check is skipped because the layout may already be due.
    const qint64 renderedAt = age.elapsed();
    page.render(list({{"123456789", "", L"Mum"}}));
    // On a loaded machine the page may already be past its first 150 ms.
    if (renderedAt + 10 < FavoriteDeviceView::kFirstLayoutMs) {
        EXPECT_TRUE(page.scene()->items().isEmpty());
    }
    // The list given early is kept and laid out once the time has come, without a second render.
    ASSERT_TRUE(kit_test::waitUntil([&] { return page.scene()->items().size() == 1; }));
    EXPECT_GE(age.elapsed(), FavoriteDeviceView::kFirstLayoutMs);
    page.move(240, 48);
    shoot(&page, "favorites_list");
    // Calls the view method directly, so the form opens without the presenter's sign-in check that
    // a press of the header's button goes through.
    page.showAddFavoriteDevice();
    ASSERT_NE(page.addForm(), nullptr);
    QTest::keyClicks(page.addForm()->idEdit()->edit(), QStringLiteral("123456789"));
    shoot(&page, "favorites_add_form");
    home.closeMessageWindow();

    // Marks the row as connecting through the view alone; no attempt is running in the presenter.
    page.showFavoriteRemoteAssistStarted("123456789");
    EXPECT_TRUE(page.scene()->items()[0]->isConnecting());
    // The fields are the device id, the peer's own message and a code. With an empty message the
    // page words the error itself and shows the id in groups of three digits.
    page.showFavoriteRemoteAssistError({"123456789", L"", 2});
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_TRUE(home.errorBox()->contentLabel()->text().contains(QStringLiteral("123 456 789")));
    // Closing the error ends the item's connecting state.
    home.closeMessageWindow();
    // Closing the box reaches the row by way of the page and may take another turn of the event
    // loop, hence the wait.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !page.scene()->items()[0]->isConnecting(); }));

    // Code 0 with no message falls back to the general title.
    page.showFavoriteRemoteAssistError({"123456789", L"", 0});
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_EQ(home.errorBox()->titleLabel()->text(), ui_text::kUnableToInitiateRemoteAssistance);
}

// The header's add button is a picture (a blue plus on a white, bordered
// key) with the edition's word over it: the pictures hold no text.
TEST(FavoriteDevicePage, TheAddButtonIsDrawnFromItsPicture) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TestHome home;
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.show();
    ui_kit::SvgPushButton* add = page.addButton();
    ASSERT_TRUE(kit_test::waitUntil([&] { return add->isVisible(); }));
    EXPECT_EQ(add->size(), QSize(122, 32));
    const auto* title = page.findChild<ui_kit::ThemedLabel*>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textPixelSize(), 24);
    EXPECT_EQ(title->fontWeight(), 700) << "the page's title is bold";
    EXPECT_EQ(add->currentImage(), QStringLiteral(":/device/devicelist/add_favorite_normal.svg"));
    // Scaled back to the button's logical size, so the sample points below hold at any device
    // pixel ratio.
    const QImage image = add->grab().toImage().scaled(122, 32);
    const QColor plus = image.pixelColor(45, 16);
    EXPECT_GT(plus.blue(), 200);
    EXPECT_LT(plus.red(), 120);
    // Left of the plus, where the key itself shows. The border is sampled at the middle of the top
    // edge, 122 / 2 = 61.
    EXPECT_EQ(image.pixelColor(20, 16), QColor(Qt::white));
    EXPECT_LT(image.pixelColor(61, 0).lightness(), 240) << "the key's border";
    // The word is a label laid over the picture, so it can change with the edition while the same
    // four pictures are used.
    const auto* word = add->findChild<QLabel*>(QStringLiteral("addFavoriteText"));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text(), QStringLiteral("\u6dfb\u52a0")) << "the Chinese edition's word";
    EXPECT_TRUE(word->isVisible());
    for (const char* state : {"normal", "hover", "clicked", "disabled"}) {
        QFile picture(QStringLiteral(":/device/devicelist/add_favorite_%1.svg").arg(QLatin1String(state)));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << state;
        EXPECT_FALSE(picture.readAll().contains("<text")) << state;
    }
}

TEST(FavoriteDevicePage, ADecliningHostIsTitledInChineseInTheEnglishEditionToo) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Declared ahead of the home and the page, so it is in place before they are built and is
    // destroyed after them.
    const ui_text::testing::EnglishUiTexts english;
    TestHome home;
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.showFavoriteRemoteAssistError({"123456789", L"", 2});
    ASSERT_NE(home.errorBox(), nullptr);
    // Compared with a literal and not with a ui_text constant, because this title stays the same
    // in both editions while the sentence below it is translated.
    EXPECT_EQ(home.errorBox()->titleLabel()->text(), QStringLiteral("\u65e0\u6cd5\u53d1\u8d77\u8fdc\u7a0b\u534f\u52a9"));
    EXPECT_TRUE(home.errorBox()->contentLabel()->text().contains(QStringLiteral("declined")));
    // The previous box is still open; TestHome closes it when the next is shown, so errorBox()
    // already finds the new one.
    page.showFavoriteRemoteAssistError({"123456789", L"", 0});
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_EQ(home.errorBox()->titleLabel()->text(), ui_text::kUnableToInitiateRemoteAssistance);
    // The same code as before, but a message is present: it replaces the page's own wording and
    // the title is hidden.
    page.showFavoriteRemoteAssistError({"123456789", L"<b>busy</b>", 0});
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_TRUE(home.errorBox()->titleLabel()->isHidden()) << "a message of the peer's own comes without a title";
    // The label renders rich text, so the peer's markup has to arrive escaped, "<b>" as
    // "&lt;b&gt;", or it would be applied instead of shown.
    EXPECT_TRUE(home.errorBox()->contentLabel()->text().contains(QStringLiteral("&lt;b&gt;busy"))) << "shown as text";
}

// A connection started from the list: the Cancel of its password prompt and
// of its waiting box each reach the presenter, which ends the item's
// connecting state.
TEST(FavoriteDevicePage, EachCancelOfAConnectionEndsTheConnectingState) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TestHome home;
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.show();
    // The page's own first refresh (a guest's empty list) may land after a
    // list given now: give it again until it stands.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        page.render(list({{"123456789", "", L"Mum"}}));
        return page.scene()->items().size() == 1;
    }));
    // Looks the row up anew on each call, because a render may have replaced it since the last
    // one.
    const auto connecting = [&] { return page.scene()->items()[0]->isConnecting(); };
    // The second round can start only because the first cancel really ended the attempt; both use
    // the same device.
    for (const bool passwordPrompt : {true, false}) {
        // Sent from the scene as a row's Connect would send it. The row must show as connecting by
        // the time the emit returns, so there is no wait before the check.
        Q_EMIT page.scene()->sigConnectRequested(QStringLiteral("123456789"));
        ASSERT_TRUE(connecting()) << passwordPrompt;
        QWidget* box = nullptr;
        if (passwordPrompt) {
            page.showFavoriteRemoteAssistPasswordInput({"123456789", false});
            box = page.passwordBox();
        } else {
            page.showFavoriteRemoteAssistWaiting("123456789");
            box = page.waitingBox();
        }
        ASSERT_NE(box, nullptr) << passwordPrompt;
        // The prompt and the waiting box both name their button "cancelBtn", so one lookup serves
        // both.
        auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancelBtn"));
        ASSERT_NE(cancel, nullptr) << passwordPrompt;
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return !connecting(); })) << passwordPrompt;
    }
}

// Chooses the entry named `text` of the next popup menu once it is open (the
// item's menu runs its own event loop).
void pickFromNextMenu(const QString& text) {
    // On the heap and without a parent, because it has to go on after this function returns; it
    // deletes itself when it finds the menu. Call this before the click that opens the menu, since
    // that click blocks until the menu closes.
    auto* poll = new QTimer;
    // Takes a copy of text: the caller's string may be gone when the timer fires.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        // Stopped before the click below, so no further tick can act on the same menu.
        poll->stop();
        poll->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // No entry has that text: closing the menu lets its loop return, so the test fails on its
        // next check instead of hanging.
        menu->close();
    });
    poll->start(10);
}

// Each control of a listed favourite, clicked as the user clicks it, reaches
// the page's presenter with its one request: the menu's delete asks the
// presenter to delete (which then reports the list's count), the menu's edit
// opens the edit form and asks nothing, Connect starts the connection and
// Add (for a guest) asks for the sign-in box.
TEST(FavoriteDevicePage, EachControlOfAnItemReachesThePresenter) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TestHome home;
    auto owned = std::make_unique<fd::FavoriteDevicePresenter>();
    // Kept before ownership moves to the page; valid only as long as the page lives.
    fd::FavoriteDevicePresenter* presenter = owned.get();
    FavoriteDeviceView page(&home.window, std::move(owned));
    page.show();
    client_core::remote_assist::RemoteAssistSavedDeviceListChangedEvent saved;
    saved.listType = client_core::remote_assist::RemoteAssistSavedDeviceListType::Favorites;
    saved.success = true;
    saved.devices.push_back({"r-1", "pub-1", "123456789", "code1", "Mum", true, 0, 0});
    saved.devices.push_back({"r-2", "pub-2", "987654321", "code2", "Dad", true, 0, 0});
    // The page's own first refresh (a guest's empty list) may land after the
    // list: give it again until it stands.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        // Feeds the presenter, not the page, so it knows these devices and can find them when a
        // row asks for one.
        presenter->onSavedDeviceListChanged(saved);
        return page.scene()->items().size() == 2;
    }));
    std::vector<std::string> reports;
    // Keeps just the event names. These are how the test sees which request reached the presenter.
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { reports.push_back(call.name); }));
    // These row pointers are used to the end of the test, which works only because no step below
    // rebuilds the list.
    FavoriteDeviceItem* item = page.scene()->items()[0];
    ASSERT_TRUE(kit_test::waitUntil([&] { return item->isVisible(); }));
    auto* edit = item->findChild<QWidget*>(QStringLiteral("editBtn"));
    FavoriteDeviceItem* other = page.scene()->items()[1];
    ASSERT_NE(edit, nullptr);
    const auto editFormOpen = [&] { return page.scene()->editForm() != nullptr; };

    // Delete: the presenter finds the device and reports the count.
    pickFromNextMenu(ui_text::kRemoveDevice3);
    // Returns after the menu has closed, with the chosen entry already clicked by the timer.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        // Exactly one report: none would mean the request got lost, two that it was delivered
        // twice.
        return std::count(reports.begin(), reports.end(), "event_assistance_addlist_num") == 1;
    })) << "delete never reached the presenter";
    EXPECT_FALSE(editFormOpen());

    // Edit: the form opens in the list; the presenter hears nothing yet.
    ASSERT_TRUE(kit_test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // Cleared before the next step, so the emptiness checks below speak only of what the edit
    // does.
    reports.clear();
    pickFromNextMenu(ui_text::kEdit);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil(editFormOpen));
    EXPECT_TRUE(reports.empty());
    // It is the edit form of this row's device, filled with its values.
    AddFavoriteDeviceWidget* form = page.scene()->editForm();
    // The form is filled from the saved device, so it must carry the id, code and name given to
    // the presenter above.
    EXPECT_TRUE(form->isEditMode());
    EXPECT_EQ(form->assistId(), QStringLiteral("123456789"));
    EXPECT_EQ(form->idEdit()->text(), QStringLiteral("123456789"));
    EXPECT_EQ(form->codeEdit()->text(), QStringLiteral("code1"));
    EXPECT_EQ(form->nameEdit()->text(), QStringLiteral("Mum"));
    // The form's Cancel closes it, asking nothing.
    QTest::mouseClick(page.scene()->editForm()->findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !editFormOpen(); }));
    EXPECT_TRUE(reports.empty());

    // A save answered "no such device" closes the form under that error.
    ASSERT_TRUE(kit_test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    pickFromNextMenu(ui_text::kEdit);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil(editFormOpen));
    // Plays the answer "failed, device not found". The edit form closes on it, whereas the add
    // form stays open on the same answer.
    page.showFavoriteOperationFinished({false, true});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !editFormOpen(); }));
    ASSERT_NE(home.errorBox(), nullptr);
    EXPECT_EQ(home.errorBox()->titleLabel()->text(), ui_text::kAddFailed);
    // Closes the error and waits for its frame to go, so the steps below start with no box open.
    home.closeMessageWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !home.message; }));

    // Connect (on the other device): the presenter starts the attempt, which
    // shows as connecting.
    QTest::mouseClick(other->findChild<QPushButton*>(QStringLiteral("connectBtn")), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return other->isConnecting(); }));
    EXPECT_TRUE(reports.empty());
    // Ends the attempt from the presenter's side, and the row has to follow.
    presenter->onCancelRemoteControl("987654321");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !other->isConnecting(); }));

    // Add, for a guest: the presenter asks the home window for the sign-in box.
    QTest::mouseClick(page.findChild<QWidget*>(QStringLiteral("addFavoriteButton")), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return home.loginAsks.size() == 1; }));
    // One request carrying the page's own source name; as a guest, the user gets no add form.
    EXPECT_EQ(home.loginAsks, std::vector<QString>{QStringLiteral("favorite_device")});
    EXPECT_TRUE(reports.empty());

    // The hook refers to the local reports vector, so it is removed before that vector goes out of
    // scope.
    shared::reporting::testing::clearReportCallHook();
}

// The add form, filled and sent: the presenter hears the addition; the
// answer then closes the form, or keeps it (no longer busy) under an error
// box that names an unknown id or gives the plain failure; a request the
// presenter refuses also stops the form's wait under the plain failure.
TEST(FavoriteDevicePage, TheAddFormsAnswerClosesItOrShowsItsError) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const ui_text::testing::EnglishUiTexts english;
    TestHome home;
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.show();
    // Filled by the hook below, which holds it by reference, so the hook is cleared at the end.
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { reports.push_back(call.name); }));
    // Turns the label's HTML into plain text, so the comparison is about the words and not about
    // the markup around them.
    QTextDocument plain;
    // A box built without any wording shows its default text, which is taken here as the expected
    // plain failure instead of being spelled out.
    plain.setHtml(ui_kit::ErrorMessageBox(nullptr).contentLabel()->text());
    const QString plainFailure = plain.toPlainText();
    struct Case {
        const char* what;
        std::function<void()> answer;
        bool formCloses;
        QString errorTitle;  // empty: no error box
        QString errorContent;
    };
    const Case cases[] = {
        {"added",
         [&] {
             page.showFavoriteOperationFinished({true, false});
         },
         true,
         {},
         {}},
        {"unknown id",
         [&] {
             page.showFavoriteOperationFinished({false, true});
         },
         false, ui_text::kAddFailed, ui_text::kDeviceIDIsIncorrectOrDoesNot},
        {"failed",
         [&] {
             page.showFavoriteOperationFinished({false, false});
         },
         false,
         {},
         plainFailure},
        {"refused", [&] { page.showFavoriteOperationRejected(); }, false, {}, plainFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box of the previous case must be gone before the form opens, or the checks could
        // find that one.
        home.closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !home.message; }));
        reports.clear();
        page.showAddFavoriteDevice();
        QPointer<AddFavoriteDeviceWidget> form = page.addForm();
        ASSERT_TRUE(form);
        // Set directly, past the field's filter, so Add is enabled by hand as well.
        form->idEdit()->edit()->setText(QStringLiteral("123456789"));
        form->nameEdit()->edit()->setText(QStringLiteral("Mum"));
        form->okButton()->setEnabled(true);
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
        // Busy from the press until an answer comes; each case below supplies a different one.
        EXPECT_TRUE(form->isLoading());
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return std::count(reports.begin(), reports.end(), "event_assistance_add") == 1;
        })) << "the addition reaches the presenter";
        c.answer();
        if (c.formCloses) {
            // On success no other box takes the form's place, so message becomes null and the
            // page's pointer to the form with it.
            EXPECT_TRUE(kit_test::waitUntil([&] { return !home.message; }));
            EXPECT_EQ(page.addForm(), nullptr);
            continue;
        }
        // No wait between the answer and these checks: the error box has already replaced the
        // form's window, and the form would be gone after a few turns of the event loop.
        ASSERT_TRUE(form) << "the form stays while its window closes";
        EXPECT_FALSE(form->isLoading()) << "the form waits no longer";
        ASSERT_NE(home.errorBox(), nullptr);
        // An empty title is not compared. The box itself is still required in each case that keeps
        // the form.
        if (!c.errorTitle.isEmpty()) {
            EXPECT_EQ(home.errorBox()->titleLabel()->text(), c.errorTitle);
        }
        QTextDocument shown;
        shown.setHtml(home.errorBox()->contentLabel()->text());
        // Checks for containment, so the box may show more around the expected words.
        EXPECT_TRUE(shown.toPlainText().contains(c.errorContent)) << shown.toPlainText().toStdString();
    }
    shared::reporting::testing::clearReportCallHook();
}

// The connection's password prompt turns to its error state and closes as
// the presenter says, and so does the waiting box; with none open, nothing
// happens.
TEST(FavoriteDevicePage, TheConnectionBoxesShowTheErrorAndCloseOnThePresentersWord) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TestHome home;
    FavoriteDeviceView page(&home.window, std::make_unique<fd::FavoriteDevicePresenter>());
    page.show();
    // With no prompt or waiting box open these calls find nothing to act on, and they must not
    // open one either.
    page.showFavoriteRemoteAssistPasswordError();
    page.closeFavoriteRemoteAssistPasswordInput();
    page.closeFavoriteRemoteAssistBoxes();
    EXPECT_FALSE(home.message) << "nothing open, nothing shown";

    page.showFavoriteRemoteAssistPasswordInput({"123456789", false});
    QPointer<QWidget> prompt = page.passwordBox();
    ASSERT_TRUE(prompt);
    // Measured before the error appears; the extra line shows as growth, so no exact height is
    // tied down here.
    const int plainHeight = prompt->height();
    page.showFavoriteRemoteAssistPasswordError();
    EXPECT_GT(prompt->height(), plainHeight) << "the prompt grows its error line";
    // This closes the prompt alone; the loop below uses the call that closes whichever of the two
    // boxes is open.
    page.closeFavoriteRemoteAssistPasswordInput();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !home.message; }));

    for (const bool password : {true, false}) {
        SCOPED_TRACE(password);
        if (password) {
            page.showFavoriteRemoteAssistPasswordInput({"123456789", false});
        } else {
            page.showFavoriteRemoteAssistWaiting("123456789");
        }
        // Waits for the box to be on screen first, so the close acts on a visible window and the
        // null check after it cannot pass merely because nothing was opened.
        ASSERT_TRUE(kit_test::waitUntil([&] { return home.message && home.message->isVisible(); }));
        page.closeFavoriteRemoteAssistBoxes();
        EXPECT_TRUE(kit_test::waitUntil([&] { return !home.message; }));
    }
}

}  // namespace
