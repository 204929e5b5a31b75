#pragma once

// How the client core reaches the user interface. The application shell
// implements it on the GUI thread and keeps it alive longer than the client
// core.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace shared::misc {
// Every task of the client core: no arguments, no result.
using EventFunction = std::function<void()>;
}  // namespace shared::misc

namespace client_core {

namespace clipboard {
struct AutoSaveProgress;
}

// Texts the shell's UI table holds for the core (uiText kinds).
enum class UiTextKind : int32_t {
    kCopying = 0,
    kCopyTo = 1,
    kCloudDeviceSuffix = 2,
    kSuperScreen = 3,
    kVirtualScreen = 4,
    kDisplay = 5,
    kDisplayNumbered = 6,
    kQualityDataSaver = 7,
    kQualityHd = 8,
    kQualityUltraHd = 9,
    kQualitySource = 10,
    kQualityAuto = 11,
    kPeerNoHdr = 12,
    kPeerNoTrueColour = 13,
    kLocalNoHdr = 14,
    kLocalNoTrueColour = 15,
    kHdrOff = 16,
    kHdrOn = 17,
    kLimitTrueColourAndQuality = 18,
    kLimitHdr = 19,
    kLimitHdrAndTrueColour = 20,
    kLimitQuality = 21,
    kLimitTrueColour = 22,
    kLimitHdrAndQuality = 23,
    kLimitLowerQuality = 24,
};
inline constexpr int32_t kUiTextKindCount = 25;

// Threading: postUiTask may be called from any thread; the other operations
// answer on the GUI thread (uiText is empty elsewhere).
class IUiDelegate {
public:
    virtual ~IUiDelegate() = default;
    // Runs `task` on the GUI thread; delay 0 queues it (never runs it inside
    // the call). Dropped when the application object is gone.
    virtual void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) = 0;
    virtual std::string uiText(int kind) = 0;
    virtual int screenCount() = 0;
    virtual std::string systemTimeZoneId() = 0;
    virtual void showAutoSaveProgress(std::shared_ptr<clipboard::AutoSaveProgress> progress) = 0;
};

}  // namespace client_core
