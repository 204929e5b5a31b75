#include "shared/protocols/ipc/server_ipc_answer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>

#include "utils/string/string_utils.h"

namespace shared::ipc {
namespace {

constexpr std::size_t kMaxAnswerBytes = 4096;
constexpr std::uint64_t kNoUid = 4294967295ULL;

bool fail(std::error_code& error, int value) {
    error = std::error_code(value, std::generic_category());
    return false;
}

}  // namespace

bool isValidIpcEndpointPath(std::string_view path) {
    if (path.empty() || path.size() > 107 || path.find('\0') != std::string_view::npos ||
        !utils::string::isValidUtf8(path) || path.front() != '/') {
        return false;
    }
    const std::filesystem::path asPath{std::string(path)};
    return asPath.lexically_normal().string() == path && asPath.has_filename();
}

bool parseServerIpcAnswer(std::string_view reply, std::optional<ServerIpcTarget>& target, std::error_code& error) {
    target.reset();
    error.clear();
    if (reply.empty() || reply.size() > kMaxAnswerBytes) return fail(error, EOVERFLOW);
    const auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded()) return fail(error, EBADMSG);
    if (!answer.is_object()) return fail(error, EPROTO);
    const auto version = answer.find("version");
    const auto status = answer.find("status");
    if (version == answer.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
        (version->is_number_unsigned() && version->get<std::uint64_t>() != 1) || status == answer.end() ||
        !status->is_string()) {
        return fail(error, EPROTO);
    }
    const auto& statusText = status->get_ref<const std::string&>();
    if (statusText == "not_ready" && answer.size() == 2) return true;
    if (statusText != "target" || answer.size() != 5) return fail(error, EPROTO);

    const auto path = answer.find("endpoint_path");
    const auto desktop = answer.find("desktop_uid");
    const auto server = answer.find("server_uid");
    if (path == answer.end() || !path->is_string() || desktop == answer.end() || !desktop->is_number_unsigned() ||
        server == answer.end() || !server->is_number_unsigned()) {
        return fail(error, EPROTO);
    }
    const auto desktopUid = desktop->get<std::uint64_t>();
    const auto serverUid = server->get<std::uint64_t>();
    if (desktopUid > kNoUid || serverUid > kNoUid) return fail(error, EOVERFLOW);
    const auto& endpointPath = path->get_ref<const std::string&>();
    if (desktopUid == kNoUid || serverUid == kNoUid || !isValidIpcEndpointPath(endpointPath)) {
        return fail(error, EACCES);
    }
    target = ServerIpcTarget{endpointPath, static_cast<std::uint32_t>(desktopUid),
                             static_cast<std::uint32_t>(serverUid)};
    return true;
}

}  // namespace shared::ipc
