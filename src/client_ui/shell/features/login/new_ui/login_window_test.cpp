// The login window on a real X display: its SMS page driven with QTest keys
// and clicks through a real presenter (no model behind it), its error and
// agreement boxes, the QR area and the calling-code picker.
#include "client_core/login/presenter/login_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"
#include "client_ui/shell/features/login/new_ui/area_code_button.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"
#include "client_ui/shell/features/login/new_ui/normal_login_window.h"
#include "client_ui/shell/features/login/new_ui/one_click_login_pages.h"
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/login/new_ui/user_agree_message_box.h"
#include "client_ui/shell/features/login/search_country/country_item.h"
#include "client_ui/shell/features/login/search_country/country_list_scene.h"
#include "client_ui/shell/features/login/search_country/search_country_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "tests/support/child_process.h"

namespace client_ui::login {
namespace {

void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// The error box's text as shown, or empty while no error box is shown.
QString errorBoxText(NewLoginMainWindow* window) {
    if (!window->messageFrame()) return {};
    auto* box = window->messageFrame()->findChild<ui_kit::ErrorMessageBox*>();
    if (!box) return {};
    QTextDocument document;
    document.setHtml(box->contentLabel()->text());
    return document.toPlainText();
}

// The sentence a label paints: the pieces of one line as drawn, the lines
// joined with `wrap` (what a line break stands for in the edition).
QString paintedSentence(QWidget* label, const QString& wrap) {
    QString sentence;
    double lineTop = -1;
    for (const ui_kit::DrawnText& piece : ui_kit::drawnTexts(label)) {
        if (lineTop >= 0 && piece.rect.top() > lineTop + 2) sentence = sentence.trimmed() + wrap;
        lineTop = piece.rect.top();
        sentence += piece.text;
    }
    return sentence.trimmed();
}

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        NormalLoginWindow::setCountdownIntervalForTesting(countdownStepMs());
        open(kSmsQrLogin);
        ASSERT_NE(page, nullptr);
    }

    virtual int countdownStepMs() const { return 1000; }

    // The window as the client opens it on the page of `initial`.
    void open(UserLoginType initial) {
        top.reset();
        content = new NewLoginMainWindow(initial, QStringLiteral("id-1"), QStringLiteral("home"));
        content->setPresenter(std::make_unique<LoginPresenter>(content, nullptr));
        top = std::make_unique<LoginTopLevelWindow>(content);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        page = content->normalLoginPage();  // none yet on a one-click start
    }

    // The real pointer, moved over `widget`'s centre or beside its window.
    static bool pointAt(QWidget* widget) { return kit_test::movePointer(widget->mapToGlobal(widget->rect().center())); }
    bool pointAwayFromTheWindow() const {
        return kit_test::movePointer(top->frameGeometry().bottomRight() + QPoint(40, 40));
    }

    void clickSendCode() { QTest::mouseClick(page->sendSmsCodeButton(), Qt::LeftButton); }

    std::unique_ptr<LoginTopLevelWindow> top;
    NewLoginMainWindow* content = nullptr;
    NormalLoginWindow* page = nullptr;
};

TEST_F(LoginWindowTest, ThePhonePageAsksForTheAgreementThenCountsDownAndEnablesSignInOnSixDigits) {
    EXPECT_EQ(content->stackedWidget()->currentWidget(), page);
    EXPECT_FALSE(page->returnButton()->isVisibleTo(page));
    EXPECT_FALSE(page->loginButton()->isEnabled());

    page->phoneNumberEdit()->setFocus();
    QTest::keyClicks(page->phoneNumberEdit(), QStringLiteral("138ab0000-1234"));
    EXPECT_EQ(page->phoneNumberEdit()->text(), QStringLiteral("13800001234")) << "digits only, at most 11";
    EXPECT_TRUE(page->clearPhoneButton()->isVisibleTo(page));

    // Not ticked: the agreement box comes first, and Enter in it agrees.
    clickSendCode();
    ASSERT_TRUE(content->messageFrame());
    auto* agree = content->messageFrame()->findChild<UserAgreeMessageBox*>();
    ASSERT_NE(agree, nullptr);
    saveShot(top.get(), "login_agreement_box");
    QTest::keyClick(content->messageFrame(), Qt::Key_Return);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content->messageFrame(); }));
    EXPECT_TRUE(page->agreementCheckButton()->isChecked());
    EXPECT_FALSE(page->sendSmsCodeButton()->isEnabled());
    EXPECT_EQ(page->sendSmsCodeButton()->text(), QStringLiteral("重新获取 (59)"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return page->sendSmsCodeButton()->text().endsWith(QStringLiteral("(58)")); },
                                    3000));

    // A second request while counting down does nothing.
    clickSendCode();
    EXPECT_FALSE(content->messageFrame());

    QTest::keyClicks(page->smsCodeNumberEdit(), QStringLiteral("24681"));
    EXPECT_FALSE(page->loginButton()->isEnabled());
    QTest::keyClicks(page->smsCodeNumberEdit(), QStringLiteral("09"));
    EXPECT_EQ(page->smsCodeNumberEdit()->text(), QStringLiteral("246810"));
    EXPECT_TRUE(page->loginButton()->isEnabled());
    saveShot(top.get(), "login_sms_page");

    // Submitting disables the button until an answer comes.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    EXPECT_FALSE(page->loginButton()->isEnabled());
}

