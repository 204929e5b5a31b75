// The login page's small widgets on a real X display: the digit boxes of a
// verification code (paste through the real clipboard, Backspace across
// boxes), the remembered-number menu and its rows, and the page's history.
#include "client_core/login/presenter/login_window.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTest>
#include <QTimer>

#include "client_ui/shell/features/login/new_ui/area_code_button.h"
#include "client_ui/shell/features/login/new_ui/history_phone_menu.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"
#include "client_ui/shell/features/login/new_ui/normal_login_window.h"
#include "client_ui/shell/features/login/new_ui/one_click_login_pages.h"
#include "client_ui/shell/features/login/new_ui/verify_code_edit.h"
#include "client_ui/shell/features/login/search_country/country_item.h"
#include "client_ui/shell/features/login/search_country/search_country_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::login {
namespace {

TEST(LoginInputParsing, PastedCodesAndHistoryEntries) {
    struct Paste {
        const char* text;
        const char* code;
    };
    for (const Paste& c : {Paste{"123456", "123456"}, Paste{"1 2 3 4 5 6", "123456"}, Paste{"12345", ""},
                           Paste{"1234567", ""}, Paste{"12a456", ""}, Paste{"１２３４５６", ""}, Paste{"12345\n", ""},
                           Paste{"123456\n", ""}, Paste{"\n12345", ""}, Paste{"", ""},
                           Paste{"12345:", ""}, Paste{"/23456", ""}, Paste{"098765", "098765"}}) {
        EXPECT_EQ(pastedVerificationCode(QString::fromUtf8(c.text)), QString::fromUtf8(c.code)) << c.text;
    }
    EXPECT_EQ(splitHistoryEntry(QStringLiteral("+44 7700900123")).areaCode, QStringLiteral("+44"));
    EXPECT_EQ(splitHistoryEntry(QStringLiteral("+44 7700900123")).number, QStringLiteral("7700900123"));
    EXPECT_TRUE(splitHistoryEntry(QStringLiteral("13800001234")).areaCode.isNull());
    EXPECT_EQ(splitHistoryEntry(QStringLiteral("13800001234")).number, QStringLiteral("13800001234"));
}

class LoginInputWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
};

TEST_F(LoginInputWidgetsTest, ASixDigitPasteFillsTheBoxesAndBackspaceWalksBack) {
    VerifyCodeEdit edit(6);
    edit.show();
    // The key releases below go to the focus widget, which an inactive
    // window does not have.
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    QSignalSpy finished(&edit, &VerifyCodeEdit::codeInputFinished);
    QApplication::clipboard()->setText(QStringLiteral("1 2 3 4 5"));
    edit.boxes().first()->setFocus();
    QTest::keySequence(edit.boxes().first(), QKeySequence::Paste);
    EXPECT_EQ(finished.count(), 0) << "five digits are refused";
    QApplication::clipboard()->setText(QStringLiteral("2 4 6 8 1 0"));
    QTest::keySequence(edit.boxes().first(), QKeySequence::Paste);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("246810"));
    EXPECT_EQ(edit.code(), QStringLiteral("246810"));
    EXPECT_TRUE(edit.isComplete());
    EXPECT_TRUE(edit.boxes().last()->hasFocus()) << "a pasted code leaves the focus at its end";

    // Backspace in the filled last box empties it and selects the digit
    // before; Backspace in an empty box empties the one before.
    // As on a display, the release reaches the box that has the focus then.
    auto backspace = [](QWidget* box) {
        QTest::keyPress(box, Qt::Key_Backspace);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Backspace);
    };
    CodeLineEdit* last = edit.boxes().last();
    last->setFocus();
    backspace(last);
    EXPECT_TRUE(last->text().isEmpty());
    EXPECT_TRUE(edit.boxes().at(4)->hasFocus());
    EXPECT_EQ(edit.boxes().at(4)->selectedText(), QStringLiteral("1"));
    last->setFocus();
    backspace(last);
    EXPECT_TRUE(edit.boxes().at(4)->text().isEmpty());
    EXPECT_TRUE(edit.boxes().at(4)->hasFocus());
}

