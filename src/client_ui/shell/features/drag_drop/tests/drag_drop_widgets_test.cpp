#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QUrl>

#include <utility>

namespace {

using client_ui::drag_drop::DragDropConfirmDialog;
using client_ui::drag_drop::DragDropOverlay;
using client_ui::notify_center::NotifyMessage;

NotifyMessage confirmRequest(const QStringList& paths, const QString& folder = QString()) {
    NotifyMessage message;
    message.type = 11;
    message.subtype = 1;
    message.file_paths = paths;
    message.text = QStringLiteral("财务部-王经理的电脑");
    message.device_name = folder;
    return message;
}

NotifyMessage overlayRequest() {
    NotifyMessage message;
    message.type = 12;
    return message;
}

std::unique_ptr<QMimeData> files(const QStringList& urls) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& url : urls) list.append(QUrl(url));
    mime->setUrls(list);
    return mime;
}

// Sends one drag event of `type` to `window`; true when it was accepted.
bool drag(QWidget* window, QEvent::Type type, const QMimeData* mime, Qt::DropActions actions = Qt::CopyAction) {
    const QPoint inside(window->width() / 2, window->height() / 2);
    if (type == QEvent::Drop) {
        QDropEvent event(inside, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    }
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    }
    QDragEnterEvent event(inside, actions, mime, Qt::LeftButton, Qt::NoModifier);
    if (type == QEvent::DragMove) {
        QDragMoveEvent move(inside, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        return move.isAccepted();
    }
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

void saveShot(QWidget* widget, const QString& name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

TEST(DragDropOverlay, AFileDragExpandsItAndADropDeliversThePaths) {
    QWidget host;
    DragDropOverlay overlay(overlayRequest(), &host);
    overlay.prepareForWindow(&host);
    host.resize(overlay.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    saveShot(&host, QStringLiteral("drag_overlay_compact.png"));
    QSignalSpy modes(&overlay, &DragDropOverlay::modeChanged);
    QSignalSpy entered(&overlay, &DragDropOverlay::dragEnteredOverlay);
    QSignalSpy dropped(&overlay, &DragDropOverlay::filesDropped);

    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("plain text"));
    EXPECT_FALSE(drag(&host, QEvent::DragEnter, text.get()));
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kCompact);
    auto move = files({QStringLiteral("file:///tmp/a.txt")});
    EXPECT_FALSE(drag(&host, QEvent::DragEnter, move.get(), Qt::MoveAction)) << "copy must be possible";

    auto two = files({QStringLiteral("file:///tmp/a.txt"), QStringLiteral("file://other/b.txt"),
                      QStringLiteral("file:///tmp/new%0Aline.txt")});
    EXPECT_TRUE(drag(&host, QEvent::DragEnter, two.get()));
    EXPECT_TRUE(drag(&host, QEvent::DragMove, two.get()));
    EXPECT_FALSE(drag(&host, QEvent::DragMove, text.get()));
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kExpanded);
    EXPECT_EQ(overlay.size(), QSize(364, 201));
    EXPECT_EQ(overlay.dropState(), 1);
    EXPECT_EQ(entered.count(), 1);
    ASSERT_EQ(modes.count(), 1);
    overlay.finishTransition();
    host.resize(overlay.size());
    saveShot(&host, QStringLiteral("drag_overlay_expanded.png"));

    EXPECT_TRUE(drag(&host, QEvent::Drop, two.get()));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(),
              QStringList({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/new\nline.txt")}));
    EXPECT_EQ(overlay.dropState(), 0);
}

// The texts the overlay paints, in order and joined (a text of mixed
// scripts is painted in runs).
QString paintedTexts(DragDropOverlay& overlay) {
    QString texts;
    for (const ui_kit::DrawnText& drawn : ui_kit::drawnTexts(&overlay)) texts += drawn.text;
    return texts;
}

// What the overlay paints, on a clear image.
QImage painted(DragDropOverlay& overlay) {
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether the drop area's top edge is painted in the brand's blue (a drag
// it takes) rather than grey (before a drag, or a peer that cannot take it).
bool edgeIsBrand(DragDropOverlay& overlay) {
    const QColor edge = painted(overlay).pixelColor(180, 45);
    const QColor brand = ui_kit::themeColor(client::theme::kBorderBrand);
    return std::abs(edge.red() - brand.red()) < 24 && std::abs(edge.green() - brand.green()) < 24 &&
           std::abs(edge.blue() - brand.blue()) < 24;
}

// Compact, it paints only its invitation; expanded under a drag it takes,
// the drop text with a blue edge, also while it still grows; for a peer
// that cannot take files, the update hint with a grey edge; collapsed, it
// forgets the drag.
TEST(DragDropOverlay, EachStatePaintsItsOwnTextsAndEdge) {
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        QWidget host;
        DragDropOverlay overlay(overlayRequest(), &host);
        overlay.prepareForWindow(&host);
        overlay.setPeerSupported(supported);
        EXPECT_EQ(paintedTexts(overlay), ui_text::kDragFilesHereToSendToThe);

        const QRect icon(16, 13, 18, 18);
        const QImage compact = painted(overlay);
        const QImage compactIcon = compact.copy(icon);
        const auto inked = [](const QImage& image, const QRect& area, const QColor& ground) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) != ground;
            }
            return count;
        };
        EXPECT_GT(inked(compact, icon, compact.pixelColor(icon.left() - 8, icon.center().y())),
                  icon.width() * icon.height() / 8)
            << "the compact row shows its icon";
        auto one = files({QStringLiteral("file:///tmp/a.txt")});
        drag(&host, QEvent::DragEnter, one.get());
        ASSERT_EQ(overlay.mode(), DragDropOverlay::kExpanded);
        overlay.setTransitionProgress(0.0);
        EXPECT_EQ(painted(overlay).copy(icon), compactIcon) << "growing starts from the compact row";
        overlay.setTransitionProgress(1.0);
        EXPECT_NE(painted(overlay).copy(icon), compactIcon) << "and ends with it faded out";
        overlay.setContentOpacity(1.0);
        EXPECT_EQ(edgeIsBrand(overlay), supported) << "while it grows";
        overlay.finishTransition();
        const QString texts = paintedTexts(overlay);
        const QString hint = supported ? ui_text::kDropHereToSendToTheController
                                       : ui_text::kDragAndDropNotSupportedPleaseUpdate;
        EXPECT_TRUE(texts.contains(hint)) << texts.toStdString();
        EXPECT_TRUE(texts.contains(ui_text::kYouCanDisableThisInSettingsGeneral)) << texts.toStdString();
        EXPECT_FALSE(texts.contains(ui_text::kDragFilesHereToSendToThe));
        EXPECT_FALSE(texts.contains(supported ? ui_text::kDragAndDropNotSupportedPleaseUpdate
                                              : ui_text::kDropHereToSendToTheController));
        EXPECT_EQ(edgeIsBrand(overlay), supported);
        const QRect logo(12, 6, 94, 32);
        const QImage expanded = painted(overlay);
        EXPECT_GT(inked(expanded, logo, expanded.pixelColor(logo.right() + 8, logo.center().y())),
                  logo.width() * logo.height() / 8)
            << "the open panel shows the logo";

        overlay.collapseToCompact();
        EXPECT_EQ(overlay.dropState(), 0) << "collapsed, it forgets the drag";
        overlay.finishTransition();
        EXPECT_EQ(paintedTexts(overlay), ui_text::kDragFilesHereToSendToThe);
        // Qt keeps the widget that took the enter as the drag's target until
        // a drop: left dangling, the next test's drag would reach it.
        drag(&host, QEvent::Drop, one.get());
    }
}

TEST(DragDropOverlay, AnUnsupportedPeerShowsTheHintButTakesNothing) {
    QWidget host;
    DragDropOverlay overlay(overlayRequest(), &host);
    overlay.prepareForWindow(&host);
    overlay.setPeerSupported(false);
    QSignalSpy entered(&overlay, &DragDropOverlay::dragEnteredOverlay);
    QSignalSpy dropped(&overlay, &DragDropOverlay::filesDropped);
    auto one = files({QStringLiteral("file:///tmp/a.txt")});
    EXPECT_FALSE(drag(&host, QEvent::DragEnter, one.get()));
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kExpanded);
    EXPECT_EQ(overlay.dropState(), 2);
    EXPECT_FALSE(drag(&host, QEvent::Drop, one.get()));
    EXPECT_EQ(entered.count(), 0);
    EXPECT_EQ(dropped.count(), 0);
    overlay.finishTransition();
    host.resize(overlay.size());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    saveShot(&host, QStringLiteral("drag_overlay_unsupported.png"));
}

