#pragma once

// The format tables of one clipboard channel and the conversion of format
// data between the local form (what X11 programs read and write) and the
// form on the channel. Peers that are not macOS speak the Windows format
// vocabulary; a macOS peer names formats with uniform type identifiers.
//
// Threading: a ClipboardConverter is used on the client control thread;
// engines copy it by value into work that runs elsewhere, so that a later
// format list does not change how that work converts. The free functions
// are pure and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

// The canonical MIME name of an X11 target or format name; "" for the X11
// protocol targets and for names holding a NUL byte.
std::string canonicalTargetName(std::string_view name);

// The local id of a macOS type identifier, 0 when not recognised.
uint32_t macUtiToFormatId(std::string_view name);

class ClipboardConverter {
public:
    struct RemoteFormat {
        uint32_t remoteId = 0;
        uint32_t localId = 0;
        std::wstring name;
    };
    struct AnnouncedFormat {
        uint32_t protocolId = 0;
        uint32_t localId = 0;
        std::wstring name;
    };

    // Formats of the peer's last list that resolved to a local id.
    std::vector<RemoteFormat> remoteFormats;
    // The last list announced to a macOS peer (protocol ids 1..n).
    std::vector<AnnouncedFormat> announcedFormats;
    int32_t localDevice = -1;
    int32_t remoteDevice = -1;
    int32_t peerPlatform = 0;

    bool peerIsMac() const;

    // Local id for a format of the peer's list, 0 when it is dropped.
    uint32_t resolveRemoteFormat(uint32_t remoteId, std::string_view name) const;
    void addRemoteFormat(uint32_t remoteId, std::string_view name);
    uint32_t remoteIdForLocal(uint32_t localId) const;
    // Name of the entry whose first id is `id`, in the announced table when
    // `announced`, else in the remote table; "" when none.
    std::string formatName(uint32_t id, bool announced) const;
    // Rewrites an outgoing list for a macOS peer; nothing for other peers.
    void translateFormatList(qz_pb::ClipboardFormatListRequest& list);
    // Converts one format's bytes; "" when there is nothing to send.
    std::string convertData(uint32_t localId, uint32_t channelId, std::string_view data, bool toRemote) const;

private:
    uint32_t allocateNamedFormat(const std::wstring& name) const;
    std::string convertForWindowsPeer(uint32_t localId, uint32_t channelId, const std::string& name,
                                      std::string_view data, bool toRemote) const;
    std::string convertForMacPeer(uint32_t localId, const std::string& name, std::string_view data,
                                  bool toRemote) const;
};

}  // namespace client_core::clipboard
