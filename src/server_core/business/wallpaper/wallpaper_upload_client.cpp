#include "server_core/business/wallpaper/wallpaper_upload_client.h"

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace host::business::wallpaper {

// Replies hold the state weakly: a reply after destruction finds nothing.
struct WallpaperUploadClient::State {
    std::mutex mutex;
    bool alive = true;
    std::string token;
    std::string address;
    std::uint32_t ttl = 30;
    std::int64_t maxSize = 0;
    std::chrono::steady_clock::time_point tokenTime{};
    std::uint64_t generation = 0;
    std::uint64_t tokenRequest = 0;
};

WallpaperUploadClient::WallpaperUploadClient() : state_(std::make_shared<State>()) {}

WallpaperUploadClient::~WallpaperUploadClient() { reset(); }

void WallpaperUploadClient::reset() {
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
    ++state_->generation;
    ++state_->tokenRequest;
    state_->token.clear();
    state_->address.clear();
    state_->ttl = 0;
    state_->maxSize = 0;
    state_->tokenTime = {};
}

void WallpaperUploadClient::refreshFileToken(TokenDone done) {
    std::uint64_t generation;
    std::uint64_t request;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->alive) {
            state_->alive = true;
            ++state_->generation;
        }
        generation = state_->generation;
        request = ++state_->tokenRequest;
    }
    std::weak_ptr<State> weak = state_;
    shared::business_api::getUploadFileToken(
        [weak, generation, request, done](const shared::business_api::GetUploadFileTokenResponse& reply) {
            std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            {
                std::lock_guard lock(state->mutex);
                if (!state->alive || state->generation != generation || state->tokenRequest != request) return;
                state->token = reply.token;
                state->address = reply.req_url;
                state->ttl = reply.ttl;
                state->maxSize = reply.max_size;
                state->tokenTime = std::chrono::steady_clock::now();
            }
            if (done) done(!reply.token.empty(), !reply.req_url.empty(), reply.ttl, reply.max_size);
        });
}

bool WallpaperUploadClient::needsTokenRefresh() {
    std::lock_guard lock(state_->mutex);
    if (state_->token.empty() || state_->address.empty() || state_->ttl == 0) return true;
    return std::chrono::steady_clock::now() - state_->tokenTime >= std::chrono::seconds(state_->ttl);
}

std::int64_t WallpaperUploadClient::maxUploadBytes() {
    std::lock_guard lock(state_->mutex);
    return state_->maxSize;
}

void WallpaperUploadClient::uploadBytes(std::vector<std::uint8_t> bytes, UploadDone done) {
    std::uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->alive || state_->token.empty() || state_->address.empty()) return;
        generation = state_->generation;
    }
    uploadBytesForGeneration(std::move(bytes), std::move(done), generation);
}

void WallpaperUploadClient::uploadBytesForGeneration(std::vector<std::uint8_t> bytes, UploadDone done,
                                                     std::uint64_t generation) {
    shared::business_api::UploadToFilepickerRequest request;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->alive || state_->generation != generation || state_->token.empty() || state_->address.empty()) {
            return;
        }
        request.token = state_->token;
        request.url = state_->address;
    }
    if (bytes.empty()) {
        UploadResult result;
        result.stage = 1;
        if (done) done(result);
        return;
    }
    const std::uint64_t size = bytes.size();
    request.data = std::move(bytes);
    std::weak_ptr<State> weak = state_;
    shared::business_api::uploadToFilepicker(
        request, [weak, generation, size, done](const shared::business_api::UploadToFilepickerResponse& reply) {
            std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            {
                std::lock_guard lock(state->mutex);
                if (!state->alive || state->generation != generation) return;
            }
            UploadResult result;
            result.size = size;
            result.status = reply.status;
            result.address = reply.url;
            result.replyText = reply.rawBody;
            result.ok = reply.status == 200 && !reply.url.empty();
            if (!result.ok) {
                result.stage = 3;
                result.address.clear();
            }
            if (done) done(result);
        });
}

}  // namespace host::business::wallpaper
