/*
 * Cuts one command off the front of the waiting bytes or tells why it cannot. Only kCommand fills
 * the command and the consumed count, so the caller drops that many bytes and asks again.
 */
#include "client_ui/application/endpoint_lines.h"

namespace client_ui::application {

EndpointLine nextEndpointLine(const QByteArray& pending) {
    EndpointLine line;
    const qsizetype end = pending.indexOf('\n');
    if (end < 0) {
        line.status =
            pending.size() > kMaxEndpointCommandBytes ? EndpointLineStatus::kTooLong : EndpointLineStatus::kNeedMore;
        return line;
    }
    // The index of the line feed is the command's length: 65536 passes, 65537 does not.
    if (end > kMaxEndpointCommandBytes) {
        line.status = EndpointLineStatus::kTooLong;
        return line;
    }
    line.status = EndpointLineStatus::kCommand;
    line.command = pending.left(end);
    line.consumed = end + 1;
    return line;
}

}  // namespace client_ui::application
