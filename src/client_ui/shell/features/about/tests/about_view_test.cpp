#include "client_ui/shell/features/about/about_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QX11Info>

#include <algorithm>
#include <memory>
#include <string>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "tests/support/child_process.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::about::AboutView;

// The cases are a fourth part that is cut, exactly three parts, fewer than three, and an empty
// version, which stays empty.
TEST(AboutView, VersionShowsItsFirstThreeParts) {
    const struct {
        const char* version;
        const char* shown;
    } cases[] = {{"4.50.0.7156", "4.50.0"}, {"4.50.0", "4.50.0"}, {"4.50", "4.50"}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(client_ui::about::shortVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.shown))
            << c.version;
    }
}

// The box's column from the top: the logo, 20 below it the version, then
// the site 6 lower, the terms 18 lower and each other link 8 below the one
// before, with 30 and 12 to spare at the foot.
TEST(AboutView, StacksTheLogoTheVersionAndTheLinksAtTheirSpacings) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    AboutView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.links().size(), 6);
    // Mapped into the view's own coordinates, so the result holds even if a widget sits inside
    // another container.
    const auto top = [&](const QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); };
    const auto* logo = view.findChild<ui_kit::BrandLogo*>();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(top(logo), 0);
    EXPECT_EQ(logo->height(), 36);
    EXPECT_EQ(top(view.versionLabel()), 56);
    EXPECT_EQ(view.versionLabel()->size(), QSize(200, 20));
    // The version ends at 56 + 20 = 76, so the site starts at 82 and ends at 104. The terms follow
    // 18 lower at 122, and from there each link adds its 22 of height and a gap of 8, which makes
    // steps of 30.
    const int linkTops[] = {82, 122, 152, 182, 212, 242};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(view.links()[i]->text().toStdString());
        EXPECT_EQ(top(view.links()[i]), linkTops[i]);
        EXPECT_EQ(view.links()[i]->height(), 22);
        EXPECT_GE(view.links()[i]->width(), 200) << "no link is narrower than the version";
        EXPECT_LE(view.links()[i]->width(), 288) << "nor wider than the column";
        // Within those bounds, its text and 4 either side.
        const QPushButton* link = view.links()[i];
        // A link with a tool tip shows a shortened text and keeps the whole one in the tip, so the
        // width is worked out from the whole one. A text 150 wide gives 158 and is raised to 200;
        // one 300 wide gives 308 and is held at 288.
        const QString full = link->toolTip().isEmpty() ? link->text() : link->toolTip();
        EXPECT_EQ(link->width(), std::clamp(QFontMetrics(link->font()).horizontalAdvance(full) + 8, 200, 288));
    }
    // The last link ends at 242 + 22 = 264; the two margins at the foot make the height 306.
    EXPECT_EQ(view.size(), QSize(288, 264 + 30 + 12));
}

// Links open through the desktop's URL handler: a script first on PATH
// records what it was asked to open.
TEST(AboutView, LinksOpenTheirPagesAndTheMissingNoticesFileOpensNothing) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Qt looks the URL handler up once a process and keeps its path: one
    // folder for every run of this test (--gtest_repeat).
    static const orvo_test::TempDir bin("orvo-test-about-");
    const QString record = QString::fromStdString((bin.path() / "opened").string());
    // A repeated run shares the folder, and a record left by the run before would end the wait
    // below at once and spoil the line count.
    QFile::remove(record);
    const QString script = QString::fromStdString((bin.path() / "xdg-open").string());
    {
        // The inner scope closes the file before the script is run: its text is then flushed, and
        // Linux refuses to execute a file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Appends one line for each call, so the number of lines is the number of pages opened.
        file.write(QStringLiteral("#!/bin/sh\necho \"$1\" >>'%1'\n").arg(record).toUtf8());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    orvo_test::ScopedEnvironment path("PATH", bin.path().string() + ":" + qEnvironmentVariable("PATH").toStdString());
    orvo_test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "");

    AboutView view;
    view.show();
    ASSERT_EQ(view.links().size(), 6);
    EXPECT_EQ(view.versionLabel()->text(),
              client_ui::about::shortVersion(QString::fromStdString(shared::business_state::getAppVersion())));
    EXPECT_EQ(view.links()[1]->text(), ui_text::kTermsOfService);
    EXPECT_EQ(view.links()[5]->text(), ui_text::kThirdPartyCopyright);
    if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        view.grab().save(dir + QStringLiteral("/about_view.png"));
    }

    // Clicked ahead of the link that works: the wait below ends with the first recorded page, and
    // a single https line then shows that this click added nothing.
    QTest::mouseClick(view.links()[5], Qt::LeftButton);  // no licenses.txt beside the test program
    QTest::mouseClick(view.links()[1], Qt::LeftButton);
    // Reads the record afresh on each call, because the script runs in a process of its own and
    // writes at a time of its choosing. A record that does not exist yet counts as nothing opened.
    auto opened = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return !opened().isEmpty(); }));
    const QStringList lines = opened();
    ASSERT_EQ(lines.size(), 1) << lines.join(' ').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("https://"))) << lines[0].toStdString();
}

