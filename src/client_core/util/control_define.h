#pragma once

// Pure definitions shared by the session window and the session video
// model: the peer-platform test, the multi-screen capability test, the
// screen-switch gate and the conversions between the three numberings of
// video quality (menu level, stream quality, wire value).
//
// Quality levels: 0 general, 1 fast, 2 HD, 3 Blu-ray, 4 auto, 5 custom.
// Stateless apart from the test-environment switch; any thread.

#include <cstdint>
#include <string>

namespace client_core::util {

bool isMacPlatform(int platform);
// "Windows", "Linux", ... as logs write a device platform; "Unknown(N)" else.
std::string platformLogName(int32_t platform);

// The controlled device shows several screens in one session.
bool multiScreenVersionCheck(int platform, const std::string& controlledVersion);
// The version's major number is 4 or more.
bool isVersion4OrLater(const std::string& version);
// The controlled side takes input per screen (version 4 or later).
bool isMultiScreenInputVersion(const std::string& controlledVersion);
bool canSwitchScreen(int platform, int screenId, bool multiScreenSupported);

int fromProtocolVideoQuality(int wireValue);
int toProtocolVideoQuality(const int& qualityLevel);
int fromStreamQuality(int streamQuality);

// Installations that report to the test environment accept the sentinel
// version 255.255.255.255 as multi-screen capable. Off unless set.
void setReportTestEnvironment(bool testEnvironment);

}  // namespace client_core::util
