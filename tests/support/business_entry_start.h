#pragma once

// Starts the business entry of a client on the backend settings in force
// (those a BackendTest set), with its cache below `cache`; stop it with
// ZrbBusinessEntry::instance().stop() before the backend goes.

#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"

#include <filesystem>

namespace orvo_test {

inline void startBusinessEntry(const std::filesystem::path& cache) {
    shared::business_api::NetworkProxyManager::instance().getConfig(true);
    shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "", cache);
}

}  // namespace orvo_test
