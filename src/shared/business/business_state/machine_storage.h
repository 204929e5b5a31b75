#pragma once

// Client side of the machine storage service that orvo_server runs as root
// on "/run/orvo-server-storage.sock": it encrypts and decrypts protected
// machine values (user_info.ini values, the remote-assist code, the proxy
// password) with keys that never leave the service. Also the byte formats
// both sides speak. Codec functions are pure; requestStorage does one
// blocking exchange of at most 2000 ms on the calling thread. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace shared::service_control {

struct StorageRequest {
    std::uint32_t id = 0;
    std::uint8_t operation = 0;  // 4 encrypt, 5 decrypt
    std::uint8_t scope = 0;      // 2 user_info.ini, 3 remote_assist_code.ini, 6 named value
    std::string reserved1;       // must be empty (at most 256)
    std::string reserved2;       // must be empty (at most 128)
    std::string data;            // at most 65535
    std::string name;            // scope 6: "proxy_config.ini/password"
    std::string reserved3;       // must be empty

    bool isValid() const;
    bool isUserInfoOrNamedDecrypt() const;
};

struct StorageResponse {
    std::uint32_t id = 0;
    bool success = false;
    std::string data;  // at most 131057; empty when not successful
};

inline constexpr std::uint8_t kStorageEncrypt = 4;
inline constexpr std::uint8_t kStorageDecrypt = 5;
inline constexpr std::uint8_t kStorageScopeUserInfo = 2;
inline constexpr std::uint8_t kStorageScopeRemoteAssist = 3;
inline constexpr std::uint8_t kStorageScopeNamed = 6;
inline constexpr const char* kProxyPasswordStorageName = "proxy_config.ini/password";
inline constexpr std::size_t kStorageMaxPayload = 131072;
inline constexpr std::size_t kStorageMaxResponseData = 131057;

std::string encodeStorageFrame(const std::string& payload);
std::optional<std::string> decodeStorageFrame(const std::string& bytes);
std::optional<std::string> encodeStorageRequest(const StorageRequest& request);
std::optional<StorageRequest> decodeStorageRequest(const std::string& payload);
std::optional<std::string> encodeStorageResponse(const StorageResponse& response);
std::optional<StorageResponse> decodeStorageResponse(const std::string& payload);

}  // namespace shared::service_control

namespace shared::business_state {

// The service's socket; tests point it at a stand-in. Any thread.
std::filesystem::path machineStorageSocketPath();
void setMachineStorageSocketPath(const std::filesystem::path& path);

// One exchange; the response data of a matching successful answer.
std::optional<std::string> requestStorage(shared::service_control::StorageRequest request);
bool encryptWithMachineStorage(std::uint8_t scope, const std::string& data, const std::string& name, std::string& out);
bool decryptWithMachineStorage(std::uint8_t scope, const std::string& data, const std::string& name, std::string& out);

}  // namespace shared::business_state
