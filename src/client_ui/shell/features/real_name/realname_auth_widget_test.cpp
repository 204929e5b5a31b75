// The identity-verification window on a real X display: the confirm
// button's rule, the errors it shows, and the success order.
#include "client_ui/shell/features/real_name/realname_auth_widget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"

namespace client_ui::auth {
namespace {

TEST(RealnameAuthWidgetTest, ConfirmNeedsBothFieldsAndErrorsShowUntilTheNextEdit) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    RealnameAuthWidget window(std::make_shared<client_core::auth::RealnameAuthModel>(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RealnameAuthEditTab* edit = window.editTab();
    QTest::keyClicks(edit->nameEdit()->edit(), QStringLiteral("Li Lei"));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    QTest::keyClicks(edit->idEdit()->edit(), QStringLiteral("110101199001011234567890"));
    EXPECT_EQ(edit->idEdit()->text().size(), 20) << "20 characters at most";
    EXPECT_TRUE(edit->confirmButton()->isEnabled());
    QSignalSpy confirm(edit, &RealnameAuthEditTab::confirm);
    QTest::mouseClick(edit->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(confirm.count(), 1);
    EXPECT_EQ(confirm.at(0).at(0).toString(), QStringLiteral("Li Lei")) << "as typed";

    window.showError({2, "<b>busy</b>"});
    EXPECT_TRUE(edit->errorRow()->isVisible());
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("<b>busy</b>"));
    EXPECT_EQ(edit->errorLabel()->textFormat(), Qt::PlainText);
    window.showError({1, ""});
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("实名信息错误，请重新输入"));
    window.showError({0, "ignored"});
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("请检查网络状态或重试。"));
    edit->idEdit()->setText(QString());
    EXPECT_FALSE(edit->errorRow()->isVisible());
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    // An id without a name is not enough either.
    edit->nameEdit()->setText(QString());
    edit->idEdit()->setText(QStringLiteral("110101199001011234"));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());

    int pageAtCallback = -1;
    window.setSuccessCallback([&] { pageAtCallback = window.tabs()->currentIndex(); });
    window.showSuccess();
    EXPECT_EQ(pageAtCallback, 0) << "the opener hears of it before the success page shows";
    EXPECT_EQ(window.tabs()->currentIndex(), 1);
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (!dir.isEmpty()) window.grab().save(QString::fromLocal8Bit(dir) + "/realname_success.png");
}

// The form as it opens: its fixed size, the edit page without an error, and
// each control in its place on that page.
TEST(RealnameAuthWidgetTest, TheFormOpensOnTheEditPageWithoutAnErrorAndKeepsItsPlaces) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    RealnameAuthWidget window(std::make_shared<client_core::auth::RealnameAuthModel>(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(640, 440));
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    RealnameAuthEditTab* edit = window.editTab();
    EXPECT_FALSE(edit->errorRow()->isVisible());
    const auto onPage = [edit](const QWidget* child) {
        return QRect(child->mapTo(edit, QPoint(0, 0)), child->size());
    };
    // A label of 56 and a stretch before each 216-wide edit in a 284-wide row.
    EXPECT_EQ(onPage(edit->nameEdit()), QRect(246, 82, 216, 32));
    EXPECT_EQ(onPage(edit->idEdit()), QRect(246, 134, 216, 32));
    EXPECT_EQ(onPage(edit->confirmButton()), QRect(178, 190, 284, 32));
    EXPECT_EQ(onPage(edit->errorRow()), QRect(40, 232, 560, 20));
    const QWidget* notice = edit->findChild<QWidget*>(QStringLiteral("noticeBox"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(onPage(notice), QRect(40, 272, 560, 90));
    // The texts by what they say: each where the form puts it.
    const auto labelSaying = [](const QWidget* root, const QString& text) -> const QWidget* {
        for (const auto* label : root->findChildren<ui_kit::ThemedLabel*>()) {
            if (label->text() == text) return label;
        }
        return nullptr;
    };
    const QWidget* heading = labelSaying(&window, ::ui_text::kIdentityVerification2);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(QRect(heading->mapTo(&window, QPoint(0, 0)), heading->size()), QRect(40, 39, 550, 30));
    EXPECT_EQ(window.childAt(QPoint(60, 54)), heading) << "the heading lies above the pages it overlaps";
    EXPECT_EQ(window.tabs()->geometry(), QRect(0, 48, 640, 392)) << "the pages under the 48-high title bar";
    for (const QString& caption : {::ui_text::kName3, ::ui_text::kIDNumber}) {
        const QWidget* shown = labelSaying(edit, caption);
        ASSERT_NE(shown, nullptr) << caption.toStdString();
        EXPECT_EQ(shown->width(), 56) << caption.toStdString();
    }
    const QWidget* hint = labelSaying(edit, ::ui_text::kCloudGamingPCHasAntiAddictionSystem);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(onPage(hint), QRect(40, 34, 560, 22));
    const QWidget* noticeText = labelSaying(notice, ::ui_text::kAccordingToNoticesOnPreventingMinorsFrom);
    ASSERT_NE(noticeText, nullptr);
    EXPECT_EQ(noticeText->geometry(), QRect(20, 12, 520, 66));
    const auto* close = window.findChild<ui_kit::SvgPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(QRect(close->mapTo(&window, QPoint(0, 0)), close->size()), QRect(592, 0, 48, 48))
        << "the close button in the window's top right corner";
    // The success page: the tick above its text, both centred.
    QWidget* success = window.tabs()->widget(1);
    ASSERT_NE(success, nullptr);
    const QWidget* done = labelSaying(success, ::ui_text::kRealNameVerificationSuccessful);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->geometry(), QRect(200, 176, 240, 24));
    const auto* tick = success->findChild<ui_kit::SvgLabel*>();
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->geometry(), QRect(299, 123, 44, 44));
}

