#include "client_core/config/video_window_placement.h"

#include <algorithm>
#include <array>
#include <limits>

#include "utils/system/settings_store.h"

namespace client_core::config {
namespace {

// The write order of the keys; the stored record has no other order.
constexpr std::array<const char*, 10> kKeys = {"x", "y", "w", "h", "cw", "ch", "sb", "sr", "sl", "st"};

std::array<int32_t*, 10> fieldsInKeyOrder(VideoWindowPlacement& p) {
    return {&p.x, &p.y, &p.width, &p.height, &p.contentWidth, &p.contentHeight,
            &p.screenBottom, &p.screenRight, &p.screenLeft, &p.screenTop};
}

bool hasKey(const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool UserSettingsFile::isOpen() const { return store_ && store_->isOpen(); }

std::optional<int32_t> parsePlacementValue(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const size_t end = text.find_last_not_of(" \t") + 1;
    if (text[begin] == '+') ++begin;
    bool negative = false;
    if (begin < end && text[begin] == '-') {
        negative = true;
        ++begin;
    }
    if (begin == end) return std::nullopt;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<VideoWindowPlacement> readVideoWindowPlacement(const UserSettingsFile& file, const std::string& group) {
    if (!file.isOpen()) return std::nullopt;
    const std::vector<std::string> keys = file.store()->childKeys(group);
    for (const char* key : kKeys) {
        if (!hasKey(keys, key)) return std::nullopt;
    }
    VideoWindowPlacement placement;
    const auto fields = fieldsInKeyOrder(placement);
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const std::optional<std::string> text = file.store()->getString(group, kKeys[i]);
        const std::optional<int32_t> value = text ? parsePlacementValue(*text) : std::nullopt;
        if (!value) return std::nullopt;
        *fields[i] = *value;
    }
    const auto& p = placement;
    const bool unset = p.x == -1 && p.y == -1 && p.width == -1 && p.height == -1 && p.screenLeft == -1 &&
                       p.screenTop == -1 && p.screenRight == -1 && p.screenBottom == -1;
    if (unset) return std::nullopt;
    return placement;
}

void writeVideoWindowPlacement(const UserSettingsFile& file, const std::string& group,
                               const VideoWindowPlacement& placement) {
    if (!file.isOpen()) return;
    auto transaction = file.store()->beginTransaction();
    if (!transaction) return;
    VideoWindowPlacement copy = placement;
    const auto fields = fieldsInKeyOrder(copy);
    for (size_t i = 0; i < kKeys.size(); ++i) transaction->setString(group, kKeys[i], std::to_string(*fields[i]));
    transaction->commit();
}

bool removeVideoWindowPlacement(const UserSettingsFile& file, const std::string& group) {
    if (!file.isOpen()) return false;
    const std::vector<std::string> keys = file.store()->childKeys(group);
    if (std::none_of(kKeys.begin(), kKeys.end(), [&](const char* key) { return hasKey(keys, key); })) return false;
    auto transaction = file.store()->beginTransaction();
    if (!transaction) return false;
    for (const char* key : kKeys) transaction->remove(group, key);
    return transaction->commit();
}

}  // namespace client_core::config
