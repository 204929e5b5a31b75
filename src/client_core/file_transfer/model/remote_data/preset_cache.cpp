/*
 * Turns the cached JSON text into FileItem values and back. Decoding parses the array, then fills
 * one item per object through readText and readUnsigned, whose false result drops that element
 * alone. A drive without a path instead gives up the whole list. Encoding writes each value in a
 * form those two readers accept, so the two directions have to be changed together.
 */
#include "client_core/file_transfer/model/remote_data/preset_cache.h"

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";

// An absent or null member returns true and leaves `out` at the caller's default; an array or
// object returns false.
bool readText(const nlohmann::json& object, const char* key, std::wstring& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (it->is_string()) return utils::string::utf8ToWide(it->get<std::string>(), out);
    if (it->is_boolean() || it->is_number()) {
        out = utils::string::utf8ToWide(it->dump());
        return true;
    }
    return false;
}

bool readUnsigned(const nlohmann::json& object, const char* key, std::uint64_t limit, std::uint64_t& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // Unsigned is tested first because is_number_integer() is true for it as well, and a value
    // above the signed range would not fit the next branch.
    if (it->is_number_unsigned()) {
        out = it->get<std::uint64_t>();
    } else if (it->is_number_integer()) {
        if (it->get<std::int64_t>() < 0) return false;
        out = static_cast<std::uint64_t>(it->get<std::int64_t>());
    } else if (it->is_string()) {
        std::string text = it->get<std::string>();
        if (!text.empty() && text.front() == '+') text.erase(0, 1);
        // strtoull would itself take signs and blanks, turning "-1" into the largest value, so
        // only digits pass. Twenty digits are enough for 18446744073709551615.
        if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
        // strtoull sets errno on overflow but does not clear it, so an older ERANGE would refuse a
        // good number.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE) return false;
        out = value;
    } else {
        return false;
    }
    return out <= limit;
}

}  // namespace

std::optional<std::vector<FileItem>> decodePresetCache(const std::string& text) {
    nlohmann::json array;
    std::string error;
    if (!utils::json::parseArray(text, array, error)) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_preset_cache_read result=failed reason=parse_data payload_bytes="
                             << text.size();
        return std::nullopt;
    }
    std::vector<FileItem> items;
    for (const auto& element : array) {
        if (!element.is_object()) continue;
        FileItem item;
        // Held in 64 bits so that 4294967296 is refused by the limit rather than cut to 0.
        std::uint64_t type = 0;
        if (!readText(element, "displayName", item.displayName) || !readText(element, "filePath", item.filePath) ||
            !readUnsigned(element, "fileType", 0xffffffffull, type) || !readText(element, "iconType", item.iconType) ||
            !readText(element, "typeName", item.typeName) ||
            !readUnsigned(element, "modifiedTimestamp", ~std::uint64_t{0}, item.modifiedTimestamp)) {
            ORVO_LOG_WARN(kTag) << "file_transfer_preset_item result=skipped reason=invalid_field";
            continue;
        }
        // 4294967295 becomes -1 here; the encoder's cast turns it back.
        item.fileType = static_cast<std::int32_t>(static_cast<std::uint32_t>(type));
        if (item.fileType == static_cast<std::int32_t>(FileItemType::Drive) && item.filePath.empty()) {
            ORVO_LOG_WARN(kTag) << "file_transfer_preset_cache_read result=failed reason=invalid_drive_path";
            return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string encodePresetCache(const std::vector<FileItem>& items) {
    // Starts as an array because a default json value is null, and an empty list would then be
    // written as text the decoder refuses.
    nlohmann::json array = nlohmann::json::array();
    for (const FileItem& item : items) {
        array.push_back({{"displayName", utils::string::wideToUtf8(item.displayName)},
                         {"filePath", utils::string::wideToUtf8(item.filePath)},
                         // As read: the unsigned 32-bit value, which a negative
                         // number would not read back as.
                         {"fileType", static_cast<std::uint32_t>(item.fileType)},
                         {"iconType", utils::string::wideToUtf8(item.iconType)},
                         {"typeName", utils::string::wideToUtf8(item.typeName)},
                         {"modifiedTimestamp", std::to_string(item.modifiedTimestamp)}});
    }
    return utils::json::dump(array);
}

}  // namespace file_transfer
