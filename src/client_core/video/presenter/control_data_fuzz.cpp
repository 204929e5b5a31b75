// Control data from the peer (game-mouse payloads, capture notices) into a
// presenter with one recording window: never crashes, and any mouse-mode
// state handed to the window carries a restore point inside [0, 1].

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/video/presenter/video_presenter.h"

namespace {

struct CheckingWindow : interfaces::IVideoWindow {
    void applyMouseModeState(const interfaces::MouseModeState* state, int32_t,
                             const interfaces::RestorePoint* restore) override {
        if (state->restorePresent &&
            (state->restoreX < 0 || state->restoreX > 1 || state->restoreY < 0 || state->restoreY > 1))
            std::abort();
        if (restore && restore->present && (restore->x < 0 || restore->x > 1)) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckingWindow window;
    static VideoPresenter presenter(nullptr, "dev-fuzz", "device");
    static bool attached = [] {
        presenter.addVideoWindow(&window);
        return true;
    }();
    (void)attached;
    ConnectionData event;
    event.data.assign(reinterpret_cast<const char*>(data), size);
    presenter.onControlData(event);
    // The same bytes as the value of a game-mouse payload's coordinate.
    event.data = R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":)" +
                 event.data + R"(,"coordinate_y_scale":0.5})";
    presenter.onControlData(event);
    return 0;
}
