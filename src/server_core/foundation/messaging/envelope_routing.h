#pragma once

// Classification of controller envelopes (qz_pb::Message): which kinds go
// to the modules at once on the dispatch thread and which through the main
// loop. Input events, send-to-ROM, clipboard RPCs and port-mapping frames of
// the file stream are direct; everything else waits for the main loop.
//
// Threading: pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace foundation {

class BusinessModules;

// The set case of the envelope's oneof, or nothing when the bytes are no
// envelope (do not parse, or no case set).
std::optional<int32_t> parseEnvelopeType(std::string_view bytes);
bool isDirectDispatchMessage(int32_t type, std::string_view bytes, bool fromFileStream);
// Parses once more and hands the envelope to the first module that takes it.
bool deliverControllerMessage(BusinessModules& modules, int32_t handle, std::string_view bytes);

// 32-bit FNV-1a of the bytes: the type code of a push message.
uint32_t pushTypeCode(std::string_view type);

}  // namespace foundation
