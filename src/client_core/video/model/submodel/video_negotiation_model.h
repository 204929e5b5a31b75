#pragma once

// The session's stream negotiation: the peer's stream capabilities and the
// choice of codec, chroma and HDR among them; and the bitrate limit that
// applies to international connections, fetched from the backend
// configuration "custom_bitrate_limit" and put on the slider's scale. Only
// the reply to the latest international setting can set the limit.
//
// Threading: used on the GUI thread. The configuration reply is moved to the
// GUI thread (through the client core when there is one) and dropped once
// the model is gone.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "shared/business/negotiation/negotiation_helper.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::video {

// A positive limit in Mbit/s on the slider's scale: 1 to 20 as they are,
// then steps of 5 to 100, of 10 to 200, of 50 to 500, and 500 above.
int32_t normalizeBitrateLimit(int32_t mbps);

struct BitrateLimit {
    int32_t mbps = 0;
    bool valid = false;
};

class VideoNegotiationModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    using ConfigQuery = std::function<void(std::function<void(const std::string&)>)>;

    // Fetches "custom_bitrate_limit" through the business API.
    VideoNegotiationModel();
    explicit VideoNegotiationModel(ConfigQuery query);
    ~VideoNegotiationModel();
    VideoNegotiationModel(const VideoNegotiationModel&) = delete;
    VideoNegotiationModel& operator=(const VideoNegotiationModel&) = delete;

    utils::Signal<const int32_t> bitrateLimitChanged;

    void setInternationalConnect(bool international);
    void queryInternationalBitrateConfig();
    BitrateLimit internationalBitrateLimit() const { return {limit_mbps_, limit_valid_}; }

    void parseStreamCapability(const std::string& json) { shared::streaming::parseStreamCapability(capability_, json); }
    bool hasStreamCapability() const { return shared::streaming::hasCandidates(capability_); }
    void displayCapabilityFlags(bool& localWithoutHdr, bool& remoteWithoutHdr) const {
        shared::streaming::displaysWithoutHdr(capability_, localWithoutHdr, remoteWithoutHdr);
    }
    shared::streaming::StreamCandidate selectStream(int32_t chroma, bool hdr, int32_t quality) const {
        return shared::streaming::pickCandidate(capability_, chroma, hdr, quality);
    }
    shared::streaming::StreamCandidate negotiateColorCapability(int32_t chroma, bool hdr, int32_t quality) const {
        return shared::streaming::negotiateColorCapability(capability_, chroma, hdr, quality);
    }
    shared::streaming::StreamCandidate findStream(int32_t chroma, bool hdr, int32_t codec) const {
        return shared::streaming::findCandidate(capability_, chroma, hdr, codec);
    }
    // Whether the client side can decode and the host side can encode some
    // HDR stream (a candidate's result -1 is the client's refusal, any other
    // non-zero result the host's).
    std::pair<bool, bool> hdrCapabilitySides() const {
        bool client = false;
        bool host = false;
        for (const auto& candidate : capability_.candidates) {
            if (!candidate.high_bit_depth) continue;
            client = client || candidate.result != -1;
            host = host || candidate.result == 0 || candidate.result == -1;
        }
        return {client, host};
    }

private:
    void applyBitrateConfig(const std::string& text, uint64_t generation);

    shared::streaming::StreamCapability capability_;
    ConfigQuery query_;
    bool international_ = false;
    int32_t limit_mbps_ = 0;
    bool limit_valid_ = false;
    uint64_t generation_ = 0;
};

}  // namespace client_core::video
