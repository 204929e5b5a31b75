// Stored shortcut settings as "setting.ini" may hold them after any edit by
// hand: the first line is the Mac mapping text, every further line a stored
// shortcut text. Nothing crashes, a mapping always has three names, and a
// hotkey parsed from a stored text has a modifier mask of at most the four
// bits and a virtual key within 1..255.
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

using namespace client_ui::keyboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "stored_shortcuts_fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)).split(QLatin1Char('\n'));
    const MacKeyMapping mapping = macKeyMappingFromText(lines.value(0));
    if (mapping.winKey.isNull() || mapping.altKey.isNull() || mapping.ctrlKey.isNull()) std::abort();
    for (int vk : {0x5B, 0x5C, 0x11, 0x12, 0xA2, 0xA3, 0xA4, 0xA5}) {
        const int mapped = mapModifierVirtualKey(vk, mapping);
        if (mapped < 1 || mapped > 0xFF) std::abort();
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QString normalized = normalizeShortcutText(lines[i]);
        int mask = -1;
        int key = -1;
        if (parseHotkeyBinding(normalized, &mask, &key) && (mask < 0 || mask > 15 || key < 1 || key > 0xFF))
            std::abort();
        formatShortcutForDisplay(lines[i]);
    }
    return 0;
}
