#pragma once

// What a paste of the peer's files is reported as: how many top-level items
// and of which kinds ("folder:1, jpg:2, unknown:1").

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

struct PasteReport {
    int64_t count = 0;
    std::string typeString;
};

// Counts top-level entries only (names without "/" or "\").
PasteReport makePasteReport(const std::vector<qz_pb::ClipboardFileDescriptor>& descriptors);

}  // namespace client_core::clipboard
