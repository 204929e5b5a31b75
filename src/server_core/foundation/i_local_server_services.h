#pragma once

// Local requests that the GUI client answers in the user's session.
//
// Threading: any thread.

#include <cstdint>
#include <string>

namespace foundation {

class ILocalServerServices {
public:
    virtual ~ILocalServerServices() = default;
    // Asks the GUI client to start a program in the user's session.
    virtual void launchApp(const std::string& commandLine, const std::string& arguments,
                           const std::string& workingDirectory) = 0;
    virtual void sendAppList(const std::string& appList) = 0;
    // The desktop session id the GUI client last reported; false when none.
    virtual bool guiSessionId(uint32_t& sessionId) const = 0;
};

}  // namespace foundation