TEST_F(LoginWindowTest, AWrongCodeShowsItsErrorAndGivesTheButtonBack) {
    page->disableLoginButton();
    content->onSmsLoginFailed({});
    EXPECT_EQ(errorBoxText(content), QStringLiteral("验证码错误，请重新输入。"));
    EXPECT_TRUE(page->loginButton()->isEnabled());
    saveShot(top.get(), "login_wrong_code");
    // Enter only closes an error box.
    QTest::keyClick(content->messageFrame(), Qt::Key_Return);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content->messageFrame(); }));
}

TEST_F(LoginWindowTest, BackendMessagesShowAsPlainTextAndAnEmptyOneAsTheConnectionError) {
    content->showResponseError({false, L"<b>refused</b>", L"500"});
    auto* box = content->messageFrame()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(errorBoxText(content), QStringLiteral("<b>refused</b>"));
    EXPECT_EQ(NewLoginMainWindow::loginErrorText({false, L"", L"500"}), QStringLiteral("连接异常，错误码：500"));
    content->showResponseError({true, L"", L""});
    EXPECT_EQ(content->messageFrame()->findChild<ui_kit::ErrorMessageBox*>(), box) << "success shows nothing";
}

TEST_F(LoginWindowTest, AReplacedErrorBoxDropsItsCallbackAndTheNewOneRunsOnClose) {
    page->disableLoginButton();
    page->phoneNumberEdit()->clearFocus();
    content->showInvalidPhoneHint();   // its close would focus the phone edit
    content->showSmsRequestMismatch();  // its close also gives the button back
    ui_kit::GlobalMessageFrame* frame = content->messageFrame();
    EXPECT_EQ(errorBoxText(content), QStringLiteral("手机号码已修改，请重新获取验证码。"));
    EXPECT_FALSE(page->loginButton()->isEnabled()) << "the replaced box ran nothing";
    frame->closeFrame();
    EXPECT_TRUE(page->loginButton()->isEnabled());
}

// A one-pixel line parts the code area from the phone form.
TEST_F(LoginWindowTest, ALineDividesTheCodeAreaFromThePhoneForm) {
    const QImage shot = page->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const auto at = [&](int x, int y) { return shot.pixelColor(qRound(x * ratio), qRound(y * ratio)); };
    for (int y : {20, 150, 280}) {
        EXPECT_NE(at(339, y), at(336, y)) << y;
        EXPECT_NE(at(339, y), at(342, y)) << y;
    }
}

TEST_F(LoginWindowTest, TheQrAreaFollowsEachState) {
    struct Case {
        int state;
        std::string url;
        bool codeShown;
        QString label;
        QString retry;
        QString icon;
    };
    const QString success = QStringLiteral(":/login/scan_code_login_success.svg");
    const QString failed = QStringLiteral(":/login/scan_code_login_failed.svg");
    // Failed after scanned and scanned after failed: the icon follows the
    // state each time instead of keeping the first picture it was given.
    const Case cases[] = {
        {kQrLoading, "", false, QStringLiteral("加载中"), QString(), QString()},
        {kQrShown, "https://qr.example/abc", true, QString(), QString(), QString()},
        {kQrScanned, "", false, QStringLiteral("扫码成功"), QStringLiteral("返回二维码"), success},
        {kQrFailed, "", false, QStringLiteral("二维码加载失败"), QStringLiteral("点击重试"), failed},
        {kQrScanned, "", false, QStringLiteral("扫码成功"), QStringLiteral("返回二维码"), success},
        {kQrExpired, "", false, QStringLiteral("二维码超时"), QStringLiteral("点击刷新"), failed},
        {42, "", false, QStringLiteral("二维码加载失败"), QStringLiteral("点击重试"), failed},
        {kQrShown, "https://qr.example/abc", true, QString(), QString(), QString()},
        // Beyond what the largest code holds.
        {kQrShown, "https://qr.example/" + std::string(4000, 'a'), false, QStringLiteral("二维码加载失败"),
         QStringLiteral("点击重试"), failed},
    };
    auto* icon = page->findChild<ui_kit::SvgLabel*>(QStringLiteral("errorIcon"));
    ASSERT_NE(icon, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        content->showQrCode({c.state, c.url});
        EXPECT_EQ(page->qrCodeLabel()->isVisibleTo(page), c.codeShown);
        // No picture beside the spinner while a code loads.
        EXPECT_EQ(icon->isVisibleTo(page), !c.icon.isEmpty());
        if (c.codeShown) {
            EXPECT_FALSE(page->qrCodeLabel()->pixmap(Qt::ReturnByValue).isNull());
            saveShot(top.get(), "login_qr_code");
        } else {
            EXPECT_EQ(page->qrStateLabel()->text(), c.label);
            EXPECT_EQ(page->qrRetryButton()->isVisibleTo(page), !c.retry.isEmpty());
            if (!c.retry.isEmpty()) {
                EXPECT_EQ(page->qrRetryButton()->text(), c.retry);
            }
            if (!c.icon.isEmpty()) {
                EXPECT_EQ(icon->currentImage().toStdString(), c.icon.toStdString());
            }
        }
    }
    // Retry asks for a new code whatever the button says.
    QSignalSpy refresh(page, &NormalLoginWindow::sendRefreshQrCode);
    QTest::mouseClick(page->qrRetryButton(), Qt::LeftButton);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return page->qrStateLabel()->text() == QStringLiteral("加载中"); }))
        << "the presenter loads a new code";
}

