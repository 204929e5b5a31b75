#include "client_core/connection/connection_clipboard.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex gFactoryMutex;
std::function<std::shared_ptr<Clipboard>()> gFactory;
std::atomic<IInputDeviceRegistry*> gRegistry{nullptr};
}  // namespace

void setClipboardFactory(std::function<std::shared_ptr<Clipboard>()> factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::shared_ptr<Clipboard> makeConnectionClipboard() {
    std::lock_guard lock(gFactoryMutex);
    return gFactory ? gFactory() : nullptr;
}

void setInputDeviceRegistry(IInputDeviceRegistry* registry) { gRegistry.store(registry); }
IInputDeviceRegistry* inputDeviceRegistry() { return gRegistry.load(); }