// Typing walks to the next box; the code is finished only by a digit in
// the last box once every box holds one.
TEST_F(LoginInputWidgetsTest, DigitsTypedOneByOneWalkForwardAndFinishOnlyWhenAllAreThere) {
    VerifyCodeEdit edit(4);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    QSignalSpy finished(&edit, &VerifyCodeEdit::codeInputFinished);
    QSignalSpy emptied(&edit, &VerifyCodeEdit::sigDeleteCode);
    const QList<CodeLineEdit*> boxes = edit.boxes();
    ASSERT_EQ(boxes.size(), 4);
    // 40-wide boxes 16 apart, each over a 2-high line 32 below its top.
    EXPECT_EQ(edit.size(), QSize(4 * 40 + 3 * 16, 34));
    QList<const QFrame*> lines;
    for (const QFrame* frame : edit.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<const QLineEdit*>(frame)) lines.append(frame);
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i]->pos(), QPoint(56 * i, 0)) << i;
        EXPECT_EQ(boxes[i]->width(), 40) << i;
        EXPECT_EQ(lines[i]->geometry(), QRect(56 * i, 32, 40, 2)) << i;
    }
    EXPECT_FALSE(edit.isComplete());
    boxes[0]->setFocus();
    QTest::keyClick(boxes[0], Qt::Key_1);
    EXPECT_TRUE(boxes[1]->hasFocus());
    QTest::keyClick(boxes[1], Qt::Key_A);
    EXPECT_TRUE(boxes[1]->text().isEmpty()) << "a letter is no digit";
    EXPECT_TRUE(boxes[1]->hasFocus());

    boxes[3]->setFocus();
    QTest::keyClick(boxes[3], Qt::Key_4);
    EXPECT_EQ(finished.count(), 0) << "a box before the last is empty";
    EXPECT_TRUE(boxes[3]->hasFocus()) << "there is no box after the last";
    EXPECT_FALSE(edit.isComplete());

    boxes[1]->setFocus();
    QTest::keyClick(boxes[1], Qt::Key_2);
    QTest::keyClick(boxes[2], Qt::Key_3);
    EXPECT_EQ(finished.count(), 0) << "the last digit typed was not in the last box";
    EXPECT_TRUE(edit.isComplete());
    EXPECT_TRUE(boxes[3]->hasFocus());
    EXPECT_EQ(boxes[3]->selectedText(), QStringLiteral("4")) << "the next box's digit is selected";
    QTest::keyClick(boxes[3], Qt::Key_5);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("1235"));

    // Only the first box takes a whole code from the clipboard; another
    // pastes as any one-character edit does.
    QApplication::clipboard()->setText(QStringLiteral("987654"));
    boxes[2]->setFocus();
    boxes[2]->selectAll();
    QTest::keySequence(boxes[2], QKeySequence::Paste);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("1"));
    EXPECT_EQ(boxes[2]->text(), QStringLiteral("9"));

    // Backspace in the filled first box leaves the boxes as they are.
    boxes[0]->setFocus();
    QTest::keyRelease(boxes[0], Qt::Key_Backspace);
    EXPECT_TRUE(boxes[0]->hasFocus());
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("1"));

    const int emptiedBefore = emptied.count();
    boxes[2]->setFocus();
    edit.clear();
    EXPECT_TRUE(edit.code().isEmpty());
    EXPECT_TRUE(boxes[0]->hasFocus());
    EXPECT_EQ(emptied.count() - emptiedBefore, 4) << "each box that held a digit says so";
    QTest::keyRelease(boxes[0], Qt::Key_Backspace);
    EXPECT_TRUE(boxes[0]->hasFocus()) << "there is no box before the first";

    // Emptying the first box keeps the keys there.
    QTest::keyClick(boxes[0], Qt::Key_7);
    boxes[0]->setFocus();
    boxes[0]->selectAll();
    QTest::keyClick(boxes[0], Qt::Key_Delete);
    EXPECT_TRUE(boxes[0]->text().isEmpty());
    EXPECT_TRUE(boxes[0]->hasFocus());

    // A six-digit code fills the four boxes it has.
    QApplication::clipboard()->setText(QStringLiteral("246810"));
    boxes[0]->setFocus();
    QTest::keySequence(boxes[0], QKeySequence::Paste);
    EXPECT_EQ(edit.code(), QStringLiteral("2468"));
}

