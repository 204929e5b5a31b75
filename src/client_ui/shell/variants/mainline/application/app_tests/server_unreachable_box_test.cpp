// The box shown when this desktop's remote service did not start the
// session's server in time, as it paints in both editions.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/server_unreachable_box.h"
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
        if (english) ::ui_text::assign_ui_texts();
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

}  // namespace
}  // namespace client_ui::mainline
