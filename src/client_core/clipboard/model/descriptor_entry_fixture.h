#pragma once

// Test fixture: one entry of a copied file list as the peer sends it.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

inline qz_pb::ClipboardFileDescriptor descriptorEntry(const std::string& name, uint32_t attributes, uint64_t size = 0,
                                                      std::optional<uint32_t> mode = std::nullopt) {
    qz_pb::ClipboardFileDescriptor descriptor;
    descriptor.set_file_name(name);
    descriptor.set_file_attributes(attributes);
    descriptor.set_file_size(size);
    descriptor.set_last_write_time(1700000000);
    if (mode) descriptor.set_unix_mode(*mode);
    return descriptor;
}

}  // namespace client_core::clipboard
