#pragma once

// What the health reporting needs of the engine binding.
//
// Threading: called from the health reporting thread.

namespace foundation {

class IEngineHealthProbe {
public:
    virtual ~IEngineHealthProbe() = default;
    // Initialised and a room state reported.
    virtual bool isEngineActive() const = 0;
    // The engine's health operation; -1 when unbound. May block.
    virtual int probeEngineHealth() = 0;
};

}  // namespace foundation
