// The box shown when this desktop's remote service did not start the
// session's server in time, as it paints in both editions.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QTest>

#include <optional>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/server_unreachable_box.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

namespace client_ui::mainline {
namespace {

// The painted runs of a label, spaces left out: a line is painted in runs
// split at changes of script and at line breaks.
QString painted(QWidget* widget) {
    QString text;
    for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(widget)) text += drawn.text;
    return text.remove(QLatin1Char(' '));
}

QString unspaced(QString text) { return text.remove(QLatin1Char(' ')); }

void saveShot(QWidget* widget, const std::string& name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

// The title names the local service; the body does not say the title again
// and sends nobody after the network, which has nothing to do with it.
TEST(ServerUnreachableBox, NamesTheLocalServiceAndWhatToDoInBothEditions) {
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        const bool english = QByteArray(edition) == "en";
        std::optional<::ui_text::testing::EnglishUiTexts> englishTexts;
        if (english) englishTexts.emplace();
        QPointer<ui_kit::GlobalMessageFrame> frame = openServerUnreachableBox();
        ASSERT_TRUE(frame);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        auto* box = frame->findChild<ui_kit::ErrorMessageBox*>();
        ASSERT_NE(box, nullptr);
        const QString title = painted(box->titleLabel());
        const QString body = painted(box->contentLabel());
        EXPECT_EQ(title, unspaced(::ui_text::kLocalServiceNotResponding));
        EXPECT_FALSE(body.contains(title)) << body.toStdString();
        EXPECT_FALSE(body.contains(unspaced(::ui_text::kUnableToConnectToTheServer))) << body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("网络")) || body.contains(QStringLiteral("network"), Qt::CaseInsensitive))
            << body.toStdString();
        EXPECT_TRUE(body.contains(unspaced(::ui_text::kKerrowin))) << body.toStdString();
        const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(frame);
        EXPECT_TRUE(clipped.isEmpty()) << ui_kit::describeClippedTexts(clipped).toStdString();
        saveShot(frame, std::string("server_unreachable_") + edition);
        ui_kit::TextPushButton* gotIt = box->button();
        ASSERT_NE(gotIt, nullptr);
        QTest::mouseClick(gotIt, Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return frame.isNull() || !frame->isVisible(); }));
        delete frame.data();
    }
}

int visibleUnreachableBoxes() {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        count += top->objectName() == QLatin1String("ServerUnreachableBox") && top->isVisible() ? 1 : 0;
    return count;
}

// The first time the server cannot be reached the splash makes way for the
// box; a second time, while the box is still up, opens no other one.
TEST(ServerUnreachableBox, ReplacesTheSplashAndOpensOnlyOnce) {
    WindowManager* windows = MarrowApplication::instance()->windowManager();
    ASSERT_NE(windows, nullptr);
    QPixmap image(64, 64);
    image.fill(Qt::darkGray);
    QPointer<QSplashScreen> splash = new QSplashScreen(image);
    windows->setSplashScreen(splash);
    splash->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));

    QPointer<QWidget> shown;
    showServerUnreachableOnce(shown, windows);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_EQ(windows->splashScreen(), nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return splash.isNull(); }));

    QWidget* first = shown;
    showServerUnreachableOnce(shown, windows);
    EXPECT_EQ(shown, first);
    EXPECT_EQ(visibleUnreachableBoxes(), 1);
    delete shown.data();
    delete splash.data();
}

}  // namespace
}  // namespace client_ui::mainline
