// The peer's numbers that reach the session menu: resolution texts carried
// by the menu's own entries, and the screen's modes, scales and size picked
// from the peer's screen list, built into the compiled-in menus.
#include "client_ui/shell/features/video_ui/menus/menu_action_parsing.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"
#include "client_ui/shell/support/common/menu_lookup.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace {

using namespace client_ui::video_ui;

// Walks the input once from front to back without owning it. Past the end each byte reads as 0, so
// an input of any length still fills the whole state.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    int number() {
        // Each byte is widened to unsigned before its shift, since a byte of 128 or more shifted
        // by 24 would overflow an int. Negative numbers do occur: four 0xFF bytes give -1.
        return int(uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | uint32_t(byte()));
    }
    // Braces evaluate left to right, so sixteen bytes fill width, height, pixelWidth and
    // pixelHeight in that order.
    DisplayMode mode() { return {number(), number(), number(), number()}; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseResolutionText(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));

    Reader in(data, size);
    SessionMenuState s;
    s.hasPresenter = true;
    const int platforms[] = {kPlatformWindows, kPlatformMacOs, kPlatformLinux, kPlatformVivirIdizavi, 0};
    // The divisor must match the array's length: byte 7 gives 7 % 5 = 2, Linux.
    s.platform = platforms[in.byte() % 5];
    const int flags = in.byte();
    s.remoteAssist = flags & 1;
    s.superScreen = flags & 2;
    s.virtualScreen = flags & 4;
    s.builtInDisplay = flags & 8;
    s.captureSettingLevel = in.byte() % 8;
    s.localWidth = in.number();
    s.localHeight = in.number();
    s.currentMode = in.mode();
    s.originalMode = in.mode();
    // Stops at the drawn count, 23 at most, or when the input runs out, so a short input adds no
    // run of all-zero modes.
    for (int count = in.byte() % 24; count > 0 && in.more(); --count) s.modes.append(in.mode());
    s.currentScale = in.number();
    s.recommendedScale = in.number();
    for (int count = in.byte() % 16; count > 0 && in.more(); --count) s.scales.append(in.number());
    s.qualityLevel = in.number();
    s.autoQualityLevel = in.number();
    s.frameRate = in.number();
    s.storedCustomBitrate = in.number();

    QObject receiver;
    for (const char* name : {"new_menu.xml", "screen_menu.xml"}) {
        // No root menu is made from the tree here, so the unique_ptr frees it, before the receiver
        // declared outside the loop goes.
        std::unique_ptr<ui_kit::NewMenuObject> root(client_ui::common::createMenuFromResource(name, &receiver, 1.0));
        if (!root) continue;
        root->buildMenu(QString(name) == "new_menu.xml" ? buildSessionMenuChanges(s) : buildScreenMenuChanges(s));
    }
    return 0;
}