// Clearing puts the keys back in the first box, however few boxes there are.
TEST_F(LoginInputWidgetsTest, ClearingATwoBoxCodeFocusesItsFirstBox) {
    VerifyCodeEdit edit(2);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.boxes().last()->setFocus();
    QTest::keyClick(edit.boxes().last(), Qt::Key_3);
    ASSERT_TRUE(edit.boxes().last()->hasFocus());
    edit.clear();
    EXPECT_TRUE(edit.code().isEmpty());
    EXPECT_TRUE(edit.boxes().first()->hasFocus());
}

// A press that is let go outside the widget is no click: the pointer was
// dragged off it.
TEST_F(LoginInputWidgetsTest, APressReleasedOutsideOrByAnotherButtonClicksNothing) {
    AreaCodeButton areaCode;
    HistoryPhoneMenuItem historyRow(QStringLiteral("+44 7700900123"));
    CountryItem countryRow(QStringLiteral("United Kingdom"), QStringLiteral("44"));
    struct Clickable {
        QWidget* widget;
        QSignalSpy clicked;
    };
    Clickable rows[] = {{&areaCode, QSignalSpy(&areaCode, &AreaCodeButton::btnClicked)},
                        {&historyRow, QSignalSpy(&historyRow, &HistoryPhoneMenuItem::menuItemClicked)},
                        {&countryRow, QSignalSpy(&countryRow, &CountryItem::sendItemSelected)}};
    for (Clickable& row : rows) {
        const QPoint inside = row.widget->rect().center();
        QTest::mousePress(row.widget, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(row.widget, Qt::LeftButton, {}, row.widget->rect().bottomRight() + QPoint(5, 5));
        EXPECT_EQ(row.clicked.count(), 0) << row.widget->metaObject()->className();
        QTest::mousePress(row.widget, Qt::RightButton, {}, inside);
        QTest::mouseRelease(row.widget, Qt::RightButton, {}, inside);
        EXPECT_EQ(row.clicked.count(), 0) << row.widget->metaObject()->className() << ": right button";
        QTest::mousePress(row.widget, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(row.widget, Qt::LeftButton, {}, inside);
        EXPECT_EQ(row.clicked.count(), 1) << row.widget->metaObject()->className();
    }
}

// A row matches by name, whatever the case, or by the start of its calling
// code, typed with or without its plus sign; a plus sign alone matches none.
TEST_F(LoginInputWidgetsTest, ACountryRowMatchesItsNameOrTheStartOfItsCode) {
    CountryItem row(QStringLiteral("United Kingdom"), QStringLiteral("44"));
    struct Case {
        const char* text;
        bool shown;
    };
    for (const Case& c : {Case{"", true}, Case{"king", true}, Case{"UNITED", true}, Case{"4", true},
                          Case{"44", true}, Case{"+44", true}, Case{"+4", true}, Case{"444", false},
                          Case{"+", false}, Case{"++44", false}, Case{"1", false}, Case{"France", false}}) {
        EXPECT_EQ(row.applyFilter(QString::fromUtf8(c.text)), c.shown) << c.text;
        EXPECT_EQ(!row.isHidden(), c.shown) << c.text;
    }
    row.applyFilter(QStringLiteral("king"));
    EXPECT_EQ(row.titleLabel()->text().count(QStringLiteral("<span")), 1);
    row.applyFilter(QString());
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("United Kingdom")) << "an empty search drops the highlight";
    EXPECT_EQ(row.codeLabel()->text(), QStringLiteral("+44"));
}

// The country picker's parts and its rows sit where the form puts them.
TEST_F(LoginInputWidgetsTest, TheCountryPickerAndItsRowsKeepTheirPlaces) {
    CountryItem row(QStringLiteral("United Kingdom"), QStringLiteral("44"));
    EXPECT_EQ(row.size(), QSize(616, 40));
    EXPECT_EQ(row.titleLabel()->geometry(), QRect(12, 0, 400, 40));
    EXPECT_EQ(row.codeLabel()->geometry(), QRect(552, 0, 52, 40));

    SearchCountryWidget picker;
    EXPECT_EQ(picker.size(), QSize(680, 480));
    kit_test::expectChildGeometries(picker, {
        {"titleWidget", {0, 0, 584, 32}},      {"closeBtn", {632, 0, 48, 32}},
        {"backBtn", {32, 64, 24, 24}},         {"editWidget", {68, 58, 580, 36}},
        {"searchIconLabel", {12, 8, 20, 20}},  {"searchLineEdit", {36, 8, 500, 20}},
        {"clearBtn", {552, 8, 20, 20}},
    });
    // The search field's hint keeps its grey once the field is polished.
    auto* search = picker.findChild<QLineEdit*>(QStringLiteral("searchLineEdit"));
    ASSERT_NE(search, nullptr);
    search->ensurePolished();
    EXPECT_EQ(search->palette().color(QPalette::Active, QPalette::PlaceholderText),
              ui_kit::themeColor(client::theme::kTextGray141));
}

TEST_F(LoginInputWidgetsTest, TheTurningIconStartsUprightAfterEachLoadingAndEachSwitch) {
    LoginSubmitButton button({QSize(200, 40), QString(), QString(), Qt::red, Qt::green, Qt::blue, Qt::gray,
                              QStringLiteral("Sign in"), QString()});
    const auto turnAndCheck = [&](const std::function<void()>& end, const char* what) {
        button.startLoading();
        ASSERT_TRUE(kit_test::waitUntil([&] { return button.angle() != 0; })) << what;
        end();
        EXPECT_EQ(button.angle(), 0) << what;
    };
    turnAndCheck([&] { button.stopLoading(); }, "stopLoading");
    EXPECT_EQ(button.text(), QStringLiteral("Sign in"));
    turnAndCheck([&] { button.setButtonEnabled(false); }, "setButtonEnabled");
    EXPECT_FALSE(button.isEnabled());
    button.stopLoading();
}

// Loading turns the icon 5 degrees every 10 ms, a whole turn bringing it
// back upright.
TEST_F(LoginInputWidgetsTest, TheTurningIconStepsFiveDegreesEveryTenMilliseconds) {
    LoginSubmitButton button({QSize(200, 40), QString(), QString(), Qt::red, Qt::green, Qt::blue, Qt::gray,
                              QStringLiteral("Sign in"), QString()});
    button.startLoading();
    auto* timer = button.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_TRUE(button.text().isEmpty()) << "the icon in place of the text";
    timer->stop();
    const int start = button.angle();
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    EXPECT_EQ(button.angle(), (start + 5) % 360);
    for (int tick = 1; tick < 72; ++tick) QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(button.angle(), start);
}

// While loading, the turning icon stands in the middle of the button.
TEST_F(LoginInputWidgetsTest, TheLoadingIconIsPaintedInTheMiddleOfTheButton) {
    client_ui::login::registerLoginResources();
    const QString icon = QStringLiteral(":/login/ic_login_refresh.svg");
    LoginSubmitButton button({QSize(200, 40), icon, icon, Qt::red, Qt::green, Qt::blue, Qt::gray,
                              QStringLiteral("Sign in"), QString()});
    ASSERT_FALSE(button.icon().isNull());
    button.startLoading();
    button.findChild<QTimer*>()->stop();
    ASSERT_EQ(button.angle(), 0);
    const QImage shown = button.grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    // Everything but the fill (and the rounded corners) is the icon.
    QRect drawn;
    for (int y = 4; y < shown.height() - 4; ++y) {
        for (int x = 4; x < shown.width() - 4; ++x) {
            if (QColor(shown.pixel(x, y)) != QColor(Qt::red)) drawn |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(drawn.isEmpty()) << "no icon drawn";
    const QSize size = button.iconSize() * ratio;
    EXPECT_LE(std::abs(drawn.center().x() - qRound(100 * ratio)), qRound(2 * ratio)) << drawn.x();
    EXPECT_LE(std::abs(drawn.center().y() - qRound(20 * ratio)), qRound(2 * ratio)) << drawn.y();
    EXPECT_LE(drawn.width(), size.width() + 1);
    EXPECT_LE(drawn.height(), size.height() + 1);
    button.stopLoading();
}

// The fill follows the pointer: hover on entering, pressed while held,
// hover again when let go over the button, normal when let go outside or
// on leaving, and the disabled fill over all of them.
TEST_F(LoginInputWidgetsTest, TheSubmitButtonsFillFollowsThePointer) {
    QWidget host;
    host.resize(240, 60);
    auto* button = new LoginSubmitButton({QSize(200, 40), QString(), QString(), Qt::red, Qt::green, Qt::blue,
                                          Qt::gray, QStringLiteral("Sign in"), QString()},
                                         &host);
    button->move(20, 10);
    // The real pointer stays away, so that only the events below reach it.
    QCursor::setPos(5, 5);
    ASSERT_TRUE(kit_test::waitUntil([] { return QCursor::pos() == QPoint(5, 5); }));
    host.move(200, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QPoint fill(6, 20);
    const auto fillColor = [&] { return QColor(button->grab().toImage().pixel(fill)); };
    EXPECT_EQ(fillColor(), QColor(Qt::red)) << "starts normal";
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(fillColor(), QColor(Qt::green));
    QTest::mousePress(button, Qt::LeftButton, {}, fill);
    EXPECT_EQ(fillColor(), QColor(Qt::blue));
    QTest::mouseRelease(button, Qt::LeftButton, {}, fill);
    EXPECT_EQ(fillColor(), QColor(Qt::green)) << "let go over it";
    QTest::mousePress(button, Qt::LeftButton, {}, fill);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-10, -10));
    EXPECT_EQ(fillColor(), QColor(Qt::red)) << "let go outside";
    QApplication::sendEvent(button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(fillColor(), QColor(Qt::red)) << "left";
    button->setButtonEnabled(false);
    EXPECT_EQ(fillColor(), QColor(Qt::gray));
}

// The calling-code button: 68 x 24, its code 2 below the top in a width
// rounded up to fours, the 24-pixel arrow right after it; the arrow has a
// look of its own for hover and for a left press, and leaving restores it.
TEST_F(LoginInputWidgetsTest, TheAreaCodeButtonKeepsItsPlacesAndShowsEachLook) {
    AreaCodeButton button;
    EXPECT_EQ(button.size(), QSize(68, 24));
    EXPECT_TRUE(button.isMainlandCode()) << "+86 to start with";
    const auto* label = button.findChild<ui_kit::ThemedLabel*>();
    auto* arrow = button.findChild<QSvgWidget*>();
    ASSERT_TRUE(label && arrow);
    for (const char* code : {"1", "+44", "852", "+1234", "7"}) {
        button.setAreaCode(QLatin1String(code));
        const QString shown = button.areaCode();
        EXPECT_EQ(shown.front(), QLatin1Char('+')) << code;
        EXPECT_EQ(shown.mid(1), QLatin1String(code).mid(code[0] == '+' ? 1 : 0)) << code;
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(shown);
        const int width = label->width();
        EXPECT_TRUE(width % 4 == 0 && width >= textWidth && width < textWidth + 4) << code << ": " << width;
        EXPECT_EQ(label->geometry(), QRect(0, 2, width, 24)) << code;
        EXPECT_EQ(arrow->geometry(), QRect(width, 0, 24, 24)) << code;
    }
    EXPECT_FALSE(button.isMainlandCode());
    // A code whose text is a whole number of fours wide gets no more.
    bool exact = false;
    for (int digits = 1; digits <= 6 && !exact; ++digits) {
        for (const char* tail : {"", "-", "a", "b", "w", " ", "m", "i"}) {
            const QString code = QString(digits, QLatin1Char('1')) + QLatin1String(tail);
            const int textWidth = QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('+') + code);
            if (textWidth % 4 != 0) continue;
            button.setAreaCode(code);
            EXPECT_EQ(label->width(), textWidth) << code.toStdString();
            exact = true;
            break;
        }
    }
    EXPECT_TRUE(exact) << "no code of a whole number of fours in this font";

    // The real pointer stays away, so that only the events below reach it.
    QCursor::setPos(5, 5);
    ASSERT_TRUE(kit_test::waitUntil([] { return QCursor::pos() == QPoint(5, 5); }));
    button.move(200, 200);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    const auto look = [&] { return arrow->grab().toImage(); };
    const QImage normal = look();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    const QImage hover = look();
    EXPECT_NE(hover, normal);
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(look(), hover) << "only the left button presses";
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(4, 4));
    const QImage pressed = look();
    EXPECT_NE(pressed, hover);
    EXPECT_NE(pressed, normal);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(look(), normal);
}

// A remembered number's row is white, light grey under the pointer and
// darker grey while the left button holds it.
TEST_F(LoginInputWidgetsTest, AHistoryRowsFillFollowsThePointer) {
    HistoryPhoneMenuItem row(QStringLiteral("+44 7700900123"));
    // The real pointer stays away, so that only the events below reach it.
    QCursor::setPos(5, 5);
    ASSERT_TRUE(kit_test::waitUntil([] { return QCursor::pos() == QPoint(5, 5); }));
    row.move(200, 200);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const QPoint fill(6, 13);  // left of the number
    const auto shows = [&](client::theme::ThemeColorToken token) {
        return kit_test::paintedAs(row.grab().toImage(), fill, {token});
    };
    EXPECT_TRUE(shows(client::theme::kFillSolidWhite));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(shows(client::theme::kFillGray233));
    QTest::mousePress(&row, Qt::RightButton, {}, fill);
    EXPECT_TRUE(shows(client::theme::kFillGray233)) << "only the left button presses";
    QTest::mousePress(&row, Qt::LeftButton, {}, fill);
    EXPECT_TRUE(shows(client::theme::kFillGray224));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_TRUE(shows(client::theme::kFillSolidWhite));

    // The menu says when it closes, and goes.
    QPointer<HistoryPhoneMenu> menu = new HistoryPhoneMenu({QStringLiteral("5550100")});
    QSignalSpy closed(menu.data(), &HistoryPhoneMenu::sigCloseWindow);
    menu->showAt(QPoint(300, 300));
    menu->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return menu.isNull();
    }));
}

