#pragma once

// The controlled state as business modules read it.
//
// Threading: read on the main loop; the phase changes only there.

#include "server_core/foundation/session_phase.h"

namespace foundation {

class IControlledState {
public:
    virtual ~IControlledState() = default;
    virtual SessionPhase sessionPhase() const = 0;
};

}  // namespace foundation
