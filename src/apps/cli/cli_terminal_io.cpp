#include "cli_terminal_io.h"

#include <cstring>

#include "cli_output.h"
#include "cli_terminal_commands.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

constexpr const char* kTag = "RemoteCmd.Core";
constexpr std::uint64_t kWriteMs = 3000;
constexpr std::size_t kMaxLocalText = 1024;

std::uint32_t loadU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t loadU16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TerminalPacket decodeLocal(const std::string& p) {
    if (p.size() < 6 || p[4] != 1) return InvalidPacket{1};
    const auto kind = static_cast<unsigned char>(p[5]);
    if (kind == 3 && p.size() >= 9) {
        const std::size_t length = loadU16(p, 6);
        if (length == p.size() - 8 && length <= kMaxLocalText) return LocalTextPacket{p.substr(8)};
    }
    if (kind == 1 && p.size() == 16) {
        LocalStatusPacket status;
        status.requestKind = static_cast<std::uint8_t>(p[6]);
        status.failure = static_cast<std::uint8_t>(p[7]);
        status.requestId = loadU32(p, 8) | (static_cast<std::uint64_t>(loadU32(p, 12)) << 32);
        if ((status.requestKind == 1 || status.requestKind == 2) && (status.failure == 1 || status.failure == 2) &&
            status.requestId != 0) {
            return status;
        }
    }
    return InvalidPacket{1};
}

void writeLine(std::string_view text) { printErrorLine(text); }

bool fitsInt32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 2147483647u;
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v >= -2147483648LL && v <= 2147483647LL;
    }
    return false;
}

constexpr const char* kTexts[29][2] = {
    {"[系统] 进入远程终端功能", "[System] Entering remote terminal"},
    {"[连接] 初始化连接", "[Connect] Initializing connection"},
    {"[连接] 建立服务器连接", "[Connect] Establishing server connection"},
    {"[连接] 设置远程会话", "[Connect] Setting up remote session"},
    {"[连接] 同步连接信息", "[Connect] Synchronizing connection info"},
    {"[连接] 优化连接路径", "[Connect] Optimizing connection path"},
    {"[连接] 连接成功", "[Connect] Connected"},
    {"[连接] 正在传输数据", "[Connect] Transferring"},
    {"[提示] 输入 'exit' 结束远程会话。", "[Tips] Type 'exit' to end the remote session."},
    {"[提示] 关闭窗口可断开连接（会话在后台保持活跃）。",
     "[Tips] Close the window to detach (session stays alive in background)."},
    {"──────────────────────────────────────────────────", "──────────────────────────────────────────────────"},
    {"[系统] 正在探测远程会话...", "[System] Probing remote session..."},
    {"[系统] 发现已分离会话，正在恢复... (%1)", "[System] Found a detached session, resuming... (%1)"},
    {"[系统] 启动终端会话...", "[System] Starting terminal session..."},
    {"[系统] 启动终端会话... (尝试 %1/%2)", "[System] Starting terminal session... (attempt %1/%2)"},
    {"[系统] 检测到被控端已锁屏，请输入被控端账户密码验证身份，此过程不会解锁被控端。",
     "[System] Controlled device is locked. Enter the account password to verify your identity. This will not "
     "unlock the device."},
    {"[终端] 被控端尚未登录，请输入登录密码以触发自动登录",
     "[Terminal] Remote device is not logged in. Enter credentials to trigger auto-login."},
    {"[终端] 被控端未登录，自动登录超时", "[Terminal] Auto-login timed out on remote device."},
    {"[终端] 主控端版本过低，被控端不再兼容此协议版本，请升级主控端",
     "[Terminal] Client version too low. The remote endpoint requires a newer client. Please upgrade."},
    {"[系统] 请输入被控端解锁密码: ", "[System] Enter the unlock password for the controlled device: "},
    {"[系统] 请输入被控端解锁密码 (%1/%2): ", "[System] Enter the unlock password for the controlled device (%1/%2): "},
    {"[系统] 正在解锁...", "[System] Unlocking..."},
    {"[系统] 解锁失败：密码错误。", "[System] Unlock failed: incorrect password."},
    {"[系统] 错误：解锁失败，已达到最大尝试次数。", "[System] Error: Unlock failed after maximum attempts."},
    {"[系统] 检测到被控Mac未登录系统账户，无法启动终端。", "[System] Controlled Mac not logged in. Cannot start terminal."},
    {"[系统] 请在被控设备上登录后重试", "[System] Please log in on the controlled device and retry"},
    {"[系统] 被控设备操作系统不支持远程终端功能。",
     "[System] Remote terminal is not supported on the controlled device's operating system."},
    {"[系统] 与远端设备的连接已断开，请重试。",
     "[System] The connection to the remote device has been disconnected. Please retry."},
    {"当前终端环境无法执行此命令，请在本机独立终端执行",
     "This command cannot be run in the current terminal environment. Run it in a separate local terminal."},
};

}  // namespace

TerminalPacket decodeTerminalPacket(const std::string& payload) {
    if (payload.size() >= 4 && payload.compare(0, 4, "TLOC") == 0) return decodeLocal(payload);
    if (payload.size() >= 4 && payload.compare(0, 4, "TERM") == 0) {
        if (auto frame = shared::terminal::decodeFrame(payload.data(), payload.size())) return *frame;
        return InvalidPacket{0};
    }
    auto message = std::make_shared<qz_pb::Message>();
    if (!message->ParseFromString(payload) || !message->IsInitialized()) return InvalidPacket{2};
    return message;
}