// The picker's list needs both of its groups: data that leaves one empty,
// or is no JSON at all, shows no list.
TEST(CountryDataTest, TheListIsBuiltOnlyFromDataWithBothGroups) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const QByteArray both = R"([{"sc":"Germany","locale":"DE","code":49},{"sc":"France","locale":"FR","code":33},
        {"sc":"Japan","locale":"JP","code":81}])";
    struct Case {
        const char* what;
        QByteArray data;
        bool built;
    };
    for (const Case& c : {Case{"empty", QByteArray(), false}, Case{"no JSON", "[{", false},
                          Case{"not an array", R"({"sc":"Germany","locale":"DE","code":49})", false},
                          Case{"popular only", R"([{"sc":"Germany","locale":"DE","code":49}])", false},
                          Case{"others only", R"([{"sc":"France","locale":"FR","code":33}])", false},
                          Case{"both", both, true}}) {
        SearchCountryWidget picker;  // its own data comes later, from the event loop
        EXPECT_EQ(picker.initializeCountryData(c.data), c.built) << c.what;
        EXPECT_EQ(picker.listScene() != nullptr, c.built) << c.what;
        if (!picker.listScene()) continue;
        QStringList popular, others;
        for (CountryItem* row : picker.listScene()->popularRows()) popular << row->name() + '=' + row->code();
        for (CountryItem* row : picker.listScene()->otherRows()) others << row->name() + '=' + row->code();
        EXPECT_EQ(popular, QStringList({"Germany=49", "Japan=81"}));
        EXPECT_EQ(others, QStringList{"France=33"});
    }
}

