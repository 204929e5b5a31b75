#pragma once

// The part every stand-in selection owner of these tests shares: how a
// SelectionRequest is answered.

#include <string>

namespace clipboard_test {

// The owner's Python script after a definition of reply(d, e, prop), which
// answers the SelectionRequest e with the property written, or with X.NONE
// where the request is refused.
inline std::string selectionOwnerScript(const char* owner) {
    return std::string(R"PY(
from Xlib.protocol import event
def reply(d, e, prop):
    e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                 target=e.target, property=prop))
    d.flush()
)PY") + owner;
}

}  // namespace clipboard_test
