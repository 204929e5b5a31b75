#pragma once

// How the single-instance endpoint cuts what a connection sent into
// command lines: a command ends at a line feed and is at most 65536 bytes
// long without it; a longer one, or more than 65536 bytes waiting without
// a line feed, ends the connection. A carriage return stays part of the
// command. Pure; any thread.

#include <QByteArray>

namespace client_ui::application {

inline constexpr qsizetype kMaxEndpointCommandBytes = 65536;

enum class EndpointLineStatus {
    kCommand = 0,   // `command` holds the next command; drop `consumed` bytes
    kNeedMore = 1,  // no complete line yet
    kTooLong = 2,   // the connection must be dropped
};

struct EndpointLine {
    EndpointLineStatus status = EndpointLineStatus::kNeedMore;
    QByteArray command;  // without its line feed
    qsizetype consumed = 0;
};

// The next command at the front of `pending` (the bytes received and not
// yet consumed).
EndpointLine nextEndpointLine(const QByteArray& pending);

}  // namespace client_ui::application
