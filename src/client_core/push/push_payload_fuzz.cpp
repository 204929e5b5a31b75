// Feeds arbitrary push texts to the push model: every text ends in exactly
// one of nothing (unsupported type), one typed event or one parse failure,
// and a decoded device keeps the format's rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/push/push_model.h"

namespace {

// Receives the model's events and checks them. Each handler raises the count that the fuzz entry
// point reads after a payload. A broken rule ends the process with std::abort rather than a throw,
// because PushSignal::emit catches std::exception and would let the run go on.
struct Counter {
    int events = 0;
    void onDevice(const client_core::push::DeviceChangedEvent& e) {
        ++events;
        const bool knownPlatform = e.platform == 0 || e.platform == 1 || e.platform == 2 || e.platform == 3 ||
                                   e.platform == 4 || e.platform == 5 || e.platform == 8 || e.platform == 9 ||
                                   e.platform == 51;
        // Platform 51 is accepted only with controllable set: 51 without it aborts, 2 passes with
        // either value, and 6 aborts because it is not in the list.
        if (!knownPlatform || (e.platform == 51 && !e.controllable) || e.changeKind == client_core::push::DeviceChangeKind::Unknown) {
            std::abort();
        }
    }
    void onPreferences(const client_core::push::DevicePreferencesChangedEvent&) { ++events; }
    void onUpgrade(const client_core::push::TerminalUpgradeEvent&) { ++events; }
    void onRelease(const client_core::push::ReleaseUpdateEvent&) { ++events; }
    void onFailure(const client_core::push::PushParseFailedEvent& e) {
        ++events;
        if (e.reason.empty()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace client_core::push;
    static PushModel model;
    static Counter counter;
    // Runs once per process. Connecting on every call would deliver one event to the counter
    // several times and trip the limit below.
    static const bool connected = [] {
        model.deviceChanged.connect(utils::makeSignalSlot<const DeviceChangedEvent>(&counter, &Counter::onDevice));
        model.devicePreferencesChanged.connect(
            utils::makeSignalSlot<const DevicePreferencesChangedEvent>(&counter, &Counter::onPreferences));
        model.terminalUpgrade.connect(utils::makeSignalSlot<const TerminalUpgradeEvent>(&counter, &Counter::onUpgrade));
        model.releaseUpdate.connect(utils::makeSignalSlot<const ReleaseUpdateEvent>(&counter, &Counter::onRelease));
        model.parseFailed.connect(utils::makeSignalSlot<const PushParseFailedEvent>(&counter, &Counter::onFailure));
        return true;
    }();
    (void)connected;
    // The counter lives across calls, so the previous payload's event must not count here.
    counter.events = 0;
    // The explicit size keeps zero bytes inside the text.
    model.onPushPayload(std::string(reinterpret_cast<const char*>(data), size));
    if (counter.events > 1) std::abort();
    return 0;
}
