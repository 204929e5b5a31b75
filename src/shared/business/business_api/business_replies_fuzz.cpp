// Backend replies and the configuration cache file through their readers.
// The first byte picks the reader, the rest is the reply body or the file:
//   0  the "data" of a device-list or device-info reply (parseDeviceArray
//      over every list key, parseDeviceInfo on the current device);
//   1  a device-app-list reply, with control_config as an object or as JSON
//      inside a string (parseDeviceAppList: one callback, never code 0 for
//      a reply that failed, never more than kMaxDeviceApps entries);
//   2  the per-user cache file (ConfigCache): what reads back must save
//      and read back unchanged.
// A bad member raises std::exception, which the reply pipeline turns into a
// failed reply; nothing else may escape or crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/zrb_device.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"
#include "tests/support/fuzz_scratch_folder.h"

namespace {

using namespace shared::business_api;

void readDeviceLists(const std::string& text) {
    const nlohmann::json data = nlohmann::json::parse(text, nullptr, false);
    if (data.is_discarded()) return;
    for (const char* key : {"mobile_devices", "desktop_devices", "tv_devices", "my_binded_devices"}) {
        try {
            const std::vector<DeviceInfo> devices = parseDeviceArray(data, key);
            if (!devices.empty() && !data.is_object()) __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    if (!data.is_object()) return;
    for (const char* key : {"current_device", "my_binded_device"}) {
        const auto found = data.find(key);
        if (found == data.end() || !found->is_object()) continue;
        try {
            parseDeviceInfo(*found);
        } catch (const std::exception&) {
        }
    }
}

void readAppList(const std::string& text) {
    ZrbHttpResponse reply;
    reply.status = 200;
    reply.body = text;
    int calls = 0;
    parseDeviceAppList(reply, [&calls](const DeviceAppListResponse& list) {
        ++calls;
        if (list.code == 0 && list.http_code != 200) __builtin_trap();
        if (list.device_app_list.size() > kMaxDeviceApps) __builtin_trap();
    });
    if (calls != 1) __builtin_trap();
}

const std::filesystem::path& cacheBase() {
    static const std::filesystem::path base = orvo_test::makeScratchFolder("orvo-config-cache-fuzz-");
    return base;
}

void readCacheFile(const std::string& text) {
    ConfigCache cache(cacheBase());
    const std::filesystem::path file = cache.cacheFilePath("fuzz");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // The names to ask for: those the file holds, when it is JSON at all.
    std::vector<std::string> names = {"remote_assist_smart_paste_rule"};
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_object() && root.contains("configs") && root["configs"].is_object()) {
        for (const auto& item : root["configs"].items()) names.push_back(item.key());
    }
    const auto read = cache.readConfigs("fuzz", names);
    std::filesystem::remove(cache.cacheFilePath("again"));
    cache.saveConfigs("again", read);
    if (cache.readConfigs("again", names) != read) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(utils::kLogOff), true);
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            readDeviceLists(rest);
            break;
        case 1:
            readAppList(rest);
            break;
        default:
            readCacheFile(rest);
            break;
    }
    return 0;
}
