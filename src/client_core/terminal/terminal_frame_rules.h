#pragma once
// How the controller's terminal connection reads and rewrites the JSON of
// the frames it routes: whether a device answer grants the session, and the
// open request of a client that already unlocked the device.

#include <cstdint>
#include <string>

namespace terminal_connection {

// True when the payload is a JSON object whose "code" is a 32-bit integer
// equal to 0: the device accepted the open or the unlock.
bool answersCodeZero(const std::string& payload);

// The open request's options with "option" set to "none", so the device
// does not ask to unlock again; a payload that is not a JSON object goes
// out unchanged.
std::string openWithoutUnlockPrompt(const std::string& payload);

// The frame types each side may send through the connection.
bool isClientToDeviceFrame(std::uint8_t type);
bool isDeviceToClientFrame(std::uint8_t type);

}  // namespace terminal_connection
