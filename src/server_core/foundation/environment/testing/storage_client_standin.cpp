// Test stand-in for a client of the machine storage socket (copied as
// "orvo", "orvo_healthd" or elsewhere): argv = socket, operation, kind,
// hex data, context. Prints the answer's value in hex; exit 3 when the
// service answered nothing usable.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/business/business_state/machine_storage.h"

namespace {
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    shared::business_state::setMachineStorageSocketPath(argv[1]);
    shared::service_control::StorageRequest request;
    request.operation = static_cast<std::uint8_t>(std::atoi(argv[2]));
    request.scope = static_cast<std::uint8_t>(std::atoi(argv[3]));
    request.data = fromHex(argv[4]);
    request.name = argv[5];
    const auto value = shared::business_state::requestStorage(request);
    if (!value) return 3;
    for (unsigned char c : *value) std::printf("%02x", c);
    return 0;
}
