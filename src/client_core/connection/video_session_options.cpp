#include "client_core/connection/video_session_options.h"

#include "shared/business/business_api/zrb_device_records.h"
#include "utils/string/string_utils.h"

VideoSessionOptions toVideoSessionOptions(const shared::business_api::ConnectOtherDeviceResponse& reply) {
    VideoSessionOptions options;
    options.code = reply.code;
    options.msg = utils::string::utf8ToWide(reply.msg);
    options.login.token = reply.token;
    options.login.streamer_config = reply.streamer_config;
    options.login.signaling_list = reply.signaling_list;
    options.login.sni_required_signaling_list = reply.sni_required_signaling_list;
    options.login.ws_connect_timeout_ms = reply.ws_connect_timeout_ms;
    options.login.max_reconnect_delta = reply.max_reconnect_delta;
    options.login.report_token = reply.report_token;
    options.login.streamer_retry_delta_ms = reply.streamer_retry_delta_ms;
    options.login.report_url = reply.report_url;
    options.login.report_server_address = reply.report_server_address;
    options.max_reconnect_delta = reply.max_reconnect_delta;
    options.publisher_platform = reply.publisher_platform;
    options.international_connect = reply.international_connect;
    options.share_id = reply.share_id;
    options.device_name = reply.device_name;
    options.publisher_version_name = reply.publisher_version_name;
    options.device_binding = reply.device_binding;
    options.publisher_device_id = reply.publisher_device_id;
    options.control_id = reply.control_id;
    return options;
}