TEST_F(LoginInputWidgetsTest, TheMenuSizesToItsRowsAndRowsShowNumbersOnly) {
    HistoryPhoneMenu menu(
        {QStringLiteral("+86 13800001234"), QStringLiteral("+44 7700900123"), QStringLiteral("5550100")});
    EXPECT_EQ(menu.size(), QSize(258, 142));
    ASSERT_EQ(menu.items().size(), 3);
    EXPECT_EQ(menu.items().at(1)->shownText(), QStringLiteral("7700900123"));
    EXPECT_EQ(menu.items().at(2)->shownText(), QStringLiteral("5550100"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menu.items().at(i)->geometry(), QRect(25, 26 + 32 * i, 208, 26)) << "row " << i;
    kit_test::expectChildGeometries(*menu.items().at(0),
                                    {{"textLabel", QRect(12, 3, 168, 20)}, {"deleteBtn", QRect(182, 5, 16, 16)}});
    menu.showAt(QPoint(300, 300));
    EXPECT_EQ(menu.pos(), QPoint(280, 280)) << "its shadow's margin before the point";
    menu.hide();
    QSignalSpy deleted(&menu, &HistoryPhoneMenu::deleteBtnClicked);
    menu.items().at(1)->onDeleteBtnClicked();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), QStringLiteral("+44 7700900123")) << "the whole entry";
}

