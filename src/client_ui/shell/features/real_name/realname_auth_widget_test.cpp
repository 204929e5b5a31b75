// The identity-verification window on a real X display: the confirm
// button's rule, the errors it shows, and the success order.
#include "client_ui/shell/features/real_name/realname_auth_widget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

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

    int pageAtCallback = -1;
    window.setSuccessCallback([&] { pageAtCallback = window.tabs()->currentIndex(); });
    window.showSuccess();
    EXPECT_EQ(pageAtCallback, 0) << "the opener hears of it before the success page shows";
    EXPECT_EQ(window.tabs()->currentIndex(), 1);
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (!dir.isEmpty()) window.grab().save(QString::fromLocal8Bit(dir) + "/realname_success.png");
}

// The heading is the system's own name in both editions; only the settings
// card beside it reads "Identity Verification" in English.
TEST(RealnameAuthWidgetTest, TheEnglishEditionKeepsTheChineseHeading) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    ::ui_text::assign_ui_texts();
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