TEST_F(LoginWindowTest, ThePickerFiltersByCodeOrNameAndItsChoiceSetsTheAreaCode) {
    QTest::mouseClick(page->areaCodeButton(), Qt::LeftButton);
    SearchCountryWidget* picker = content->countryPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return picker->listScene() != nullptr; }));
    CountryListScene* scene = picker->listScene();
    EXPECT_EQ(scene->popularRows().size(), 12);
    EXPECT_EQ(scene->otherRows().size(), 178);
    EXPECT_TRUE(scene->isTallerThanViewport());
    QStringList popularCodes;
    for (CountryItem* row : scene->popularRows()) popularCodes << row->code();
    std::sort(popularCodes.begin(), popularCodes.end());
    EXPECT_EQ(popularCodes, QStringList({"1", "1", "39", "49", "61", "65", "81", "82", "852", "853", "86", "886"}))
        << popularCodes.join(QLatin1Char(',')).toStdString();
    // The wheel scrolls the long list, and never above its top.
    const auto wheel = [&](int button) {
        return orvo_test::runProcess({"xdotool", "click", std::to_string(button)}).exitCode == 0;
    };
    ASSERT_TRUE(kit_test::movePointer(scene->mapToGlobal(QPoint(60, 60))));
    ASSERT_TRUE(wheel(5));
    EXPECT_TRUE(kit_test::waitUntil([&] { return scene->y() < 0; })) << "the wheel did not scroll";
    ASSERT_TRUE(wheel(4));
    ASSERT_TRUE(wheel(4));
    EXPECT_TRUE(kit_test::waitUntil([&] { return scene->y() == 0; })) << scene->y();

    auto visibleNames = [&](const QVector<CountryItem*>& rows) {
        QStringList names;
        for (CountryItem* row : rows)
            if (row->isVisibleTo(scene)) names << row->name();
        return names;
    };
    auto search = [&](const QString& text) {
        picker->searchLineEdit()->setText(text);
        return kit_test::waitUntil([&] { return !picker->findChild<QTimer*>()->isActive(); });
    };
    ASSERT_TRUE(search(QStringLiteral("8")));
    EXPECT_EQ(visibleNames(scene->popularRows()),
              QStringList({QStringLiteral("中国"), QStringLiteral("中国台湾"), QStringLiteral("中国澳门"),
                           QStringLiteral("中国香港"), QStringLiteral("日本"), QStringLiteral("韩国")}));
    EXPECT_EQ(visibleNames(scene->otherRows()).size(), 5);
    EXPECT_EQ(scene->popularRows().at(1)->codeLabel()->text().count(QStringLiteral("<span")), 2) << "+886";

    ASSERT_TRUE(search(QStringLiteral("+44")));
    EXPECT_TRUE(visibleNames(scene->popularRows()).isEmpty());
    EXPECT_EQ(visibleNames(scene->otherRows()), QStringList{QStringLiteral("英国")});
    EXPECT_FALSE(scene->popularHeader()->isVisibleTo(scene));
    EXPECT_FALSE(scene->isTallerThanViewport());
    saveShot(top.get(), "login_country_picker");

    ASSERT_TRUE(kit_test::movePointer(scene->mapToGlobal(QPoint(60, 10))));
    ASSERT_TRUE(wheel(5));
    QTest::qWait(50);  // a short list stays put: there is nothing to wait for
    EXPECT_EQ(scene->y(), 0) << "a list that fits does not scroll";
    ASSERT_TRUE(search(QStringLiteral("中国")));
    EXPECT_EQ(visibleNames(scene->popularRows()).size(), 4);
    EXPECT_FALSE(scene->otherHeader()->isVisibleTo(scene));

    ASSERT_TRUE(search(QStringLiteral("<b>zz")));
    EXPECT_EQ(scene->contentHeight(), 0);
    ASSERT_TRUE(search(QStringLiteral("+")));
    EXPECT_EQ(scene->contentHeight(), 0) << "a plus sign alone is no code";

    ASSERT_TRUE(search(QStringLiteral("44")));
    CountryItem* uk = nullptr;
    for (CountryItem* row : scene->otherRows())
        if (row->isVisibleTo(scene)) uk = row;
    ASSERT_NE(uk, nullptr);
    QTest::mouseClick(uk, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content->countryPicker(); }));
    EXPECT_EQ(page->areaCodeButton()->areaCode(), QStringLiteral("+44"));
    EXPECT_EQ(page->phoneNumberEdit()->maxLength(), 13);
}

TEST_F(LoginWindowTest, ThePickersBackButtonClosesItAndItsCloseButtonClosesTheWindow) {
    QSignalSpy closed(top.get(), &LoginTopLevelWindow::sigCloseWindow);
    QTest::mouseClick(page->areaCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(content->countryPicker());
    QTest::mouseClick(content->countryPicker()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content->countryPicker(); }));
    EXPECT_EQ(closed.count(), 0);
    QTest::mouseClick(page->areaCodeButton(), Qt::LeftButton);
    QTest::mouseClick(content->countryPicker()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return closed.count() == 1; }));
    // The window's own close button.
    ui_kit::SvgPushButton* close = content->closeButton();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return closed.count() == 2; }));
}

