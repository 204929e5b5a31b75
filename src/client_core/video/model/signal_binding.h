#pragma once

// Binding one member function of an owner to a signal, once: the session
// model and the presenter connect and disconnect whole tables of slots with
// the same call.

#include <type_traits>

#include "utils/thread_runtime/signal.h"

namespace client_core::video {

template <typename Owner, typename... Args>
auto memberSlot(Owner* owner, void (Owner::*member)(Args...)) {
    return utils::makeSignalSlot<std::remove_reference_t<Args>...>(owner, member);
}

// Connects the slot unless it is connected already, or disconnects it.
template <typename Signal, typename Slot>
void bindSlot(Signal& signal, const Slot& slot, bool connect) {
    if (connect && !signal.isConnected(slot)) signal.connect(slot);
    if (!connect) signal.disconnect(slot);
}

}  // namespace client_core::video
