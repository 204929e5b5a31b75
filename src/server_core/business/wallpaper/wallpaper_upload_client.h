#pragma once

// Uploads the desktop picture to the backend's file storage in two steps: a
// token request (token, upload address, lifetime, largest size), then the
// bytes posted to that address with the token. Keeps the last token and
// says when a new one is needed. Every reply is tied to the generation and
// token request it was made for: nothing from before a reset, and nothing
// from an older token request, reaches the caller.
//
// Threading: every operation may be called from any thread (one mutex);
// completions run on the business API's reply thread, outside the mutex.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host::business::wallpaper {

class WallpaperUploadClient {
public:
    struct UploadResult {
        bool ok = false;
        std::int32_t stage = 0;  // 0 ok, 1 nothing to upload, 3 upload failed
        std::uint64_t size = 0;
        std::int32_t status = 0;
        std::string address;
        std::string replyText;
    };
    using TokenDone = std::function<void(bool hasToken, bool hasAddress, std::uint32_t ttl, std::int64_t maxSize)>;
    using UploadDone = std::function<void(const UploadResult&)>;

    WallpaperUploadClient();
    ~WallpaperUploadClient();
    WallpaperUploadClient(const WallpaperUploadClient&) = delete;
    WallpaperUploadClient& operator=(const WallpaperUploadClient&) = delete;

    void reset();
    void refreshFileToken(TokenDone done);
    bool needsTokenRefresh();
    std::int64_t maxUploadBytes();
    void uploadBytes(std::vector<std::uint8_t> bytes, UploadDone done);
    void uploadBytesForGeneration(std::vector<std::uint8_t> bytes, UploadDone done, std::uint64_t generation);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace host::business::wallpaper
