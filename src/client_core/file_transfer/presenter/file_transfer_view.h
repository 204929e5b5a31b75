#pragma once

// What the file-transfer window shows for its presenter. Every call comes
// on the GUI thread, and never after the window has detached itself with
// setView(nullptr).

#include <cstdint>

#include "client_core/connection/control_connection_model.h"
#include "client_core/file_transfer/model/client_ft_events.h"

namespace file_transfer {

class IFileTransferView {
public:
    virtual ~IFileTransferView() = default;
    virtual void onReportErrorInfo(const ReportErrorInfo& info) = 0;
    virtual void onPbConnected() = 0;
    virtual void onNotifyConnectedError(const NotifyConnectedError& error) = 0;
    virtual void onConnectErrorMessage(const ConnectErrorMessage& error) = 0;
    virtual void onDeviceDisconnected() = 0;
    virtual void onControlledUpgradeStarted() = 0;
    virtual void onControlledUpgradeDownloaded() = 0;
    virtual void onSystemMetrics(const SystemMetricsData& metrics) = 0;
    virtual void onControlledUpgradeResult(std::int32_t result) = 0;
    virtual void onTaskStateChanged(const TaskStateChange& event) = 0;
    virtual void onTaskProgressChanged(const TaskProgressChange& event) = 0;
    // true: the peer denied access to a listing; false: its authorisation is pending.
    virtual void showFileAccessNotice(bool denied) = 0;
    virtual void onSpeedStateChanged(std::uint32_t state) = 0;
    // The connection step reached while the session starts: 0 connecting to
    // the server, 1 setting up the session, 2 syncing, 3 a peer-to-peer
    // notice, 4 optimising the route.
    virtual void onConnectionStepNotice(std::int32_t /*step*/) {}
};

}  // namespace file_transfer
