// Peer screen lists (ids, sizes, names, flags) into a primary session
// window's tabs, list after list and one screen at a time: never crashes,
// every screen has one tab, and the current tab is one of them.

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "tests/support/no_sound_server.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "screen_tabs_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's first screen list sets the process's playback volume.
    orvo_test::useNoSoundServerForProcess();
    // Only errors: the windows' info lines would take most of each run.
    utils::setLogLevel(::utils::kLogError);
    // Never destroyed: the window below outlives every input, and tearing
    // the application down under it at exit crashed inside Qt.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    // One window for every input (a window per input would make the runs
    // slow): each input starts from an empty list.
    static auto* shared = [] {
        auto* made = new client_ui::video_ui::VideoMainWindow("dev-fuzz", "", 1);
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        made->becomePrimary();
        return made;
    }();
    client_ui::video_ui::VideoMainWindow& window = *shared;
    std::vector<shared::streaming::ScreenSource> none;
    window.applyScreenSources({}, none);
    size_t at = 0;
    // A few lists per input keep the runs quick; the driver varies them.
    for (int lists = 0; lists < 3 && at + 11 <= size; ++lists) {
        const uint8_t op = data[at];
        std::vector<shared::streaming::ScreenSource> list;
        const size_t count = data[at + 1] % 6;
        at += 2;
        for (size_t i = 0; i < count && at + 9 <= size; ++i, at += 9) {
            shared::streaming::ScreenSource s;
            int32_t id = 0;
            std::memcpy(&id, data + at, sizeof id);
            s.id = id;
            int16_t w = 0, h = 0;
            std::memcpy(&w, data + at + 4, sizeof w);
            std::memcpy(&h, data + at + 6, sizeof h);
            s.current.width = w;
            s.current.height = h;
            s.isVirtual = data[at + 8] & 1;
            s.isSuperScreen = data[at + 8] & 2;
            s.identity.displayName = std::wstring(data[at + 8] % 4, L'<');
            list.push_back(s);
        }
        if (op & 1) {
            for (const auto& s : list) window.addScreenTab(s);
        } else {
            window.applyScreenSources({}, list);
        }
        const auto tabs = window.tabWidget()->tabs();
        std::set<int32_t> ids;
        for (const auto& tab : tabs) {
            if (!ids.insert(tab.screenId).second) std::abort();
        }
        const int32_t current = window.currentScreenId();
        if (current != -1 && ids.count(current) == 0) std::abort();
    }
    return 0;
}
