/*
 * Lists a model name for each graphics card that udev can name. The query scans the drm subsystem,
 * keeps the card nodes and climbs from each one through its parents until modelOf finds a name.
 * modelOf tries udev's stored properties and asks the hardware database when the first is missing.
 * Text from udev passes through readUdevText, so a malformed value counts as missing and the next
 * source is tried.
 */
#include "platform/gpu_model/drm_device_models_linux.h"

#include <libudev.h>

#include <algorithm>

#include "utils/string/string_utils.h"

namespace platform {

namespace {

std::string modelFromHwdb(udev_hwdb* hwdb, udev_device* device) {
    if (hwdb == nullptr) return {};
    std::string modalias = readUdevText(udev_device_get_property_value(device, "MODALIAS"));
    // The pointer is tested, not the text: the attribute file is read only when the property is
    // absent. A property that is there but empty or malformed ends the search with no name.
    if (udev_device_get_property_value(device, "MODALIAS") == nullptr) {
        modalias = readUdevText(udev_device_get_sysattr_value(device, "modalias"));
    }
    if (modalias.empty()) return {};
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(hwdb, modalias.c_str(), 0)) {
        if (std::string(udev_list_entry_get_name(entry)) == "ID_MODEL_FROM_DATABASE") {
            return readUdevText(udev_list_entry_get_value(entry));
        }
    }
    return {};
}

std::string modelOf(udev_hwdb* hwdb, udev_device* device) {
    std::string name = readUdevText(udev_device_get_property_value(device, "ID_MODEL_FROM_DATABASE"));
    if (name.empty()) name = modelFromHwdb(hwdb, device);
    if (name.empty()) name = readUdevText(udev_device_get_property_value(device, "ID_MODEL"));
    if (name.empty()) name = readUdevText(udev_device_get_property_value(device, "OF_COMPATIBLE_0"));
    return name;
}

}  // namespace

std::string readUdevText(const char* value) {
    if (value == nullptr || *value == '\0' || !utils::string::isValidUtf8(value)) return {};
    return value;
}

bool isDrmCardName(const std::string& name) {
    // The size test is needed because all_of is true for an empty range, so a bare "card" would
    // pass. "card0-DP-1", a connector, fails at the '-'.
    return name.size() > 4 && name.rfind("card", 0) == 0 &&
           std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> queryDrmDeviceModels() {
    std::vector<std::string> models;
    udev* context = udev_new();
    if (context == nullptr) return models;
    udev_hwdb* hwdb = udev_hwdb_new(context);
    udev_enumerate* enumeration = udev_enumerate_new(context);
    if (enumeration != nullptr && udev_enumerate_add_match_subsystem(enumeration, "drm") >= 0 &&
        udev_enumerate_scan_devices(enumeration) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration)) {
            udev_device* card = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (card == nullptr) continue;
            const char* sysname = udev_device_get_sysname(card);
            if (sysname != nullptr && isDrmCardName(sysname)) {
                // The climb starts at the parent, since the card node is not the hardware itself.
                // udev_device_get_parent hands out a borrowed pointer owned by the child, so
                // ancestors are not released here and stay valid until the card is.
                for (udev_device* ancestor = udev_device_get_parent(card); ancestor != nullptr;
                     ancestor = udev_device_get_parent(ancestor)) {
                    const std::string model = modelOf(hwdb, ancestor);
                    if (model.empty()) continue;
                    // A linear search keeps the order of first appearance. A duplicate still ends
                    // the climb, or the card would take the name of a device further up.
                    if (std::find(models.begin(), models.end(), model) == models.end()) models.push_back(model);
                    break;
                }
            }
            udev_device_unref(card);
        }
    }
    if (enumeration != nullptr) udev_enumerate_unref(enumeration);
    if (hwdb != nullptr) udev_hwdb_unref(hwdb);
    udev_unref(context);
    return models;
}

}  // namespace platform
