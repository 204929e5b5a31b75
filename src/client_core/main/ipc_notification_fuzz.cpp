// Feeds outside bytes to the server-notification handler of the IPC proxy:
// lenient JSON, JSON inside strings and large clipboard texts must never
// crash it or escape as an exception.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/main/ipc_svr_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static IpcSvrProxy* proxy = new IpcSvrProxy();
    const std::string payload(reinterpret_cast<const char*>(data), size);
    proxy->handleRecvData(payload);
    // The same bytes as the text of a clipboard notification and as a JSON
    // text nested in a string member.
    std::string escaped;
    for (unsigned char c : payload) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c < 0x20) continue;
        escaped += static_cast<char>(c);
    }
    proxy->handleRecvData("{\"cmd\":11,\"data\":\"" + escaped + "\"}");
    proxy->handleRecvData("{\"cmd\":\"19\",\"handle\":true,\"data\":\"" + escaped + "\"}");
    static const std::string large = "{\"cmd\":20,\"handle\":1,\"data\":\"" + std::string(512 * 1024, 'x') + "\"}";
    if (size == 0) proxy->handleRecvData(large);
    return 0;
}
