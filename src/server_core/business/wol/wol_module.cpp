#include "server_core/business/wol/wol_module.h"

namespace host::business::wol {

WolModule::WolModule() = default;

WolModule::~WolModule() = default;

void WolModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void WolModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::wol
