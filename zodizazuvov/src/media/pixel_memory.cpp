#include "pixel_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <map>
#include <mutex>
#include <new>

namespace zodizazuvov::media {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<const std::uint8_t*, SharedBlock> blocks;  // by base
    std::uint64_t nextSerial = 1;
};

Registry& registry() {
    static Registry* instance = new Registry;  // outlives pictures freed at exit
    return *instance;
}

void* allocateShared(std::size_t bytes) {
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = ::shmat(id, nullptr, 0);
    ::shmctl(id, IPC_RMID, nullptr);  // freed once this process and the X servers detach
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto* base = static_cast<const std::uint8_t*>(address);
    r.blocks[base] = {id, r.nextSerial++, base, bytes};
    return address;
}

}  // namespace

void* allocatePixels(std::size_t bytes) {
    if (bytes >= kSharedPixelBytes) {
        if (void* shared = allocateShared(bytes)) return shared;
    }
    return ::operator new(bytes);
}

void freePixels(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes >= kSharedPixelBytes) {
        Registry& r = registry();
        std::unique_lock lock(r.mutex);
        if (r.blocks.erase(static_cast<const std::uint8_t*>(block)) > 0) {
            lock.unlock();
            ::shmdt(block);
            return;
        }
    }
    ::operator delete(block);
}

bool findSharedBlock(const void* address, SharedBlock& block) {
    const auto* at = static_cast<const std::uint8_t*>(address);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.blocks.upper_bound(at);
    if (it == r.blocks.begin()) return false;
    --it;
    if (at >= it->second.base + it->second.bytes) return false;
    block = it->second;
    return true;
}

bool sharedBlockAlive(std::uint64_t serial) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [base, block] : r.blocks) {
        if (block.serial == serial) return true;
    }
    return false;
}

}  // namespace zodizazuvov::media
