#include "client_core/connection/statistics_parser.h"

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace {

constexpr const char* kTag = "Client.Stream";
constexpr size_t kMaxErrorBytes = 256;
using utils::json::ReadMode;

// Reads optional members of one object; the first failure sticks.
class OptionalReader {
public:
    explicit OptionalReader(const nlohmann::json& object) : object_(object) {}

    void text(const char* key, std::wstring& out) {
        std::string utf8;
        if (const nlohmann::json* m = member(key); m && check(utils::json::readString(*m, utf8, error_, ReadMode::Lenient), key)) {
            if (!utils::string::utf8ToWide(utf8, out)) out.clear();
        }
    }
    void int32(const char* key, int32_t& out) {
        if (const nlohmann::json* m = member(key)) check(utils::json::readInteger(*m, out, error_, ReadMode::Strict), key);
    }
    void number(const char* key, double& out) {
        if (const nlohmann::json* m = member(key)) check(utils::json::readNumber(*m, out, error_, ReadMode::Strict), key);
    }
    void flag(const char* key, bool& out) {
        if (const nlohmann::json* m = member(key)) check(utils::json::readBool(*m, out, error_, ReadMode::Lenient), key);
    }
    bool failed() const { return failed_; }
    std::string error() const {
        std::string printable = utils::string::makePrintable(error_);
        if (printable.size() > kMaxErrorBytes) printable.resize(kMaxErrorBytes);
        return printable;
    }

private:
    const nlohmann::json* member(const char* key) {
        if (failed_) return nullptr;
        const nlohmann::json* m = utils::json::findNonNull(object_, key);
        return m;
    }
    bool check(bool ok, const char* key) {
        if (!ok) {
            utils::json::qualifyFieldError(key, error_);
            failed_ = true;
        }
        return ok;
    }

    const nlohmann::json& object_;
    std::string error_;
    bool failed_ = false;
};

bool readStream(const nlohmann::json& item, MediaStreamStatistics& s, std::string& error) {
    OptionalReader r(item);
    r.int32("video_track_index", s.video_track_index);
    r.number("band_width", s.band_width);
    r.number("average_delay", s.average_delay);
    r.text("codec", s.codec);
    r.int32("sending_delay_interval", s.sending_delay_interval);
    r.number("current_packet_loss_rate", s.current_packet_loss_rate);
    r.number("max_delay", s.max_delay);
    r.int32("frame_total_delay", s.frame_total_delay);
    r.number("current_delay", s.current_delay);
    r.number("packet_loss_rate", s.packet_loss_rate);
    r.int32("decode_ms_interval", s.decode_ms_interval);
    r.int32("delay_ms_interval", s.delay_ms_interval);
    r.int32("chroma_sampling", s.chroma_sampling);
    r.int32("actual_framerate", s.actual_framerate);
    r.int32("jank", s.jank);
    r.int32("decode_framerate", s.decode_framerate);
    r.int32("render_framerate", s.render_framerate);
    r.int32("received_framerate", s.received_framerate);
    r.int32("frame_network_latency", s.frame_network_latency);
    r.text("abnormal_analyze", s.abnormal_analyze);
    r.text("decoder", s.decoder);
    r.text("decoder_impl", s.decoder_impl);
    r.text("encoder", s.encoder);
    r.text("encoder_impl", s.encoder_impl);
    r.text("capture_impl", s.capture_impl);
    error = r.error();
    return !r.failed();
}

}  // namespace

bool parseConnectionStatistics(uint32_t handle, std::string_view json, ConnectionStatistics& out) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(json, root, error)) {
        ORVO_LOG_ERROR(kTag) << "qos_stats_parse result=failed reason=invalid_json handle=" << handle
                             << " error=" << utils::string::makePrintable(error).substr(0, kMaxErrorBytes);
        return false;
    }
    out = ConnectionStatistics{};
    out.handle = handle;
    OptionalReader r(root);
    r.text("candidate_type", out.candidate_type);
    r.text("local_ip", out.local_ip);
    r.text("protocol", out.protocol);
    r.text("remote_ip", out.remote_ip);
    r.text("network_type", out.network_type);
    r.int32("is_capturing_performance", out.is_capturing_performance);
    r.flag("is_lan_connection", out.is_lan_connection);
    double level = 0;
    r.number("audio_level", level);
    out.audio_level = static_cast<float>(level);
    if (r.failed()) {
        ORVO_LOG_ERROR(kTag) << "qos_stats_parse result=failed reason=invalid_field handle=" << handle
                             << " error=" << r.error();
        return false;
    }
    const nlohmann::json* streams = nullptr;
    if (!utils::json::requireArrayMember(root, "media_streams", streams, error)) {
        ORVO_LOG_ERROR(kTag) << "qos_stats_parse result=failed reason=invalid_media_streams handle=" << handle
                             << " error=" << utils::string::makePrintable(error).substr(0, kMaxErrorBytes);
        return false;
    }
    for (const auto& item : *streams) {
        if (!item.is_object()) {
            ORVO_LOG_ERROR(kTag) << "qos_stats_parse result=failed reason=invalid_media_stream_item handle=" << handle;
            return false;
        }
        MediaStreamStatistics stream;
        if (!readStream(item, stream, error)) {
            ORVO_LOG_ERROR(kTag) << "qos_stats_parse result=failed reason=invalid_media_field handle=" << handle
                                 << " error=" << error;
            return false;
        }
        out.media_streams.push_back(std::move(stream));
    }
    return true;
}
