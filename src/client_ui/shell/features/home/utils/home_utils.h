#pragma once

// How the client's windows present device data the same way everywhere: a
// platform's icon, an elapsed time, a code in groups of three and the
// natural order of names.
//
// Threading: GUI thread; naturalLessThan may be called from any thread.

#include <QString>
#include <cstdint>

namespace client_ui::home {

// The kit's SVG name of a platform's icon ("device/devicelist/linux_online_40")
// for sizes 20, 32 and 40; empty where the platform has no icon of that size.
QString devicePlatformIconPath(int platform, bool online, int size);

// "hh:mm:ss", hours as wide as they need to be ("100:00:00").
QString formatElapsedTime(uint64_t seconds);

// "123456789" -> "123 456 789"; no space after the last group.
QString groupDigitsByThree(const QString& text);

// Case-insensitive, numbers by value ("device2" before "Device10"), in the
// Chinese locale's collation.
bool naturalLessThan(const QString& a, const QString& b);

}  // namespace client_ui::home
