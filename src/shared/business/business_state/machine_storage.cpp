/*
 * Encodes and decodes the messages of the storage service and performs the client's exchange with
 * it. A request is checked, turned into a payload, wrapped in a frame and sent; the reply is
 * unwrapped in the reverse order and has to carry the id of the request. Encoders and decoders
 * apply the same limits, so a change to a layout or limit has to be made in both. The shared state
 * is the socket path, guarded by a mutex, and the atomic id counter.
 */
#include "shared/business/business_state/machine_storage.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "platform/local_service.h"

namespace shared::service_control {
namespace {

// There is no terminating zero, so each use passes the length 4 itself.
constexpr char kMagic[] = {'Z', 'R', 'M', 'S'};

void appendU32Le(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The caller makes sure that four bytes exist at the offset. The unsigned cast keeps a byte such
// as 0x80 from spreading its sign into the higher bits.
std::uint32_t readU32Le(const std::string& bytes, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)]);
    }
    return value;
}

bool hasHeader(const std::string& bytes, char version, char kind) {
    return bytes.size() >= 6 && bytes.compare(0, 4, kMagic, 4) == 0 && bytes[4] == version && bytes[5] == kind;
}

// Reads one length-prefixed text; false when fewer bytes remain than announced.
bool readText(const std::string& bytes, size_t& cursor, std::string& out) {
    // The cursor never passes the end, so this subtraction cannot wrap. Comparing what remains,
    // instead of adding length to the cursor, also rules out overflow for a huge announced length.
    // With 10 bytes, cursor 4 and an announced length of 3, the cursor moves to 8, 2 bytes remain
    // and the read fails.
    if (bytes.size() - cursor < 4) {
        return false;
    }
    const std::uint32_t length = readU32Le(bytes, cursor);
    cursor += 4;
    if (bytes.size() - cursor < length) {
        return false;
    }
    out.assign(bytes, cursor, length);
    cursor += length;
    return true;
}

void appendText(std::string& out, const std::string& text) {
    appendU32Le(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

}  // namespace

bool StorageRequest::isValid() const {
    if (reserved1.size() > 256 || reserved2.size() > 128 || data.size() > 65535 || name.size() > 4096) {
        return false;
    }
    if (operation != kStorageEncrypt && operation != kStorageDecrypt) {
        return false;
    }
    if (!reserved1.empty() || !reserved2.empty() || !reserved3.empty()) {
        return false;
    }
    // These two scopes accept any name within the size limit; only the named scope ties the
    // request to one fixed name.
    if (scope == kStorageScopeUserInfo || scope == kStorageScopeRemoteAssist) {
        return true;
    }
    return scope == kStorageScopeNamed && name == kProxyPasswordStorageName;
}

bool StorageRequest::isUserInfoOrNamedDecrypt() const {
    return isValid() && operation == kStorageDecrypt && (scope == kStorageScopeUserInfo || scope == kStorageScopeNamed);
}

std::string encodeStorageFrame(const std::string& payload) {
    // An empty string signals refusal and cannot be mistaken for a frame, since the shortest frame
    // has 11 bytes.
    if (payload.empty() || payload.size() > kStorageMaxPayload) {
        return {};
    }
    std::string frame(kMagic, 4);
    frame.push_back('\x02');
    frame.push_back('T');
    appendU32Le(frame, static_cast<std::uint32_t>(payload.size()));
    return frame + payload;
}

std::optional<std::string> decodeStorageFrame(const std::string& bytes) {
    if (bytes.size() < 10 || !hasHeader(bytes, '\x02', 'T')) {
        return std::nullopt;
    }
    const std::uint32_t length = readU32Le(bytes, 6);
    // The size has to match exactly, so neither a cut frame nor one with bytes after it is
    // accepted.
    if (length < 1 || length > kStorageMaxPayload || bytes.size() != 10 + static_cast<size_t>(length)) {
        return std::nullopt;
    }
    return bytes.substr(10);
}

std::optional<std::string> encodeStorageRequest(const StorageRequest& request) {
    if (!request.isValid()) {
        return std::nullopt;
    }
    std::string payload(kMagic, 4);
    payload.push_back('\x02');
    payload.push_back('Q');
    appendU32Le(payload, request.id);
    payload.push_back(static_cast<char>(request.operation));
    payload.push_back(static_cast<char>(request.scope));
    // The order of these texts is part of the format and has to match the loop in
    // decodeStorageRequest. The fixed part before them takes 12 bytes: header 6, id 4, operation
    // 1, scope 1.
    for (const std::string* text :
         {&request.reserved1, &request.reserved2, &request.data, &request.name, &request.reserved3}) {
        appendText(payload, *text);
    }
    // The field limits keep a request to 12 + 5 * 4 + 65535 + 4096 = 69663 bytes, so this check
    // matters only if they are raised.
    if (payload.size() > kStorageMaxPayload) {
        return std::nullopt;
    }
    return payload;
}

std::optional<StorageRequest> decodeStorageRequest(const std::string& payload) {
    if (payload.size() < 6 || payload.size() > kStorageMaxPayload || !hasHeader(payload, '\x02', 'Q') ||
        payload.size() < 12) {
        return std::nullopt;
    }
    StorageRequest request;
    request.id = readU32Le(payload, 6);
    request.operation = static_cast<std::uint8_t>(payload[10]);
    request.scope = static_cast<std::uint8_t>(payload[11]);
    size_t cursor = 12;
    for (std::string* text :
         {&request.reserved1, &request.reserved2, &request.data, &request.name, &request.reserved3}) {
        if (!readText(payload, cursor, *text)) {
            return std::nullopt;
        }
    }
    // Bytes left over are refused, and isValid holds a peer's request to the rules the encoder
    // applies.
    if (cursor != payload.size() || !request.isValid()) {
        return std::nullopt;
    }
    return request;
}

std::optional<std::string> encodeStorageResponse(const StorageResponse& response) {
    // A full response is 15 + 131057 = 131072 bytes, exactly the largest payload a frame takes.
    if (response.data.size() > kStorageMaxResponseData || (!response.success && !response.data.empty())) {
        return std::nullopt;
    }
    std::string payload(kMagic, 4);
    payload.push_back('\x01');
    payload.push_back('S');
    appendU32Le(payload, response.id);
    payload.push_back(response.success ? '\x01' : '\x00');
    appendU32Le(payload, static_cast<std::uint32_t>(response.data.size()));
    return payload + response.data;
}

std::optional<StorageResponse> decodeStorageResponse(const std::string& payload) {
    if (payload.size() < 15 || !hasHeader(payload, '\x01', 'S')) {
        return std::nullopt;
    }
    StorageResponse response;
    response.id = readU32Le(payload, 6);
    const auto success = static_cast<unsigned char>(payload[10]);
    const std::uint32_t length = readU32Le(payload, 11);
    // The success byte may be only 0 or 1, so one outcome has just one encoding.
    if (success > 1 || length > kStorageMaxResponseData || payload.size() != 15 + static_cast<size_t>(length)) {
        return std::nullopt;
    }
    response.success = success == 1;
    if (!response.success && length != 0) {
        return std::nullopt;
    }
    response.data = payload.substr(15);
    return response;
}

}  // namespace shared::service_control

