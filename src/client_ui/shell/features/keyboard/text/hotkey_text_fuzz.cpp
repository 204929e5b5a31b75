// Typed and stored shortcut texts through the parser, the display form, the
// check and the key-name lookup: nothing crashes, a text has a display form
// exactly when it has a normalized one, and key codes stay in 0..255.
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

using namespace client_ui::keyboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the key-sequence parser may keep the application's
    // platform state until exit.
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "hotkey_text_fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString normalized = normalizeShortcutText(text);
    const QString display = formatShortcutForDisplay(text);
    if (normalized.isEmpty() != display.isEmpty()) std::abort();
    if (validateShortcutText(normalized) < 0) std::abort();
    int key = virtualKeyFromKeyName(text);
    if (key < 0 || key > 0xFF) std::abort();
    return 0;
}
