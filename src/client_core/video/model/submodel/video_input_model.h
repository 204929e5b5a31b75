#pragma once

// Turns the controller's keyboard and mouse activity in one session window
// into input records for the controlled machine and sends them on the
// control data path. Each screen (or, for older peers, the whole session)
// has a pair of translation devices: a local one for the session view and a
// remote one for the peer, fed with the view's geometry; mouse records and
// key records for a Mac peer pass through the translation on their way out.
// Also reports the local Caps, Num and Scroll Lock state to the peer and
// keeps a keyboard heartbeat going while the window is shown.
//
// Records are compact JSON objects with their members in ascending key
// order: {"action":"kbd_press","key":65,"kseq":7}.
//
// Threading: created, used and destroyed on the GUI thread. The heartbeat
// timer ticks on the timer pool and only posts the send to the GUI thread,
// bound to the model's lifetime.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_core/video/model/submodel/session_peer.h"
#include "utils/thread_runtime/weak_callback.h"

namespace utils {
class Timer;
}

namespace client_core::video {

// Windows virtual-key codes of the lock keys.
inline constexpr int32_t kCapsLockKey = 20;
inline constexpr int32_t kNumLockKey = 144;
inline constexpr int32_t kScrollLockKey = 145;

// Lock-key state word: bit 8 says the state is known, bit 0 that it is on.
inline constexpr uint32_t kLockStateKnown = 0x100;
inline constexpr uint32_t kLockStateOn = 0x1;

enum class MouseEventKind : int32_t {
    kMoveAbsolute = 1,
    kPress = 2,
    kRelease = 3,
    kClick = 4,
    kScroll = 5,
    kMoveRelative = 6,
};

struct InputDevicePair {
    int32_t sourceId = 0;
    int32_t targetId = 0;
};

class VideoInputModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    VideoInputModel(std::string deviceId, bool remoteAssist);
    VideoInputModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer);
    ~VideoInputModel();
    VideoInputModel(const VideoInputModel&) = delete;
    VideoInputModel& operator=(const VideoInputModel&) = delete;

    void setScreenSize(int32_t screen, int32_t width, int32_t height, bool perScreen);
    void setRenderRect(int32_t screen, int32_t x, int32_t y, int32_t width, int32_t height, bool perScreen);
    void sendKeyboardEvent(bool release, int32_t key, bool heat, int32_t screen, bool perScreen, uint32_t lockState);
    void sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen, int32_t mousetype,
                        bool perScreen);
    void sendMouseWheel(int32_t screen, int32_t deltaX, int32_t deltaY, bool perScreen);
    // A point of the local view in the peer's coordinates, for annotation strokes.
    std::optional<std::pair<float, float>> mapAnnotationPoint(int32_t screen, int32_t localX, int32_t localY,
                                                              bool perScreen, const std::string& source);
    // The drop position is translated here; the transfer itself belongs to
    // the connection's clipboard. 0 without a connection.
    int startDragDropTransfer(const std::vector<std::wstring>& files, int32_t screen, int32_t x, int32_t y,
                              bool perScreen);
    void syncKeyStatus(int32_t key);
    void syncKeysStatus();
    void setShortcutGate(bool enabled);
    bool shortcutGate() const { return shortcut_gate_; }
    void startKbdHeartBeat();
    void stopKbdHeartBeat();
    void sendKbdHeartBeat();

    std::optional<InputDevicePair> findInputDevices(int32_t screen, bool perScreen) const;

    // Exposed for tests and the benchmark: one mouse record, "{}" for a kind
    // outside 1 to 6.
    static std::string buildMouseRecord(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t mousetype);

private:
    static int32_t deviceKey(int32_t screen, bool perScreen) { return perScreen ? screen : 0; }
    bool liveSession() const;
    void ensureInputDevices(int32_t key);
    void recordKeySent(uint64_t kseq, const std::string& action, bool heat, bool sent) const;

    std::string device_id_;
    std::shared_ptr<ISessionPeer> peer_;
    std::map<int32_t, InputDevicePair> input_devices_;
    int32_t view_width_ = 0;
    int32_t view_height_ = 0;
    bool shortcut_gate_ = true;
    std::unique_ptr<utils::Timer> kb_heart_timer_;
};

// The local X server's state of a lock key (Windows code 20, 144 or 145) as
// a lock-key state word; 0 for other keys or without a display.
uint32_t readLocalLockKeyState(int32_t key);

}  // namespace client_core::video