namespace shared::business_state {
namespace {

using shared::service_control::StorageRequest;

// Created on first use, so the lock is ready even when another file's static initialiser asks for
// the path.
std::mutex& socketPathMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& socketPathStore() {
    static std::filesystem::path path = "/run/orvo-server-storage.sock";
    return path;
}

bool runStorage(std::uint8_t operation, std::uint8_t scope, const std::string& data, const std::string& name,
                std::string& out) {
    // Cleared before anything can fail, so no caller finds an earlier result in it. Because of
    // this, data and name must not be the same object as out.
    out.clear();
    StorageRequest request;
    request.operation = operation;
    request.scope = scope;
    request.data = data;
    request.name = name;
    std::optional<std::string> result = requestStorage(std::move(request));
    if (!result) {
        return false;
    }
    out = std::move(*result);
    return true;
}

}  // namespace

std::filesystem::path machineStorageSocketPath() {
    std::lock_guard lock(socketPathMutex());
    return socketPathStore();
}

void setMachineStorageSocketPath(const std::filesystem::path& path) {
    std::lock_guard lock(socketPathMutex());
    socketPathStore() = path;
}

std::optional<std::string> requestStorage(StorageRequest request) {
    static std::atomic<std::uint32_t> counter{0};
    // Overwrites whatever id the caller set. The count may wrap, since an id is only compared with
    // the answer to its own request.
    request.id = ++counter;
    const std::optional<std::string> payload = shared::service_control::encodeStorageRequest(request);
    // An invalid request ends here, before any connection is made.
    if (!payload) {
        return std::nullopt;
    }
    const std::string frame = shared::service_control::encodeStorageFrame(*payload);
    std::string reply;
    std::error_code error;
    int receivedDescriptor = -1;
    // The reply limit is a full payload plus the 10 bytes of frame header. The path is read anew
    // for each exchange, so a changed path takes effect with the next request.
    const bool exchanged =
        platform::exchangeLocalService(machineStorageSocketPath(), frame, 10 + service_control::kStorageMaxPayload,
                                       2000, reply, error, -1, receivedDescriptor);
    // Checked before the exchange result, so a descriptor that came with a failed exchange is
    // closed too. Number 0 is a valid descriptor, hence the comparison with zero included.
    if (receivedDescriptor >= 0) {
        ::close(receivedDescriptor);
        return std::nullopt;
    }
    if (!exchanged) {
        return std::nullopt;
    }
    const std::optional<std::string> responsePayload = shared::service_control::decodeStorageFrame(reply);
    if (!responsePayload) {
        return std::nullopt;
    }
    const auto response = shared::service_control::decodeStorageResponse(*responsePayload);
    // A late or foreign answer shows by its id; it is treated like a refusal, and the caller gets
    // no reason for either.
    if (!response || response->id != request.id || !response->success) {
        return std::nullopt;
    }
    return response->data;
}

bool encryptWithMachineStorage(std::uint8_t scope, const std::string& data, const std::string& name, std::string& out) {
    return runStorage(service_control::kStorageEncrypt, scope, data, name, out);
}

bool decryptWithMachineStorage(std::uint8_t scope, const std::string& data, const std::string& name, std::string& out) {
    return runStorage(service_control::kStorageDecrypt, scope, data, name, out);
}

}  // namespace shared::business_state