// The window over the landed presenter and model against the local backend:
// what each control sends, and that nothing else goes out.
class RealnameAuthActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        window_ =
            std::make_unique<RealnameAuthWidget>(std::make_shared<client_core::auth::RealnameAuthModel>(), nullptr);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        if (core_) core_->stop();
        core_.reset();
        shared::business_api::stop();
    }
    // The bodies of the real-name requests the backend has received.
    std::vector<QJsonObject> authRequests() const {
        std::vector<QJsonObject> bodies;
        for (const std::string& line : backend_.requestLog()) {
            const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (entry.value("path").toString().startsWith("/api/v1/user/verify/realname"))
                bodies.push_back(QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object());
        }
        return bodies;
    }
    ui_kit::SvgPushButton* closeButton() const {
        for (auto* button : window_->findChildren<ui_kit::SvgPushButton*>())
            if (button->currentImage().contains(QStringLiteral("msg_close"))) return button;
        return nullptr;
    }
    void fill(const QString& name, const QString& id) {
        QTest::keyClicks(window_->editTab()->nameEdit()->edit(), name);
        QTest::keyClicks(window_->editTab()->idEdit()->edit(), id);
    }

    // The results the window reports: 1 verified, 2 refused, 0 closed unverified.
    shared::reporting::testing::RecordedReportNames results_{
        [](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
            if (call.name != "cloud_device_detail_start_id_result") return;
            for (const auto& field : call.fields.entries()) {
                if (const auto* text = std::get_if<std::string>(&field.value); text && field.name == "content_string")
                    out.push_back(*text);
            }
        }};
    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_{"orvo-realname-"};
    common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<RealnameAuthWidget> window_;
};

TEST_F(RealnameAuthActionsTest, ConfirmSubmitsTheTypedTextsOnceAndShowsTheAnswer) {
    int successes = 0;
    window_->setSuccessCallback([&] { ++successes; });
    fill(QStringLiteral("Li Lei"), QStringLiteral("11010119900307"));
    QTest::mouseClick(window_->editTab()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->tabs()->currentIndex() == 1; }, 10000))
        << "the backend's acceptance shows the success page";
    const auto requests = authRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("realname").toString(), QStringLiteral("Li Lei"));
    EXPECT_EQ(requests[0].value("id_number").toString(), QStringLiteral("11010119900307"));
    EXPECT_EQ(requests[0].value("category").toInt(), 1);
    EXPECT_EQ(successes, 1);

    // Closing a verified window tells its opener.
    int closes = 0;
    window_->setCloseCallback([&] { ++closes; });
    ASSERT_NE(closeButton(), nullptr);
    QTest::mouseClick(closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(authRequests().size(), 1u);
    EXPECT_EQ(results_.names(), (std::vector<std::string>{"1"})) << "a verified window closes without a report";
}

TEST_F(RealnameAuthActionsTest, ARefusalShowsTheErrorAndAHalfFilledFormSendsNothing) {
    backend_.setRoutes(R"({"/api/v1/user/verify/realname":{"code":1001,"msg":"no match"}})");
    QTest::keyClicks(window_->editTab()->nameEdit()->edit(), QStringLiteral("Li Lei"));
    QTest::mouseClick(window_->editTab()->confirmButton(), Qt::LeftButton);
    QTest::keyClicks(window_->editTab()->idEdit()->edit(), QStringLiteral("1"));
    QTest::mouseClick(window_->editTab()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->editTab()->errorRow()->isVisible(); }, 10000));
    EXPECT_EQ(window_->editTab()->errorLabel()->text(), ::ui_text::kRealNameInformationIncorrectPleaseReEnter);
    EXPECT_EQ(window_->tabs()->currentIndex(), 0);
    ASSERT_EQ(authRequests().size(), 1u) << "the half-filled form sent nothing";
    EXPECT_EQ(authRequests()[0].value("id_number").toString(), QStringLiteral("1"));

    // Closing an unverified window does not tell the opener, and sends nothing.
    int closes = 0;
    window_->setCloseCallback([&] { ++closes; });
    ASSERT_NE(closeButton(), nullptr);
    QTest::mouseClick(closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(authRequests().size(), 1u);
    EXPECT_EQ(results_.names(), (std::vector<std::string>{"2", "0"}));
}

// The heading is the system's own name in both editions; only the settings
// card beside it reads "Identity Verification" in English.
TEST(RealnameAuthWidgetTest, TheEnglishEditionKeepsTheChineseHeading) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const ::ui_text::testing::EnglishUiTexts english;
    ASSERT_EQ(::ui_text::kIdentityVerification, QStringLiteral("Identity Verification"));
    RealnameAuthWidget window(std::make_shared<client_core::auth::RealnameAuthModel>(), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("实名认证"));
    QStringList texts;
    for (auto* label : window.findChildren<ui_kit::ThemedLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("实名认证"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Identity Verification")));
}

}  // namespace
}  // namespace client_ui::auth
