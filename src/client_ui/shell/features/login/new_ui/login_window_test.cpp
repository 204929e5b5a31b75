// The login window on a real X display: its SMS page driven with QTest keys
// and clicks through a real presenter (no model behind it), its error and
// agreement boxes, the QR area and the calling-code picker.
#include "client_core/login/presenter/login_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"

#include <gtest/gtest.h>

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
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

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
        NormalLoginWindow::setCountdownIntervalForTesting(1000);
        content = new NewLoginMainWindow(kSmsQrLogin, QStringLiteral("id-1"), QStringLiteral("home"));
        content->setPresenter(std::make_unique<LoginPresenter>(content, nullptr));
        top = std::make_unique<LoginTopLevelWindow>(content);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        page = content->normalLoginPage();
        ASSERT_NE(page, nullptr);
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
    };
    auto* icon = page->findChild<ui_kit::SvgLabel*>(QStringLiteral("errorIcon"));
    ASSERT_NE(icon, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        content->showQrCode({c.state, c.url});
        EXPECT_EQ(page->qrCodeLabel()->isVisibleTo(page), c.codeShown);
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

TEST_F(LoginWindowTest, ThePickerFiltersByCodeOrNameAndItsChoiceSetsTheAreaCode) {
    QTest::mouseClick(page->areaCodeButton(), Qt::LeftButton);
    SearchCountryWidget* picker = content->countryPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return picker->listScene() != nullptr; }));
    CountryListScene* scene = picker->listScene();
    EXPECT_EQ(scene->popularRows().size(), 12);
    EXPECT_EQ(scene->otherRows().size(), 178);
    EXPECT_TRUE(scene->isTallerThanViewport());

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

    ASSERT_TRUE(search(QStringLiteral("中国")));
    EXPECT_EQ(visibleNames(scene->popularRows()).size(), 4);
    EXPECT_FALSE(scene->otherHeader()->isVisibleTo(scene));

    ASSERT_TRUE(search(QStringLiteral("<b>zz")));
    EXPECT_EQ(scene->contentHeight(), 0);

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
        shown->setTokenLoginContext(QStringLiteral("tok"), QStringLiteral("13800001234"));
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
        if (other) { EXPECT_FALSE(other->loginButton()->isLoading()) << "the other page's sign-in"; }
        shown->stopLoading();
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
    ui_text::assign_ui_texts();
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