// The history menu opened from the page's button, each row clicked as the
// user clicks it: a row fills the page with its own entry, a row's delete
// button asks to forget its own entry; either closes the menu.
TEST_F(LoginInputWidgetsTest, EachHistoryRowActsOnItsOwnEntry) {
    const QStringList entries{QStringLiteral("+86 13800001234"), QStringLiteral("+44 7700900123"),
                              QStringLiteral("+49 15123456789")};
    NormalLoginWindow page(entries, kSmsQrLogin);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy deleted(&page, &NormalLoginWindow::sendDeletePhone);
    const auto openMenu = [&]() -> HistoryPhoneMenu* {
        QTest::mouseClick(page.historyButton(), Qt::LeftButton, {}, page.historyButton()->rect().center());
        HistoryPhoneMenu* menu = nullptr;
        EXPECT_TRUE(kit_test::waitUntil([&] {
            menu = page.findChild<HistoryPhoneMenu*>();
            return menu && menu->isVisible();
        }));
        return menu;
    };
    const auto closes = [&](HistoryPhoneMenu* menu) {
        QPointer<HistoryPhoneMenu> guard(menu);
        return kit_test::waitUntil([&] { return guard.isNull() || !guard->isVisible(); });
    };

    HistoryPhoneMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    HistoryPhoneMenuItem* second = menu->items().at(1);
    // The row under the pointer is highlighted, and only while it is there.
    const QPoint secondsMiddle = second->mapToGlobal(QPoint(40, second->height() / 2));
    ASSERT_TRUE(kit_test::movePointer(secondsMiddle - QPoint(0, second->height())));
    const QImage plainRow = second->grab().toImage();
    ASSERT_TRUE(kit_test::movePointer(secondsMiddle));
    EXPECT_TRUE(kit_test::waitUntil([&] { return second->grab().toImage() != plainRow; })) << "no highlight";
    ASSERT_TRUE(kit_test::movePointer(secondsMiddle - QPoint(0, second->height())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return second->grab().toImage() == plainRow; })) << "the highlight stays";
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(40, second->height() / 2));
    EXPECT_TRUE(closes(menu));
    EXPECT_TRUE(kit_test::waitUntil([&] { return page.phoneNumberEdit()->text() == QStringLiteral("7700900123"); }))
        << page.phoneNumberEdit()->text().toStdString();
    EXPECT_EQ(page.areaCodeButton()->areaCode(), QStringLiteral("+44"));
    EXPECT_EQ(deleted.count(), 0);

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ui_kit::SvgPushButton* remove = menu->items().at(2)->deleteButton();
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    EXPECT_TRUE(closes(menu));
    ASSERT_TRUE(kit_test::waitUntil([&] { return deleted.count() == 1; }));
    EXPECT_EQ(deleted.at(0).at(0).toString(), entries.at(2)) << "the whole entry of that row";
    EXPECT_EQ(page.phoneNumberEdit()->text(), QStringLiteral("7700900123")) << "a delete fills nothing in";
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items().size(), 2) << "the deleted entry is gone from the menu";
    menu->close();
    // The clear button beside the number empties it.
    QTest::mouseClick(page.clearPhoneButton(), Qt::LeftButton, {}, page.clearPhoneButton()->rect().center());
    EXPECT_TRUE(page.phoneNumberEdit()->text().isEmpty());
}

