#include "server_core/foundation/service/control_request.h"

#include <algorithm>
#include <charconv>

namespace server {

namespace {

constexpr std::string_view kUpgrade = "UPGRADE\n";
constexpr std::string_view kPeerPrefix = "SERVER_IPC_PEER ";
constexpr std::size_t kUpgradeLines = 6;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A whole decimal int: optional "-", digits, nothing else (leading zeros allowed).
std::optional<int> parseDecimalInt(std::string_view text) {
    const std::string_view digits = startsWith(text, "-") ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> splitLines(std::string_view buffer) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < buffer.size()) {
        const auto end = buffer.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(buffer.substr(start));
            break;
        }
        lines.emplace_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool controlRequestComplete(std::string_view buffer) {
    if (buffer.size() >= kControlRequestLimit) return true;
    if (startsWith(buffer, kUpgrade)) return std::count(buffer.begin(), buffer.end(), '\n') >= 6;
    return buffer.find('\n') != std::string_view::npos;
}

std::optional<ControlRequest> parseControlRequest(std::string_view buffer) {
    ControlRequest request;
    if (startsWith(buffer, kPeerPrefix)) {
        if (buffer.size() <= kPeerPrefix.size() || buffer.back() != '\n') return std::nullopt;
        const auto pid = parseDecimalInt(buffer.substr(kPeerPrefix.size(), buffer.size() - kPeerPrefix.size() - 1));
        if (!pid) return std::nullopt;
        request.kind = ControlRequest::Kind::ServerIpcPeer;
        request.peerPid = *pid;
        return request;
    }
    if (buffer == "SERVER_IPC\n") {
        request.kind = ControlRequest::Kind::ServerIpc;
        return request;
    }
    if (startsWith(buffer, kUpgrade)) {
        request.kind = ControlRequest::Kind::Upgrade;
        request.lines = splitLines(buffer);
        request.upgradeWellFormed = buffer.find('\0') == std::string_view::npos && buffer.back() == '\n' &&
                                    request.lines.size() == kUpgradeLines;
        return request;
    }
    if (buffer == "ENSURE\n") return request;
    for (const char* code : {"130\n", "131\n", "132\n", "133\n"}) {
        if (buffer == code) {
            request.kind = ControlRequest::Kind::SetChildrenWanted;
            request.childrenWanted = code[2] == '1' || code[2] == '3';
            return request;
        }
    }
    return std::nullopt;
}

}  // namespace server
