#pragma once

#include <cstdint>

// The kind of device at one end of an input path; it selects the event
// vocabulary and the key-code set.
enum DeviceKind : int32_t {
    kDeviceKindWindows = 0,
    kDeviceKindAndroid = 1,
    kDeviceKindIOS = 2,
    kDeviceKindMac = 3,
};

inline bool isValidDeviceKind(int32_t kind) {
    return static_cast<uint32_t>(kind) <= static_cast<uint32_t>(kDeviceKindMac);
}

// Every coordinate of a device's geometry starts unset.
inline constexpr int32_t kUnsetCoordinate = INT32_MIN;

struct InputSize {
    int32_t width = kUnsetCoordinate;
    int32_t height = kUnsetCoordinate;
    bool operator==(const InputSize&) const = default;
};

struct InputPoint {
    int32_t x = kUnsetCoordinate;
    int32_t y = kUnsetCoordinate;
    bool operator==(const InputPoint&) const = default;
};

// The rectangle inside which local pointer positions are normalised, corners
// in the order top-left, top-right, bottom-right, bottom-left. Nothing checks
// that they form a rectangle.
struct InputArea {
    InputPoint topLeft;
    InputPoint topRight;
    InputPoint bottomRight;
    InputPoint bottomLeft;
    bool operator==(const InputArea&) const = default;
    bool hasUnsetCoordinate() const;
};

inline bool InputArea::hasUnsetCoordinate() const {
    for (const InputPoint& p : {topLeft, topRight, bottomRight, bottomLeft}) {
        if (p.x == kUnsetCoordinate || p.y == kUnsetCoordinate) return true;
    }
    return false;
}
