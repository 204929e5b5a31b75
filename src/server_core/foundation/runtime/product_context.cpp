#include "server_core/foundation/runtime/product_context.h"

#include "shared/business/business_state/business_data.h"

namespace foundation {

ProductContext::ProductContext() : data_(std::make_unique<shared::business_state::BusinessData>()) {}

ProductContext::~ProductContext() = default;

}  // namespace foundation
