// Text from a peer or the backend in the kit's text widgets: an <img> tag
// naming a local file is shown as written and the file is never opened.
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/auto_wrap_label.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tooltip/tool_tip.h"
#include "tests/support/file_open_watch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace ui_kit {
namespace {

// Saves a real picture to a temporary folder, names it in an image tag and gives that same string
// to each text widget in the table. Each widget is built, shown, sized and painted while a fresh
// watch is on the file, then checked two ways: the file was not opened, and the size hint leaves
// no room for the picture.
TEST(PeerText, AnImageTagInEveryTextKindOpensNoFile) {
    ASSERT_TRUE(kit_test::display());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString probe = QDir(dir.path()).filePath(QStringLiteral("probe.png"));
    // The height serves the size check at the end: a widget that laid this picture out at its own
    // size would ask for at least 300 pixels, over the limit of 200.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(probe));
    const QString text = QStringLiteral("<img src=\"file://%1\"><u>Office</u>").arg(probe);

    struct Kind {
        const char* what;
        // Fills the caller's `owner` and returns a plain pointer to the same widget, valid only
        // while `owner` holds it.
        std::function<QWidget*(std::unique_ptr<QWidget>&)> show;  // the widget that shows the text
    };
    const Kind kinds[] = {
        {"tool tip",
         [&](std::unique_ptr<QWidget>& owner) {
             owner = std::make_unique<ToolTip>();
             static_cast<ToolTip*>(owner.get())->setText(text);
             return owner.get();
         }},
        {"wrapped label",
         [&](std::unique_ptr<QWidget>& owner) {
             owner = std::make_unique<AutoWrapLabel>(AutoWrapLabelConfig{text, QFont(), Qt::AlignLeft, {}, 300, 0});
             return owner.get();
         }},
        {"wrapped label with a line height",
         [&](std::unique_ptr<QWidget>& owner) {
             owner = std::make_unique<AutoWrapLabel>(AutoWrapLabelConfig{text, QFont(), Qt::AlignLeft, {}, 300, 22});
             return owner.get();
         }},
        {"rich label's plain text",
         [&](std::unique_ptr<QWidget>& owner) {
             auto label = std::make_unique<HtmlLabel>();
             label->setPlainText(text);
             owner = std::move(label);
             return owner.get();
         }},
        {"toast",
         [&](std::unique_ptr<QWidget>& owner) {
             owner = std::make_unique<ToastWidget>(ToastType::kInfo, text, QString(), QPoint(-1, -1), true, nullptr);
             return owner.get();
         }},
    };
    for (const Kind& kind : kinds) {
        // Set up after the picture is saved, so the test's own write comes before it, and anew for
        // each kind, so an open is blamed on the right widget.
        orvo_test::FileOpenWatch watch(probe.toStdString());
        ASSERT_TRUE(watch.ok());
        std::unique_ptr<QWidget> owner;
        QWidget* widget = kind.show(owner);
        widget->show();
        widget->adjustSize();
        // Renders the text at once; the wait after it runs the event loop, so that a load put off
        // until later also comes before the check.
        widget->grab();
        QTest::qWait(20);
        EXPECT_FALSE(watch.opened()) << kind.what << " loaded the picture the text names";
        EXPECT_LT(widget->sizeHint().height(), 200) << kind.what << " made room for the picture";
    }
}

}  // namespace
}  // namespace ui_kit