TEST(DragDropOverlay, LeavingCollapsesOnlyWhenThePointerIsReallyOutside) {
    QWidget host;
    DragDropOverlay overlay(overlayRequest(), &host);
    overlay.prepareForWindow(&host);
    host.resize(364, 201);
    host.move(200, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy left(&overlay, &DragDropOverlay::dragLeftOverlay);
    auto one = files({QStringLiteral("file:///tmp/a.txt")});

    // Out and back in within the delay: still expanded. The leave waits
    // 180 ms, and a new entry ends the wait.
    drag(&host, QEvent::DragEnter, one.get());
    drag(&host, QEvent::DragLeave, nullptr);
    QTimer* leaveWait = nullptr;
    for (QTimer* timer : overlay.findChildren<QTimer*>()) {
        if (timer->isActive() && timer->isSingleShot()) leaveWait = timer;
    }
    ASSERT_NE(leaveWait, nullptr);
    EXPECT_EQ(leaveWait->interval(), 180);
    drag(&host, QEvent::DragEnter, one.get());
    EXPECT_FALSE(leaveWait->isActive());
    QTest::qWait(DragDropOverlay::kLeaveDelayMs + 100);
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kExpanded);
    EXPECT_EQ(left.count(), 0);

    // Up to 4 pixels beyond any edge counts as inside.
    for (const QPoint& near :
         {QPoint(host.width() + 3, 10), QPoint(-4, 10), QPoint(10, -4), QPoint(10, host.height() + 3)}) {
        QCursor::setPos(host.mapToGlobal(near));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == host.mapToGlobal(near); }));
        drag(&host, QEvent::DragEnter, one.get());
        drag(&host, QEvent::DragLeave, nullptr);
        QTest::qWait(DragDropOverlay::kLeaveDelayMs + 100);
        EXPECT_EQ(overlay.mode(), DragDropOverlay::kExpanded) << near.x() << "," << near.y();
    }

    QCursor::setPos(host.mapToGlobal(QPoint(host.width() + 40, 10)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == host.mapToGlobal(QPoint(host.width() + 40, 10)); }));
    drag(&host, QEvent::DragEnter, one.get());
    drag(&host, QEvent::DragLeave, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return left.count() == 1; }));
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kCompact);
}

