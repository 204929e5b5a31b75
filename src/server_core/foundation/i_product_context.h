#pragma once

// The shared access point to the machine's persistent business data.

namespace shared::business_state {
class BusinessData;
}

namespace foundation {

class IProductContext {
public:
    virtual ~IProductContext() = default;
    // Never null while the product context exists; the same object for its life.
    virtual shared::business_state::BusinessData* businessData() = 0;
};

}  // namespace foundation
