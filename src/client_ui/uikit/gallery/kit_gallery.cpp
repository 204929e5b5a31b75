// Shows the kit's controls page by page. With --shot DIR it writes one PNG
// per page (the page's own grab) and one of the whole screen (ImageMagick's
// import of the root window), then exits.
//
//   kit_gallery [--lang zh|en] [--shot DIR] [--page NAME]

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/gallery/gallery_pages.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {

class GalleryApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        ui_kit::onThemeStyleEvent(receiver, event);
        ui_kit::onTranslucentWindowEvent(receiver, event);
        return QApplication::notify(receiver, event);
    }
};

// Visible controls that their parent cuts off; one line each on stderr.
int reportClippedControls(QWidget* page, const QString& pageName) {
    int clipped = 0;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        QWidget* parent = child->parentWidget();
        if (parent == nullptr || !child->isVisible() || child->isWindow()) continue;
        // Shadowed frames may reach past their parent with their transparent
        // shadow margin; only their cards count.
        int margin = 0;
        if (child->inherits("ui_kit::ModalBoxFrame")) margin = 96;
        if (child->inherits("ui_kit::CommonContentBox")) margin = 40;
        if (child->inherits("ui_kit::BackgroundFrame")) margin = 20;
        const QRect card = child->geometry().adjusted(margin, margin, -margin, -margin);
        if (!parent->rect().contains(card)) {
            std::fprintf(stderr, "kit_gallery: page %s: %s (%s) is cut off by %s\n", qPrintable(pageName),
                         child->metaObject()->className(), qPrintable(child->objectName()),
                         parent->metaObject()->className());
            ++clipped;
        }
    }
    // And every text its own control cuts off.
    const QVector<ui_kit::ClippedText> texts = ui_kit::findClippedTexts(page);
    if (!texts.isEmpty())
        std::fprintf(stderr, "kit_gallery: page %s: clipped texts:\n%s\n", qPrintable(pageName),
                     qPrintable(ui_kit::describeClippedTexts(texts)));
    return clipped + texts.size();
}

int writeShots(QTabWidget& tabs, const QString& directory, const QString& suffix) {
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "kit_gallery: cannot create %s\n", qPrintable(directory));
        return 2;
    }
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        QWidget* page = tabs.widget(i);
        // Let animations that start on show settle into their first frames.
        QTest::qWait(150);
        const QString file = QDir(directory).filePath(tabs.tabText(i) + suffix + ".png");
        if (reportClippedControls(page, tabs.tabText(i)) > 0) return 3;
        if (!page->grab().save(file)) {
            std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(file));
            return 2;
        }
        if (i == 0) {
            const QString screen = QDir(directory).filePath("screen" + suffix + ".png");
            if (QProcess::execute("import", {"-window", "root", screen}) != 0) {
                std::fprintf(stderr, "kit_gallery: import of the screen failed\n");
                return 2;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    GalleryApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"lang", "Interface language: zh or en.", "lang", "zh"});
    parser.addOption({"shot", "Write the screenshots into this folder and exit.", "dir"});
    parser.addOption({"page", "Show only this page.", "name"});
    parser.process(app);
    const auto language =
        parser.value("lang") == "en" ? kit_gallery::Language::kEnglish : kit_gallery::Language::kChinese;
    // As the client does: the English pass runs once, before any window.
    if (language == kit_gallery::Language::kEnglish) ui_text::assign_ui_texts();

    QTabWidget tabs;
    tabs.setWindowTitle("kit_gallery");
    for (const auto& page : kit_gallery::pages()) {
        if (parser.isSet("page") && parser.value("page") != page.name) continue;
        tabs.addTab(page.build(language), page.name);
    }
    tabs.resize(1000, 720);
    tabs.move(0, 0);
    tabs.show();
    if (!QTest::qWaitForWindowExposed(&tabs)) {
        std::fprintf(stderr, "kit_gallery: the window was never shown\n");
        return 2;
    }
    if (parser.isSet("shot")) {
        return writeShots(tabs, parser.value("shot"), language == kit_gallery::Language::kEnglish ? "_en" : "_zh");
    }
    return app.exec();
}