TEST_F(LoginInputWidgetsTest, AnEntryFillsThePageAndDeletingTheLastHidesTheHistory) {
    NormalLoginWindow page({QStringLiteral("+44 7700900123")}, kSmsQrLogin);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.historyButton()->isVisibleTo(&page));
    EXPECT_EQ(page.clearPhoneButton()->pos(), QPoint(238, 8));
    page.onMenuItemClicked(QStringLiteral("+44 7700900123"));
    EXPECT_EQ(page.areaCodeButton()->areaCode(), QStringLiteral("+44"));
    EXPECT_EQ(page.phoneNumberEdit()->text(), QStringLiteral("7700900123"));
    EXPECT_EQ(page.phoneNumberEdit()->maxLength(), 13) << "the limit of the entry's code";
    page.onMenuItemClicked(QStringLiteral("+49 151234567890"));
    EXPECT_EQ(page.phoneNumberEdit()->text(), QStringLiteral("151234567890")) << "a longer number is not cut";
    page.onMenuItemClicked(QStringLiteral("+86 13800138000"));
    EXPECT_EQ(page.phoneNumberEdit()->maxLength(), 11);
    EXPECT_EQ(page.phoneNumberEdit()->text(), QStringLiteral("13800138000"));
    QSignalSpy deleted(&page, &NormalLoginWindow::sendDeletePhone);
    page.onDeleteBtnClicked(QStringLiteral("+44 7700900123"));
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(page.historyButton()->isVisibleTo(&page));
    EXPECT_EQ(page.clearPhoneButton()->pos(), QPoint(266, 8));
    page.setCountryCode(QStringLiteral("86"));
    EXPECT_TRUE(page.areaCodeButton()->isMainlandCode());
    EXPECT_EQ(page.phoneNumberEdit()->maxLength(), 11);
}