TEST(DragDropOverlay, HooksClampAndWindowsGetTheirDropFlagBack) {
    DragDropOverlay overlay(overlayRequest(), nullptr);
    overlay.setContentOpacity(0.1);
    EXPECT_DOUBLE_EQ(overlay.contentOpacity(), 0.3);
    overlay.setTransitionProgress(1.5);
    EXPECT_DOUBLE_EQ(overlay.transitionProgress(), 1.0);
    overlay.setTransitionProgress(-1);
    EXPECT_DOUBLE_EQ(overlay.transitionProgress(), 0.0);
    QSignalSpy modes(&overlay, &DragDropOverlay::modeChanged);
    overlay.resetToCompact();
    EXPECT_EQ(modes.count(), 0);
    // From the drop area it tells the frame, which shrinks to the compact row.
    overlay.setPeerSupported(true);
    auto entering = files({QStringLiteral("file:///tmp/a.txt")});
    ASSERT_TRUE(drag(&overlay, QEvent::DragEnter, entering.get()));
    ASSERT_EQ(modes.count(), 1);
    overlay.resetToCompact();
    ASSERT_EQ(modes.count(), 2);
    EXPECT_EQ(modes.at(1).at(0).value<DragDropOverlay::OverlayMode>(), DragDropOverlay::kCompact);
    EXPECT_EQ(overlay.size(), QSize(248, 43));
    EXPECT_EQ(overlay.dropState(), 0);
    EXPECT_TRUE(overlay.matches(overlayRequest()));
    EXPECT_FALSE(overlay.matches(confirmRequest({QStringLiteral("/tmp/a.txt")}))) << "the confirmation's kind";

    QWidget first;
    QWidget second;
    second.setAcceptDrops(false);
    overlay.prepareForWindow(&first);
    overlay.prepareForWindow(&first);
    EXPECT_TRUE(first.acceptDrops());
    overlay.prepareForWindow(&second);
    EXPECT_FALSE(first.acceptDrops());
    EXPECT_TRUE(second.acceptDrops());
    auto one = files({QStringLiteral("file:///tmp/a.txt")});
    EXPECT_FALSE(drag(&first, QEvent::DragEnter, one.get())) << "the first window is no longer watched";
    EXPECT_EQ(overlay.mode(), DragDropOverlay::kCompact);
}

