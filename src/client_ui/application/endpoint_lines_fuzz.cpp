// The endpoint's line cutting on arbitrary bytes arriving in arbitrary
// pieces: every command is at most 65536 bytes without a line feed, the
// commands and their line feeds are exactly the bytes consumed, and an
// over-long line stops the reading.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client_ui/application/endpoint_lines.h"

using client_ui::application::EndpointLineStatus;
using client_ui::application::kMaxEndpointCommandBytes;
using client_ui::application::nextEndpointLine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte sets the piece size; small inputs are stretched so the
    // limits around 65536 bytes are reached too.
    const size_t piece = 1 + data[0] * 97;
    QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (!input.isEmpty() && (data[0] & 1)) input = input.repeated(1 + kMaxEndpointCommandBytes / input.size());
    QByteArray pending;
    QByteArray rebuilt;
    qsizetype offset = 0;
    while (offset < input.size()) {
        pending += input.mid(offset, static_cast<int>(piece));
        offset += static_cast<qsizetype>(piece);
        for (;;) {
            const auto line = nextEndpointLine(pending);
            if (line.status == EndpointLineStatus::kTooLong) {
                if (pending.indexOf('\n') >= 0 && pending.indexOf('\n') <= kMaxEndpointCommandBytes) abort();
                return 0;
            }
            if (line.status == EndpointLineStatus::kNeedMore) {
                if (pending.contains('\n') || pending.size() > kMaxEndpointCommandBytes) abort();
                break;
            }
            if (line.command.size() > kMaxEndpointCommandBytes || line.command.contains('\n')) abort();
            if (line.consumed != line.command.size() + 1) abort();
            rebuilt += line.command + '\n';
            pending.remove(0, static_cast<int>(line.consumed));
        }
    }
    if (rebuilt + pending != input.left(static_cast<int>(rebuilt.size() + pending.size()))) abort();
    return 0;
}
