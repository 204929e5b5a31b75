// Pop-up time of a compiled-in description built into a CustomMenu and shown
// until the window is exposed, beside a plain QMenu with the same entries, in
// the same run on the same X server.
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_resource.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_qt_display.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <memory>

namespace {

// Both benchmarks time this same sequence, so any difference between them comes from the menus
// themselves. The wait's result is dropped, and a window that is not exposed only costs its 5
// seconds.
void popUp(QMenu* menu) {
    menu->popup(QPoint(200, 200));
    (void)QTest::qWaitForWindowExposed(menu, 5000);
    menu->close();
    // Handles the events left by the close inside the same iteration, before the caller destroys
    // the menu.
    QCoreApplication::processEvents();
}

// Lookup, tree building, menu creation, display and destruction all fall inside the timed loop;
// only the method object is reused.
void BM_CustomMenuPopup(benchmark::State& state) {
    QObject methodObject;
    for (auto _ : state) {
        auto* root = ui_kit::NewMenuObject::fromResource(&methodObject,
                                                         ui_kit::findMenuResource(QStringLiteral("new_menu.xml")), 1.0);
        std::unique_ptr<ui_kit::CustomMenu> menu(root->createRootMenu(false, nullptr));
        popUp(menu.get());
    }
}

void BM_PlainQMenuPopup(benchmark::State& state) {
    // Looked up once outside the loop, so the baseline times only filling and showing the menu.
    const ui_kit::MenuResource* description = ui_kit::findMenuResource(QStringLiteral("new_menu.xml"));
    for (auto _ : state) {
        QMenu menu;
        for (uint64_t i = 0; i < description->count; ++i) {
            const ui_kit::MenuResourceItem& item = description->items[i];
            // An item without text becomes a separator.
            if (item.text)
                menu.addAction(*item.text);
            else
                menu.addSeparator();
        }
        popUp(&menu);
    }
}

BENCHMARK(BM_CustomMenuPopup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQMenuPopup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The display must be ready before QApplication is constructed, because Qt connects to the X
    // server there.
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    orvo_test::TempDir cache;
    ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(cache.path().string()));
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_CustomMenuPopup", "BM_PlainQMenuPopup", "QMenu with the same top-level entries"}});
}
