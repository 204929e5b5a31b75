#pragma once

// The command-line answers' query of the installation's system service:
// the load and active state of "orvo.service" read from systemd's manager
// on the system bus, mapped to the texts "cmd:status" reports.
//
// Threading: any thread; each query opens and closes its own bus
// connection and blocks for at most 1000 ms each to connect, to greet the
// bus and for each of its three calls.

#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace client_core::cli {

// "running", "stopped", "startPending", "stopPending" or "notInstalled";
// none when the state cannot be read or is not one systemd documents.
using ServiceStatusResult = std::optional<std::string>;

class CliModel {
public:
    static constexpr const char* kServiceUnit = "orvo.service";
    static constexpr int kCallTimeoutMs = 1000;

    ServiceStatusResult queryServiceStatus() const;
    // A string property of the unit interface at `unitPath`; none otherwise.
    static std::optional<std::string> readUnitProperty(GDBusConnection* bus, const std::string& unitPath,
                                                       const char* property);
};

}  // namespace client_core::cli