TEST(DragDropConfirmDialog, NamesTheFilesTargetAndFolder) {
    DragDropConfirmDialog single(confirmRequest({QStringLiteral("/home/u/报告.pdf")}), nullptr);
    EXPECT_EQ(single.titleLabel()->text(), QStringLiteral("报告.pdf"));
    EXPECT_EQ(single.targetLabel()->text(), ui_text::kSendTo + QStringLiteral(" 财务部-王经理的电脑"));
    EXPECT_EQ(single.folderLabel()->text(), ui_text::kSaveLocation + QStringLiteral("Downloads"));
    EXPECT_EQ(single.size(), QSize(364, 173));
    // The form: the close button at the top right, the picture beside three
    // lines of text, Send and Cancel side by side, 7 apart.
    const std::pair<const QWidget*, QRect> form[] = {
        {single.closeButton(), {326, 10, 24, 24}}, {single.titleLabel(), {80, 52, 268, 18}},
        {single.targetLabel(), {80, 71, 268, 18}}, {single.folderLabel(), {80, 90, 268, 18}},
        {single.sendButton(), {17, 129, 161, 29}}, {single.cancelButton(), {185, 129, 161, 29}},
    };
    for (const auto& [widget, geometry] : form) {
        EXPECT_EQ(widget->geometry(), geometry) << geometry.x() << "," << geometry.y();
    }
    // Qt cannot parse a theme token: the picture's sheet carries the colour.
    const auto pictures = single.findChildren<ui_kit::MediaLabel*>();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.front()->geometry(), QRect(17, 47, 48, 48));
    EXPECT_EQ(pictures.front()->styleSheet(),
              QStringLiteral("background:%1;").arg(ui_kit::themeColorCss(ui_kit::ThemeColorToken::kFillTransparent)));

    // The old form: paths joined into the id, empty lines skipped.
    NotifyMessage joined = confirmRequest({});
    joined.id = QStringLiteral("/tmp/one.txt\n\n/tmp/two.txt\n");
    DragDropConfirmDialog several(joined, nullptr);
    EXPECT_EQ(several.filePaths(), QStringList({QStringLiteral("/tmp/one.txt"), QStringLiteral("/tmp/two.txt")}));
    EXPECT_EQ(several.titleLabel()->text(),
              ui_text::kN1And2MoreItems.arg(QStringLiteral("one.txt"), QStringLiteral("2")));

    // Line breaks in names show as spaces; without files there is no title.
    NotifyMessage broken = confirmRequest({QStringLiteral("/tmp/first\nline.txt")}, QStringLiteral("/home/a\rb"));
    broken.text = QStringLiteral("办公\n电脑");
    DragDropConfirmDialog lines(broken, nullptr);
    EXPECT_EQ(lines.titleLabel()->text(), QStringLiteral("first line.txt"));
    EXPECT_EQ(lines.targetLabel()->text(), ui_text::kSendTo + QStringLiteral(" 办公 电脑"));
    EXPECT_EQ(lines.folderLabel()->text(), ui_text::kSaveLocation + QStringLiteral("/home/a b"));
    EXPECT_EQ(lines.filePaths(), QStringList({QStringLiteral("/tmp/first\nline.txt")})) << "sent unchanged";
    DragDropConfirmDialog none(confirmRequest({}), nullptr);
    EXPECT_EQ(none.titleLabel()->text(), QString());
    {
        // The English caption ends with a plain colon, and a space follows it.
        ui_text::testing::EnglishUiTexts english;
        DragDropConfirmDialog inEnglish(confirmRequest({QStringLiteral("/tmp/a.txt")}, QStringLiteral("/home/u")),
                                        nullptr);
        EXPECT_EQ(inEnglish.folderLabel()->text(), QStringLiteral("Save location: /home/u"));
    }

    const QString longFolder = QStringLiteral("/data/") + QString(60, QLatin1Char('x')) + QStringLiteral("/tail");
    DragDropConfirmDialog elided(confirmRequest({QStringLiteral("/tmp/%2.txt"), QStringLiteral("/tmp/b")}, longFolder),
                                 nullptr);
    EXPECT_TRUE(elided.folderLabel()->text().contains(QChar(0x2026)));
    EXPECT_TRUE(elided.folderLabel()->text().endsWith(QStringLiteral("tail")));
    EXPECT_EQ(elided.titleLabel()->text(),
              ui_text::kN1And2MoreItems.arg(QStringLiteral("%2.txt"), QStringLiteral("2")));
    elided.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elided));
    saveShot(&elided, QStringLiteral("drag_confirm_dialog.png"));
}

