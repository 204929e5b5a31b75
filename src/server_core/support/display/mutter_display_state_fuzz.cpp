// GetCurrentState replies of Mutter's display configuration, in GVariant
// text form, through the screen-list parser and the configuration builder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/support/display/mutter_display_state.h"

using namespace support::display::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GError* error = nullptr;
    GVariant* parsed = g_variant_parse(G_VARIANT_TYPE(kMutterStateType), text.c_str(), nullptr, nullptr, &error);
    if (error) g_error_free(error);
    if (!parsed) return 0;
    VariantHandle state(parsed);  // g_variant_parse returns a full reference
    std::vector<shared::streaming::ScreenSource> screens;
    if (parseMutterState(state.get(), screens)) {
        for (const auto& screen : screens) {
            // A parsed record always shows a usable size.
            if (screen.current.width < 1 || screen.current.height < 1 || screen.current.pixelWidth < 1 ||
                screen.current.pixelHeight < 1) {
                __builtin_trap();
            }
        }
    }
    const auto config = buildMonitorsConfig(state.get(), "DP-1", 1920, 1080, std::nullopt);
    if (config && !config->logicalMonitors) __builtin_trap();
    resolveMutterScale(state.get(), "DP-1", -1);
    return 0;
}
