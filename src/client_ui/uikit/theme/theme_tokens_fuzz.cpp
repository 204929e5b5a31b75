// Style-sheet text from anywhere: token resolution never crashes, grows the
// text by a bounded factor, and resolving twice changes nothing more.
#include "client_ui/uikit/theme/theme_color.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString once = ui_kit::resolveThemeColorTokens(text);
    // The shortest known token is 15 characters, its replacement at most 24.
    if (once.size() > text.size() * 2 + 24) std::abort();
    if (ui_kit::resolveThemeColorTokens(once) != once) std::abort();
    return 0;
}