// The dialog itself paints only the product's logo, in its place at the top
// left; its words are its labels'.
TEST(DragDropConfirmDialog, PaintsTheLogoInItsPlaceAndNothingElse) {
    DragDropConfirmDialog dialog(confirmRequest({QStringLiteral("/tmp/a.txt")}), nullptr);
    QImage image(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    dialog.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRect logo(12, 6, 94, 32);
    int inLogo = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) continue;
            ++(logo.contains(x, y) ? inLogo : outside);
        }
    }
    EXPECT_GT(inLogo, logo.width() * logo.height() / 10);
    EXPECT_EQ(outside, 0);
    // Painted at its own size, the logo fills its place pixel for pixel.
    const QImage expected = client_ui::drag_drop::dragDropLogo().toImage().convertToFormat(image.format());
    ASSERT_EQ(expected.size(), logo.size());
    EXPECT_TRUE(image.copy(logo) == expected) << "another picture stands in the logo's place";
}

TEST(DragDropConfirmDialog, SendCarriesTheListAsGivenAndBothCloseButtonsCancel) {
    const QStringList paths = {QStringLiteral("/tmp/first\nline.txt"), QStringLiteral("/tmp/<b>x</b>.txt")};
    DragDropConfirmDialog dialog(confirmRequest(paths), nullptr);
    EXPECT_EQ(dialog.titleLabel()->textFormat(), Qt::PlainText);
    QSignalSpy sent(&dialog, &DragDropConfirmDialog::sendClicked);
    QSignalSpy cancelled(&dialog, &DragDropConfirmDialog::cancelClicked);
    QSignalSpy closed(&dialog, &DragDropConfirmDialog::sigCloseWindow);
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toStringList(), paths);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 2);
    EXPECT_EQ(closed.count(), 0) << "the manager closes the box";
    EXPECT_TRUE(dialog.matches(confirmRequest({})));
    EXPECT_FALSE(dialog.matches(overlayRequest())) << "the overlay's kind";
}

}  // namespace