// Each one-click page's sign-in button, clicked, starts that page's own
// sign-in once the agreement is ticked; otherwise it asks for the
// agreement first, whose "Agree and Continue" starts it and whose Cancel
// starts nothing.
TEST_F(LoginWindowTest, EachOneClickPagesButtonStartsItsOwnSignIn) {
    enum Agreement { kTicked, kAgreedInTheBox, kCancelledInTheBox };
    struct Row {
        const char* name;
        UserLoginType kind;
        Agreement agreement;
    };
    const Row rows[] = {
        {"PoBo, ticked", kPoBoOneClickLogin, kTicked},
        {"PoBo, agreed in the box", kPoBoOneClickLogin, kAgreedInTheBox},
        {"PoBo, the box cancelled", kPoBoOneClickLogin, kCancelledInTheBox},
        {"Zo, ticked", kZoOneClickLogin, kTicked},
        {"Zo, agreed in the box", kZoOneClickLogin, kAgreedInTheBox},
        {"Zo, the box cancelled", kZoOneClickLogin, kCancelledInTheBox},
    };
    const auto agreeBox = [&]() -> UserAgreeMessageBox* {
        for (auto* box : top->findChildren<UserAgreeMessageBox*>()) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        content->showLoginPage(row.kind);
        OneClickLoginPage* shown = row.kind == kPoBoOneClickLogin ? static_cast<OneClickLoginPage*>(content->poboLoginPage())
                                                                  : content->zoLoginPage();
        OneClickLoginPage* other = row.kind == kPoBoOneClickLogin ? static_cast<OneClickLoginPage*>(content->zoLoginPage())
                                                                  : content->poboLoginPage();
        ASSERT_NE(shown, nullptr);
        // The window hands each kind's token to that kind's page.
        const QString token = row.kind == kPoBoOneClickLogin ? QStringLiteral("tok-pobo") : QStringLiteral("tok-zo");
        QSignalSpy asked(shown, &OneClickLoginPage::sigOneKeyLogin);
        content->updateTokenLoginContext(row.kind, token, QStringLiteral("13800001234"));
        shown->agreementCheckButton()->setChecked(row.agreement == kTicked);
        ASSERT_TRUE(kit_test::waitUntil([&] { return shown->loginButton()->isVisible(); }));
        QTest::mouseClick(shown->loginButton(), Qt::LeftButton, {}, shown->loginButton()->rect().center());
        if (row.agreement != kTicked) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return agreeBox() != nullptr; })) << "the agreement is asked for";
            EXPECT_FALSE(shown->loginButton()->isLoading());
            UserAgreeMessageBox* box = agreeBox();
            QPushButton* answer = row.agreement == kAgreedInTheBox ? static_cast<QPushButton*>(box->okButton())
                                                                   : static_cast<QPushButton*>(box->cancelButton());
            QTest::mouseClick(answer, Qt::LeftButton, {}, answer->rect().center());
            EXPECT_TRUE(kit_test::waitUntil([&] { return agreeBox() == nullptr; })) << "either answer closes the box";
        }
        const bool starts = row.agreement != kCancelledInTheBox;
        EXPECT_TRUE(kit_test::waitUntil([&] { return shown->loginButton()->isLoading() == starts; }));
        if (starts) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return asked.count() == 1; }));
            EXPECT_EQ(asked.at(0).at(0).toString(), token);
        }
        if (other) { EXPECT_FALSE(other->loginButton()->isLoading()) << "the other page's sign-in"; }
        shown->stopLoading();
    }
}

// Numbers of seven characters or more hide six from the fourth on; shorter
// ones show as they came.
TEST(MaskedMobileTest, SevenCharactersOrMoreHideSixFromTheFourth) {
    const struct {
        const char* mobile;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"123456", "123456"},
        {"1234567", "123******"},
        {"123456789", "123******"},
        {"1234567890", "123******0"},
        {"13812345678", "138******78"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskedMobile(QLatin1String(c.mobile)), QLatin1String(c.shown)) << c.mobile;
    }
}

TEST_F(LoginWindowTest, OneClickResultsEndTheLoadingAndSuccessReportsTheIdAndSource) {
    QSignalSpy success(content, &NewLoginMainWindow::sendLoginSuccess);
    QSignalSpy windowSuccess(top.get(), &LoginTopLevelWindow::sigLoginSucceeded);
    content->showLoginPage(kPoBoOneClickLogin);
    PoBoOneClickLoginPage* pobo = content->poboLoginPage();
    ASSERT_NE(pobo, nullptr);
    pobo->setTokenLoginContext(QStringLiteral("tok"), QStringLiteral("13800001234"));
    EXPECT_EQ(pobo->accountLabel()->text(), QStringLiteral("138******34"));
    saveShot(top.get(), "login_pobo_page");

    content->onPoboLoginStarted();
    EXPECT_TRUE(pobo->loginButton()->isLoading());
    content->onPoboLoginResult(false);
    EXPECT_FALSE(pobo->loginButton()->isLoading());
    EXPECT_FALSE(content->toast()) << "the toast waits for the event loop";
    EXPECT_TRUE(kit_test::waitUntil([&] { return content->toast() != nullptr; }));

    content->onPoboLoginResult(true);
    ASSERT_EQ(success.count(), 1);
    EXPECT_EQ(success.at(0).at(0).toString(), QStringLiteral("id-1"));
    EXPECT_EQ(success.at(0).at(1).toString(), QStringLiteral("home"));
    EXPECT_EQ(windowSuccess.count(), 1) << "the window the shell listens to hears it";

    content->showLoginPage(kZoOneClickLogin);
    ZoAcceleratorLoginPage* zo = content->zoLoginPage();
    ASSERT_NE(zo, nullptr);
    delete content->toast();
    content->onZoLoginStarted();
    EXPECT_TRUE(zo->loginButton()->isLoading());
    content->onZoLoginResult(false);
    EXPECT_FALSE(zo->loginButton()->isLoading());
    EXPECT_TRUE(kit_test::waitUntil([&] { return content->toast() != nullptr; })) << "a failed Zo sign-in says so";
    EXPECT_EQ(success.count(), 1) << "a failure reports no success";
    content->onZoLoginResult(true);
    ASSERT_EQ(success.count(), 2);
    EXPECT_EQ(success.at(1).at(0).toString(), QStringLiteral("id-1"));
}

