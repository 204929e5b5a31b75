// The cost of theme colour tokens in style sheets: a sheet with tokens,
// resolved and applied to the gallery's buttons page, beside the same sheet
// written with rgba() values applied to the same page. Resolution alone is
// measured too, so that its share of the apply time can be read off.
#include "client_ui/uikit/gallery/gallery_pages.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "tests/support/benchmark_pairs.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace {

QString tokenSheet(int variant) {
    return QStringLiteral(
               "QWidget#galleryPage{background:@ThemeColor(%1);}"
               "QLabel{color:@ThemeColor(kTextPrimary);}"
               "QPushButton{color:@ThemeColor(kTextBrand);background-color:@ThemeColor(kFillTransparent);"
               "border:1px solid @ThemeColor(kBorderBlackAlpha24);}"
               "QPushButton:hover{background-color:@ThemeColor(kFillBlackAlpha8);}"
               "QPushButton:pressed{background-color:@ThemeColor(kFillBlackAlpha15);}"
               "QPushButton:disabled{color:@ThemeColor(kTextBlackAlpha89);"
               "border:1px solid @ThemeColor(kBorderGray117Alpha115);}")
        .arg(variant == 0 ? QStringLiteral("kFillWindowPanel") : QStringLiteral("kFillSolidWhite"));
}

struct Page {
    // Shown, so that a new sheet restyles the whole tree at once (a hidden,
    // never polished tree would only note the sheet).
    Page() : widget(kit_gallery::pages()[1].build(kit_gallery::Language::kEnglish)) {
        widget->resize(1000, 700);
        widget->show();
        QApplication::processEvents();
    }
    std::unique_ptr<QWidget> widget;
};

void BM_ApplyTokenSheet(benchmark::State& state) {
    Page page;
    int variant = 0;
    for (auto _ : state) {
        page.widget->setStyleSheet(tokenSheet(variant ^= 1));
        ui_kit::applyThemeStyleSheet(page.widget.get());
    }
}

void BM_ApplyPlainSheet(benchmark::State& state) {
    Page page;
    const QString resolved[] = {ui_kit::resolveThemeColorTokens(tokenSheet(0)),
                                ui_kit::resolveThemeColorTokens(tokenSheet(1))};
    int variant = 0;
    for (auto _ : state) page.widget->setStyleSheet(resolved[variant ^= 1]);
}

void BM_ResolveTokensOnly(benchmark::State& state) {
    const QString sheet = tokenSheet(0);
    for (auto _ : state) benchmark::DoNotOptimize(ui_kit::resolveThemeColorTokens(sheet));
}

BENCHMARK(BM_ApplyTokenSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyPlainSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveTokensOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_ApplyTokenSheet", "BM_ApplyPlainSheet", "the same sheet with rgba() values"},
         {"BM_ResolveTokensOnly", "BM_ApplyPlainSheet", "token resolution against the whole apply"}});
}