std::optional<std::string> TerminalPacketBuffer::takePayload() {
    if (broken_ || buffer_.size() < 4) return std::nullopt;
    const std::uint32_t length = loadU32(buffer_, 0);
    if (length == 0 || length > kMaxTerminalPacket) {
        broken_ = true;
        std::string().swap(buffer_);
        return std::nullopt;
    }
    if (buffer_.size() - 4 < length) return std::nullopt;
    std::string payload = buffer_.substr(4, length);
    buffer_.erase(0, 4 + static_cast<std::size_t>(length));
    return payload;
}

bool writeTerminalPacket(utils::LocalSocket& socket, const std::string& payload) {
    if (!socket.isConnected() || payload.size() > 0xFFFFFFFFull) return false;
    std::string packet;
    packet.reserve(4 + payload.size());
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(payload.size() >> (8 * i)));
    packet += payload;
    return socket.write(packet, kWriteMs).ok();
}

std::optional<std::string> encodeBindPacket(std::uint32_t sessionId, const std::string& name) {
    if (sessionId == 0 || name.empty() || name.size() > kMaxLocalText) return std::nullopt;
    std::string packet = "TLOC";
    packet.push_back(1);
    packet.push_back(2);
    const auto body = static_cast<std::uint16_t>(4 + name.size());
    packet.push_back(static_cast<char>(body));
    packet.push_back(static_cast<char>(body >> 8));
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(sessionId >> (8 * i)));
    packet += name;
    return packet;
}

bool parseTerminalSessions(const nlohmann::json& value, std::vector<TerminalSessionItem>& items, std::string& error) {
    items.clear();
    if (!value.is_array()) {
        error = "terminal sessions must be an array";
        return false;
    }
    std::vector<TerminalSessionItem> parsed;
    try {
        for (const nlohmann::json& element : value) {
            TerminalSessionItem item;
            // Checked before it is read: a fraction out of the 64-bit range
            // has no integer value to read.
            const nlohmann::json& id = element.at("session_id");
            if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xFFFFFFFFull) {
                error = "terminal session id must be an unsigned 32-bit integer";
                return false;
            }
            item.sessionId = static_cast<std::uint32_t>(id.get<std::uint64_t>());
            item.name = element.at("name").get<std::string>();
            item.state = element.at("state").get<std::string>();
            item.shell = element.at("shell").get<std::string>();
            if (!element.at("last_active_ms").is_number_unsigned()) {
                error = "terminal session last_active_ms must be unsigned";
                return false;
            }
            item.lastActiveMs = element.at("last_active_ms").get<std::uint64_t>();
            if (item.sessionId == 0) {
                error = "terminal session id must be non-zero";
                return false;
            }
            if (element.contains("created_at_ms")) {
                if (!element["created_at_ms"].is_number_unsigned()) {
                    error = "terminal session created_at_ms must be unsigned";
                    return false;
                }
                item.createdAtMs = element["created_at_ms"].get<std::uint64_t>();
            }
            if (item.name.empty()) {
                error = "terminal session name must be non-empty";
                return false;
            }
            if (item.state != "running" && item.state != "detached" && item.state != "exited") {
                error = "terminal session state must be running, detached, or exited";
                return false;
            }
            parsed.push_back(std::move(item));
        }
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    items = std::move(parsed);
    return true;
}

bool handleTerminalFrame(const shared::terminal::Frame& frame, bool& running, bool& exitReceived, int& exitCode) {
    using shared::terminal::FrameType;
    switch (static_cast<FrameType>(frame.type)) {
        case FrameType::stdout_data:
            writeAllToStdout(frame.payload.data(), frame.payload.size());
            return true;
        case FrameType::exit: {
            running = false;
            nlohmann::json payload;
            std::string error;
            if (!utils::json::parseObject(frame.payload, payload, error) || !payload.contains("exit_code") ||
                !fitsInt32(payload["exit_code"])) {
                writeLine("Error: invalid terminal exit frame");
                return false;
            }
            exitReceived = true;
            exitCode = payload["exit_code"].get<int>();
            return true;
        }
        case FrameType::error: {
            running = false;
            nlohmann::json payload;
            std::string error;
            if (!utils::json::parseObject(frame.payload, payload, error) || !payload.contains("code") ||
                !fitsInt32(payload["code"]) || !payload.contains("message") || !payload["message"].is_string()) {
                writeLine("Error: invalid terminal error frame");
                return false;
            }
            const int code = payload["code"].get<int>();
            const std::string message = payload["message"].get<std::string>();
            if (code == 0) {
                writeLine("Error: " + message);
            } else if (code == 1004) {
                ORVO_LOG_ERROR(kTag) << "terminal_session result=failed code=1004 reason=client_version_too_low";
                writeLine(terminalText(18));
            } else {
                writeLine(fillTemplate("Error: %1 (code %2)", message, code));
            }
            return false;
        }
        default:
            return true;
    }
}

void setTerminalWindowTitle(const std::string& text) {
    if (!utils::string::isValidUtf8(text)) return;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return;
    }
    const std::string sequence = "\x1b]2;" + text + "\x07";
    writeAllToStdout(sequence.data(), sequence.size());
}

int printTerminalError(bool json, int code, const std::string& message) {
    if (!json) {
        printErrorLine("Error: " + message);
        return code;
    }
    if (!utils::string::isValidUtf8(message)) {
        printErrorJson(105, "Invalid UTF-8 in terminal error response");
        return 105;
    }
    printErrorJson(code, message);
    return code;
}

std::string terminalText(std::size_t index) {
    if (index >= std::size(kTexts)) return {};
    return kTexts[index][useChineseTexts() ? 0 : 1];
}

}  // namespace cli