// Each one-click page's "other way" button brings up the phone page.
TEST_F(LoginWindowTest, EachOneClickPagesOtherButtonBringsUpThePhonePage) {
    for (const UserLoginType kind : {kPoBoOneClickLogin, kZoOneClickLogin}) {
        SCOPED_TRACE(kind == kPoBoOneClickLogin ? "PoBo" : "Zo");
        content->showLoginPage(kind);
        OneClickLoginPage* shown = kind == kPoBoOneClickLogin ? static_cast<OneClickLoginPage*>(content->poboLoginPage())
                                                              : content->zoLoginPage();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(content->stackedWidget()->currentWidget(), shown);
        ASSERT_TRUE(kit_test::waitUntil([&] { return shown->otherLoginButton()->isVisible(); }));
        QTest::mouseClick(shown->otherLoginButton(), Qt::LeftButton, {}, shown->otherLoginButton()->rect().center());
        EXPECT_TRUE(kit_test::waitUntil([&] { return content->stackedWidget()->currentWidget() == page; }));
    }
}

}  // namespace
}  // namespace client_ui::login

namespace client_ui::login {
namespace {

// The agreement line joins a lead, four links and a conjunction, the
// The countdown of a requested code, fast enough to run out in a test.
class FastCountdownLoginWindowTest : public LoginWindowTest {
protected:
    int countdownStepMs() const override { return 5; }
};

// Enter in the number asks for the code (not a sign-in), Enter in the code
// signs in (asking for no new code); once the countdown runs out the send
// button offers a new code again.
TEST_F(FastCountdownLoginWindowTest, EnterTakesEachFieldsOwnStepAndTheCountdownGivesSendCodeBack) {
    page->agreementCheckButton()->setChecked(true);
    QSignalSpy codeAsked(page, &NormalLoginWindow::sendSmsCodeRequested);
    QSignalSpy signIn(page, &NormalLoginWindow::sendSmsLoginRequested);
    page->phoneNumberEdit()->setFocus();
    QTest::keyClicks(page->phoneNumberEdit(), QStringLiteral("13800001234"));
    QTest::keyClick(page->phoneNumberEdit(), Qt::Key_Return);
    ASSERT_EQ(codeAsked.count(), 1);
    EXPECT_EQ(codeAsked.at(0).at(0).toString(), QStringLiteral("+86"));
    EXPECT_EQ(codeAsked.at(0).at(1).toString(), QStringLiteral("13800001234"));
    EXPECT_EQ(signIn.count(), 0);
    // The window's focus, whether or not the window manager made it active.
    EXPECT_EQ(top->focusWidget(), page->smsCodeNumberEdit()) << "the countdown's start moves on to the code";

    EXPECT_TRUE(kit_test::waitUntil([&] { return page->sendSmsCodeButton()->isEnabled(); }));
    EXPECT_EQ(page->sendSmsCodeButton()->text(), ::ui_text::kSendCode);
    QTest::qWait(30);  // several countdown steps: a stopped countdown stays stopped
    EXPECT_EQ(page->sendSmsCodeButton()->text(), ::ui_text::kSendCode);

    QTest::keyClicks(page->smsCodeNumberEdit(), QStringLiteral("246810"));
    QTest::keyClick(page->smsCodeNumberEdit(), Qt::Key_Return);
    ASSERT_EQ(signIn.count(), 1);
    EXPECT_EQ(signIn.at(0).at(1).toString(), QStringLiteral("13800001234"));
    EXPECT_EQ(signIn.at(0).at(2).toString(), QStringLiteral("246810"));
    EXPECT_EQ(codeAsked.count(), 1) << "Enter in the code asks for no new code";
}

// A number too short for the mainland is said in a box, and closing the box
// puts the cursor back in the number.
TEST_F(LoginWindowTest, AShortNumberIsSaidAndClosingTheBoxPutsTheCursorBackInTheNumber) {
    page->agreementCheckButton()->setChecked(true);
    QTest::keyClicks(page->phoneNumberEdit(), QStringLiteral("1380"));
    clickSendCode();
    EXPECT_EQ(errorBoxText(content), ::ui_text::kPleaseEnterAValidPhoneNumber);
    EXPECT_FALSE(page->sendSmsCodeButton()->text().contains(QLatin1Char('('))) << "no countdown";
    // Whatever the box's going would focus next by the tab order, the number
    // is where the cursor has to come back to.
    page->smsCodeNumberEdit()->setFocus();
    QTest::keyClick(content->messageFrame(), Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content->messageFrame(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return top->focusWidget() == page->phoneNumberEdit(); }));
}

// The phone page reached from a one-click start has a way back, drawn in
// that start's own look, and it goes back to that page.
TEST_F(LoginWindowTest, ThePhonePageOfAOneClickStartLeadsBackInThatStartsLook) {
    struct Row {
        UserLoginType start;
        const char* icon;
    };
    for (const Row& row : {Row{kZoOneClickLogin, "zo_return_login"}, Row{kPoBoOneClickLogin, "pobo_return_login"}}) {
        SCOPED_TRACE(row.icon);
        open(row.start);
        ASSERT_EQ(page, nullptr);
        content->showPhoneLoginPage();
        page = content->normalLoginPage();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(content->stackedWidget()->currentWidget(), page);
        ASSERT_TRUE(page->returnButton()->isVisibleTo(page));
        EXPECT_TRUE(page->returnButton()->currentImage().contains(QLatin1String(row.icon)))
            << page->returnButton()->currentImage().toStdString();
        QTest::mouseClick(page->returnButton(), Qt::LeftButton, {}, page->returnButton()->rect().center());
        QWidget* oneClick =
            row.start == kZoOneClickLogin ? static_cast<QWidget*>(content->zoLoginPage()) : content->poboLoginPage();
        EXPECT_TRUE(kit_test::waitUntil([&] { return content->stackedWidget()->currentWidget() == oneClick; }));
    }
}

// Under the pointer the area code and a one-click sign-in button take their
// hover look, and give it up when the pointer leaves.
TEST_F(LoginWindowTest, ThePointerOverAButtonGivesItsHoverLookUntilItLeaves) {
    ASSERT_TRUE(pointAwayFromTheWindow());
    AreaCodeButton* area = page->areaCodeButton();
    const QImage areaNormal = area->grab().toImage();
    ASSERT_TRUE(pointAt(area));
    EXPECT_TRUE(kit_test::waitUntil([&] { return area->grab().toImage() != areaNormal; })) << "no hover look";
    ASSERT_TRUE(pointAwayFromTheWindow());
    EXPECT_TRUE(kit_test::waitUntil([&] { return area->grab().toImage() == areaNormal; })) << "the hover look stays";

    content->showLoginPage(kPoBoOneClickLogin);
    LoginSubmitButton* submit = content->poboLoginPage()->loginButton();
    ASSERT_TRUE(kit_test::waitUntil([&] { return submit->isVisible(); }));
    const QImage submitNormal = submit->grab().toImage();
    // Left of its logo and text the button shows only its fill.
    const QPoint fill(6, submit->height() / 2);
    const auto shows = [&](client::theme::ThemeColorToken token) {
        return kit_test::waitUntil([&] { return kit_test::paintedAs(submit->grab().toImage(), fill, {token}); });
    };
    EXPECT_TRUE(kit_test::paintedAs(submitNormal, fill, {client::theme::kFillLoginBrand}));
    ASSERT_TRUE(pointAt(submit));
    EXPECT_TRUE(kit_test::waitUntil([&] { return submit->grab().toImage() != submitNormal; })) << "no hover look";
    EXPECT_TRUE(shows(client::theme::kFillLoginBrandHover));
    QTest::mousePress(submit, Qt::LeftButton, {}, fill);
    EXPECT_TRUE(shows(client::theme::kFillLoginBrandPressed));
    ASSERT_TRUE(pointAwayFromTheWindow());
    QTest::mouseRelease(submit, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(kit_test::waitUntil([&] { return submit->grab().toImage() == submitNormal; }))
        << "the hover look stays";

    // Its text fits, so it has no tooltip; cut short, the tooltip holds it whole.
    EXPECT_EQ(submit->toolTip(), QString());
    submit->setFixedWidth(60);
    submit->grab();
    EXPECT_EQ(submit->toolTip(), submit->text());
    EXPECT_FALSE(submit->text().isEmpty());
}

// The phone and code fields each light their underline while they hold the
// focus, and only then.
TEST_F(LoginWindowTest, EachFieldsUnderlineLightsWhileItHasTheFocus) {
    // The page hands the phone field the focus 10 ms after it is made; a
    // later timer of the same length fires after it.
    bool pageFocused = false;
    QTimer::singleShot(10, [&] { pageFocused = true; });
    ASSERT_TRUE(kit_test::waitUntil([&] { return pageFocused; }));
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top.get()));
    auto* phone = page->findChild<QLineEdit*>(QStringLiteral("phoneNumberEdit"));
    auto* code = page->findChild<QLineEdit*>(QStringLiteral("smsCodeNumberEdit"));
    const auto* phoneLine = page->findChild<ui_kit::SvgLabel*>(QStringLiteral("horLineLabelPhone"));
    const auto* codeLine = page->findChild<ui_kit::SvgLabel*>(QStringLiteral("horLineLabelCode"));
    ASSERT_TRUE(phone && code && phoneLine && codeLine);
    ASSERT_TRUE(kit_test::waitUntil([&] { return phone->hasFocus(); }));
    EXPECT_EQ(phoneLine->currentIndex(), 1);
    EXPECT_EQ(codeLine->currentIndex(), 0);
    code->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return code->hasFocus(); }));
    EXPECT_EQ(phoneLine->currentIndex(), 0) << "the phone field's line goes out with its focus";
    EXPECT_EQ(codeLine->currentIndex(), 1);
    phone->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return phone->hasFocus(); }));
    EXPECT_EQ(phoneLine->currentIndex(), 1);
    EXPECT_EQ(codeLine->currentIndex(), 0);
}

