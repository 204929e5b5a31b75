#pragma once

// One terminal connection per device, for every terminal client of the
// client. Checks whether a device may be reached at all before a client is
// attached, creates the device's TerminalConnectionModel on the first
// attach and routes every later call of a client to its device's model.
// Owns the models, never the clients: a client detaches before it goes.
//
// Threading: main thread only, no locks (see TerminalConnectionModel).

#include <map>
#include <memory>
#include <string>

#include "client_core/terminal/terminal_attach_client.h"
#include "client_core/terminal/terminal_connection_host.h"

namespace terminal_connection {

class TerminalConnectionModel;

class TerminalConnectionRegistry {
public:
    // Result codes of attachClient.
    static constexpr int kAttached = 0;
    static constexpr int kConnectionUnavailable = 102;
    static constexpr int kBadRequest = 104;
    static constexpr int kDeviceDataUnavailable = 105;
    static constexpr int kDeviceNotFound = 106;
    static constexpr int kDeviceOffline = 110;
    static constexpr int kControlledByRemote = 127;

    explicit TerminalConnectionRegistry(std::shared_ptr<ITerminalConnectionHost> host);
    ~TerminalConnectionRegistry();
    TerminalConnectionRegistry(const TerminalConnectionRegistry&) = delete;
    TerminalConnectionRegistry& operator=(const TerminalConnectionRegistry&) = delete;

    int attachClient(const TerminalAttachRequest& request, TerminalAttachClient* client, std::string& error);
    void detachClient(const std::string& deviceId, TerminalAttachClient* client);
    bool sendTerminalFrame(const std::string& deviceId, const shared::terminal::Frame& frame,
                           TerminalAttachClient* client, std::string& error);
    bool sendTerminalMessage(const std::string& deviceId, const qz_pb::Message& message,
                             TerminalAttachClient* client, std::string& error);
    // Closes the device's clients ("Peer disconnected", -1, 0) and drops its model.
    void removeDevice(const std::string& deviceId);
    // The same for every device; the registry stays usable.
    void stop();

    bool hasModel(const std::string& deviceId) const;

private:
    TerminalConnectionModel* findOrCreateModel(const std::string& deviceId);
    TerminalConnectionModel* find(const std::string& deviceId) const;

    std::shared_ptr<ITerminalConnectionHost> host_;
    std::map<std::string, std::unique_ptr<TerminalConnectionModel>> models_;
};

}  // namespace terminal_connection
