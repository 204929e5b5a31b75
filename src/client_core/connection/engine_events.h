#pragma once

// Copies of the streaming engine's callback data that ControllerWrapper
// publishes. Every record carries the engine session handle it belongs to;
// the engine's buffers are copied before the callback returns.

#include <cstdint>
#include <string>
#include <vector>

struct ConnectionData {
    uint32_t handle = 0;
    std::string data;
};

struct RoomNotification {
    uint32_t handle = 0;
    int32_t state = 0;
};

struct PeerConnectionNotification {
    uint32_t handle = 0;
    int32_t state = 0;
    int32_t reason = 0;
};

struct StreamerStateCodeChangeNotify {
    uint32_t handle = 0;
    int32_t code = 0;
};

struct DataChannelNotification {
    uint32_t handle = 0;
    std::string name;
};

// One stream of a QoS statistics report. screen_index and abnormal_code are
// not in the engine's report; the video model fills them.
struct MediaStreamStatistics {
    int32_t video_track_index = 0;
    int32_t screen_index = -1;
    double band_width = 0;
    double average_delay = 0;
    int32_t sending_delay_interval = 0;
    double current_packet_loss_rate = 0;
    double max_delay = 0;
    int32_t frame_total_delay = 0;
    double current_delay = 0;
    double packet_loss_rate = 0;
    int32_t decode_ms_interval = 0;
    int32_t delay_ms_interval = 0;
    int32_t chroma_sampling = 0;
    int32_t actual_framerate = 0;
    int32_t jank = 0;
    int32_t decode_framerate = 0;
    int32_t render_framerate = 0;
    int32_t received_framerate = 0;
    int32_t frame_network_latency = 0;
    std::wstring codec;
    std::wstring abnormal_analyze;
    std::wstring decoder;
    std::wstring decoder_impl;
    std::wstring capture_impl;
    std::wstring encoder;
    std::wstring encoder_impl;
    uint32_t abnormal_code = 0;
};

// One QoS statistics report of an engine session.
struct ConnectionStatistics {
    uint32_t handle = 0;
    std::wstring candidate_type;
    std::wstring local_ip;
    std::wstring protocol;
    std::wstring remote_ip;
    std::wstring network_type;
    int32_t is_capturing_performance = 0;
    bool is_lan_connection = false;
    std::vector<MediaStreamStatistics> media_streams;
    float audio_level = 0;
};

struct DualNegotiateCapability {
    uint32_t handle = 0;
    std::string text;
};

struct ConnectionPush {
    uint32_t handle = 0;
    std::string data;
};

// A media track of the peer session; trackIndex -1 when the engine gave none.
struct ConnectionVideo {
    uint32_t handle = 0;
    int32_t trackIndex = -1;
};

struct ConnectionAudio {
    uint32_t handle = 0;
    std::string text;  // left empty
    int32_t trackIndex = -1;
};

// Where a video track's frame sits in its render window; the engine's floats
// truncated toward zero, the scales unchanged.
struct ConnectionFrameRectWithTrack {
    uint32_t handle = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t width_offset = 0;
    int32_t height_offset = 0;
    float x_scale = 0;
    float y_scale = 0;
    uint32_t trackIndex = 0;
};

// A cursor image the controlled side draws itself.
struct ConnectionCustomCursor {
    uint32_t handle = 0;
    int64_t cursor_type = 0;
    std::string byte_value;
    int32_t pos_x = 0;
    int32_t pos_y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved = 0;
    double coordinate_x_scale = 0;
    double coordinate_y_scale = 0;
    int32_t screen_id = 0;
};

// The controlled desktop is locked or shows its secure desktop.
struct ConnectionSecureDesktopState {
    uint32_t handle = 0;
    bool is_locked = false;
    bool is_sas_shown = false;
    int32_t pos_x = 0;
    int32_t pos_y = 0;
    bool is_support_auto_logon = false;
    bool has_client_ui_ready = false;
    bool is_client_ui_ready = false;
};

// The controlled device was bound to an account under an alias (UTF-8, as
// the peer sent it; possibly empty).
struct NotifyDeviceBind {
    std::string alias;
};