class ReleaseCounter : public QObject {
public:
    explicit ReleaseCounter(int* releases) : releases_(releases) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++*releases_;
        return false;
    }

private:
    int* releases_;
};

// The window follows a drag of its title area, from a plain press or the
// second press of a double click, and stays where it is let go; it stays
// put while a page blocks moves.
TEST_F(LoginWindowTest, DraggingTheTitleAreaMovesTheWindow) {
    const QPoint before = top->pos();
    const QPoint grip = content->mapToGlobal(content->dragArea().center());
    ASSERT_TRUE(kit_test::movePointer(grip));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::movePointer(grip + QPoint(30, 20)));
    ASSERT_TRUE(kit_test::movePointer(grip + QPoint(60, 40)));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return top->pos() == before + QPoint(60, 40); }))
        << top->pos().x() << "," << top->pos().y();
    ASSERT_TRUE(kit_test::movePointer(grip + QPoint(100, 90)));
    QTest::qWait(50);  // a move after the release must not drag
    EXPECT_EQ(top->pos(), before + QPoint(60, 40));

    // While a page's mask is up, a drag of the title area leaves the window.
    int releases = 0;
    ReleaseCounter counter(&releases);
    content->installEventFilter(&counter);
    const QPoint placed = top->pos();
    Q_EMIT content->sigBlockMove(true);
    const QPoint held = content->mapToGlobal(content->dragArea().center());
    ASSERT_TRUE(kit_test::movePointer(held));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::movePointer(held + QPoint(40, 30)));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return releases == 1; }));
    EXPECT_EQ(top->pos(), placed);
    Q_EMIT content->sigBlockMove(false);
    content->removeEventFilter(&counter);

    // The second press of a double click on the title area grabs it too.
    const QPoint local = content->dragArea().center();
    const QPoint screen = content->mapToGlobal(local);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, content->mapFromGlobal(at), at, button, held, Qt::NoModifier);
        QApplication::sendEvent(content, &event);
    };
    send(QEvent::MouseButtonDblClick, screen, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, screen + QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, screen + QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return top->pos() == placed + QPoint(25, 15); }))
        << top->pos().x() << "," << top->pos().y();
}

