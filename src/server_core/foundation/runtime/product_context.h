#pragma once

// The shared access point to the machine's persistent business data.
//
// Threading: the business data store guards itself.

#include <memory>

#include "server_core/foundation/i_product_context.h"

namespace foundation {

class ProductContext final : public IProductContext {
public:
    ProductContext();
    ~ProductContext() override;
    shared::business_state::BusinessData* businessData() override { return data_.get(); }

private:
    std::unique_ptr<shared::business_state::BusinessData> data_;
};

}  // namespace foundation