// The box as the home window shows it (a window-modal frame holding the
// modal box): the edition's product name beside the mark, every text whole,
// and around the card the window beneath rather than black, with and
// without a compositing manager. The English edition follows in the same
// process (each test runs in one of its own).
TEST(AboutView, TheBoxShowsTheEditionsNameWholeOnEitherDesktop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The same colour as #C020C0 in the style sheet below; the two have to change together, since
    // the corner pixel is compared with this one.
    const QColor beneathColour(0xC0, 0x20, 0xC0);
    QWidget beneath;
    beneath.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    beneath.setObjectName(QStringLiteral("beneath"));
    beneath.setStyleSheet(QStringLiteral("#beneath { background: #C020C0; }"));
    beneath.setGeometry(QGuiApplication::primaryScreen()->geometry());
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    // Grabs one pixel from the root window (id 0), which is what the screen really shows there.
    // Grabbing the widget instead would not tell what lies behind it.
    const auto pixel = [](const QWidget& window, const QPoint& local) {
        const QPoint at = window.mapToGlobal(local);
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Builds the box, checks its texts, and returns the colour on screen at the frame's corner,
    // which each caller judges for its own kind of desktop.
    const auto showBox = [&](const char* shot, const QString& name) {
        auto* view = new AboutView;
        auto* box = new ui_kit::ModalBoxFrame;
        box->setContent(view);
        QPointer<ui_kit::GlobalMessageFrame> frame = new ui_kit::GlobalMessageFrame(true, false, box->size(), nullptr);
        frame->setContentWidget(box, false, false);
        frame->move(QGuiApplication::primaryScreen()->geometry().center() - frame->rect().center());
        frame->show();
        // EXPECT rather than ASSERT in here: a fatal assertion returns without a value, which a
        // lambda that returns a colour cannot do. That is also why the logo is tested for null
        // before its name is read.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        const auto* logo = view->findChild<ui_kit::BrandLogo*>();
        EXPECT_NE(logo, nullptr);
        if (logo != nullptr) { EXPECT_EQ(logo->name(), name); }
        const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(frame);
        EXPECT_TRUE(clipped.isEmpty()) << shot << ":\n" << ui_kit::describeClippedTexts(clipped).toStdString();
        // Painted once the card's left edge shows.
        EXPECT_TRUE(kit_test::waitUntil([&] { return pixel(*frame, QPoint(104, frame->height() / 2)).lightness() > 240; }));
        // U+2026 is the ellipsis that ends a shortened text.
        for (const QPushButton* link : view->findChildren<QPushButton*>()) {
            EXPECT_FALSE(link->text().endsWith(QChar(0x2026))) << link->text().toStdString();
            EXPECT_TRUE(link->toolTip().isEmpty()) << "a whole text needs no tool tip: " << link->text().toStdString();
        }
        // The card's left edge is looked for at x = 104, so a point 2 in from the corner lies well
        // outside the card and shows what the frame lets through.
        const QColor corner = pixel(*frame, QPoint(2, 2));
        const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
        if (!folder.isEmpty()) {
            const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
            QGuiApplication::primaryScreen()
                ->grabWindow(0, origin.x() - 20, origin.y() - 20, frame->width() + 40, frame->height() + 40)
                .save(QString::fromLocal8Bit(folder) + QStringLiteral("/") + QLatin1String(shot));
        }
        delete frame;
        return corner;
    };

    // The first two runs stand for a desktop without compositing, so one already running would
    // make them meaningless.
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    EXPECT_EQ(showBox("about_zh_no_compositor.png", QStringLiteral("HollinZo\u8fdc\u7a0b")), beneathColour);
    // Changes the texts for the runs that follow, so the run that expects the other edition's name
    // has to come before it.
    const ui_text::testing::EnglishUiTexts english;
    EXPECT_EQ(showBox("about_en_no_compositor.png", QStringLiteral("Kerrowin")), beneathColour);
    // The program takes a moment to announce itself as compositing manager, hence the wait before
    // the box is shown. This run rules out black only, where the two before it ask for the exact
    // colour beneath.
    orvo_test::BackgroundProcess compositor({"xcompmgr"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QX11Info::isCompositingManagerRunning(); })) << "no xcompmgr";
    EXPECT_NE(showBox("about_en_compositor.png", QStringLiteral("Kerrowin")), QColor(Qt::black));
}

}  // namespace