// agreement box its four links: Chinese runs them together (the title marks
// set the links apart), English keeps its words apart and lists the links
// with commas.
TEST_F(LoginWindowTest, TheAgreementSentenceKeepsEachEditionsSeparators) {
    const auto agreement = [](QWidget* root) { return root->findChild<QWidget*>(QStringLiteral("userAgrmentLabel")); };
    ASSERT_NE(agreement(page), nullptr);
    EXPECT_EQ(paintedSentence(agreement(page), QString()).toStdString(),
              "我已阅读并同意《用户协议》《隐私政策》《儿童隐私政策》和《第三方服务共享清单》");
    {
        UserAgreeMessageBox box;
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(paintedSentence(box.findChild<QWidget*>(QStringLiteral("contentLabel")), QString()).toStdString(),
                  "《用户协议》《隐私政策》《儿童隐私政策》《第三方服务共享清单》");
        // The Chinese texts keep the design's sizes and places.
        EXPECT_EQ(box.findChild<QWidget*>(QStringLiteral("titleLabel"))->geometry(), QRect(24, 24, 400, 24));
        EXPECT_EQ(box.findChild<QWidget*>(QStringLiteral("contentLabel"))->y(), 60);
    }
    EXPECT_EQ(agreement(page)->size(), QSize(260, 38));
    QWidget host;
    EXPECT_EQ(mainline::createAgreementLabel(&host)->size(), QSize(296, 36));
    const ui_text::testing::EnglishUiTexts englishTexts;
    NormalLoginWindow english({}, kSmsQrLogin);
    english.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&english));
    EXPECT_EQ(paintedSentence(agreement(&english), QStringLiteral(" ")).toStdString(),
              "I have read and agree to Terms of Service, Privacy Policy, Children's Privacy Policy and "
              "Third-Party Service Sharing List");
    saveShot(&english, "login_agreement_en");
    EXPECT_GT(agreement(&english)->height(), 38) << "the English sentence takes more lines";
    UserAgreeMessageBox box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(paintedSentence(box.findChild<QWidget*>(QStringLiteral("contentLabel")), QStringLiteral(" ")).toStdString(),
              "Terms of Service, Privacy Policy, Children's Privacy Policy, Third-Party Service Sharing List");
}

}  // namespace
}  // namespace client_ui::login