// The remembered numbers come from a file any program of the user may have
// written: the code of an entry is shown as its characters, never as markup
// (a rich label would load an <img> of any local path while it lays out).
TEST_F(LoginInputWidgetsTest, AnEntrysCodeShowsAsItsOwnCharacters) {
    const QString code = QStringLiteral("+<b>44</b>");
    NormalLoginWindow page({code + QStringLiteral(" 7700900123")}, kSmsQrLogin);
    page.onMenuItemClicked(code + QStringLiteral(" 7700900123"));
    const auto* label = page.areaCodeButton()->findChild<ui_kit::ThemedLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(page.areaCodeButton()->areaCode(), code);
    const int literalWidth = QFontMetrics(label->font()).horizontalAdvance(code);
    EXPECT_GE(label->sizeHint().width(), literalWidth) << "drawn as markup";
}

}  // namespace
}  // namespace client_ui::login

namespace client_ui::login {
namespace {

TEST(OneClickPageTest, AnEarlierLoadingTimerDoesNotEndALaterSignIn) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    OneClickLoginPage::setLoadingTimeoutForTesting(300);
    PoBoOneClickLoginPage page;
    page.setTokenLoginContext(QStringLiteral("tok"), QStringLiteral("1380000"));
    EXPECT_EQ(page.accountLabel()->text(), QStringLiteral("138******"));
    page.startLoading();
    page.stopLoading();
    QTest::qWait(150);
    page.startLoading();  // the second sign-in starts 150 ms into the first timer
    QTest::qWait(200);    // the first timer has fired by now
    EXPECT_TRUE(page.loginButton()->isLoading());
    QSignalSpy submitted(&page, &OneClickLoginPage::sigOneKeyLogin);
    page.onLoginBtnClicked();
    EXPECT_EQ(submitted.count(), 0) << "no second submit while one runs";
    EXPECT_TRUE(kit_test::waitUntil([&] { return !page.loginButton()->isLoading(); }, 2000));
    page.onLoginBtnClicked();
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("tok"));
    EXPECT_FALSE(submitted.at(0).at(1).toBool());
    OneClickLoginPage::setLoadingTimeoutForTesting(5000);
}

}  // namespace
}  // namespace client_ui::login
