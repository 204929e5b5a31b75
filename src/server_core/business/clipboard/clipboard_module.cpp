#include "server_core/business/clipboard/clipboard_module.h"

namespace host::business::clipboard {

ClipboardModule::ClipboardModule() = default;

ClipboardModule::~ClipboardModule() = default;

void ClipboardModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void ClipboardModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::clipboard
