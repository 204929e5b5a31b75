#include "platform/system_info.h"

#include "platform/network_interfaces.h"
#include "utils/string/digest.h"
#include "utils/string/string_utils.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <net/if_arp.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kSmallFileLimit = 4096;

// Chosen once; derived identifiers and keys depend on it, so it never changes.
constexpr std::string_view kFallbackMachineId = "7C3F0E52-9A4B-4D61-B8E2-5F19A0C6D347";

constexpr std::array<std::string_view, 13> k64BitMachines = {
    "x86_64", "aarch64", "aarch64_be", "arm64", "ppc64", "ppc64le", "s390x",
    "sparc64", "sparcv9", "alpha", "ia64", "riscv64", "loongarch64"};
constexpr std::array<std::string_view, 14> k32BitMachines = {
    "i386", "i486", "i586", "i686", "armv5tel", "armv6l", "armv7l",
    "armv7b", "armv8l", "armv8b", "ppc", "s390", "sparc", "riscv32"};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string shellUnquote(const std::string& text, bool& ok) {
    GError* error = nullptr;
    gchar* unquoted = g_shell_unquote(text.c_str(), &error);
    if (unquoted == nullptr) {
        if (error) g_error_free(error);
        ok = false;
        return {};
    }
    std::string result(unquoted);
    g_free(unquoted);
    ok = true;
    return result;
}

}  // namespace

std::string_view fallbackMachineId() { return kFallbackMachineId; }

std::string readSmallTextFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string content(kSmallFileLimit + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) return {};
    content.resize(static_cast<std::size_t>(file.gcount()));
    if (content.size() > kSmallFileLimit) return {};
    std::string trimmed = utils::string::trimCopy(content);
    return utils::string::isValidUtf8(trimmed) ? trimmed : std::string();
}

std::string normalizeMachineId(std::string_view content) {
    if (content.size() != 32) return {};
    std::string id;
    bool allZero = true;
    for (char c : content) {
        if (!isHexDigit(c)) return {};
        if (c != '0') allZero = false;
        id.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return allZero ? std::string() : id;
}

std::string readMachineId() { return normalizeMachineId(readSmallTextFile("/etc/machine-id")); }

std::string machineScopedHash(std::string_view purpose) {
    std::string id = readMachineId();
    if (id.empty()) id = std::string(kFallbackMachineId);
    std::string input(purpose);
    input += id;
    return utils::string::sha256Hex(input);
}

std::string readOsReleaseValue(std::string_view content, std::string_view key) {
    std::string value;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string rest = utils::string::trimCopy(line.substr(key.size() + 1));
        bool ok = rest.find('\0') == std::string::npos;
        std::string unquoted = ok ? shellUnquote(rest, ok) : std::string();
        if (!ok || !utils::string::isValidUtf8(unquoted)) return {};
        value = std::move(unquoted);
    }
    return value;
}

std::string_view wordSizeSuffix(std::string_view machine) {
    for (std::string_view name : k64BitMachines)
        if (name == machine) return " 64-bit";
    for (std::string_view name : k32BitMachines)
        if (name == machine) return " 32-bit";
    return "";
}

std::string composeOsVersionText(std::string_view osRelease, std::string_view sysname, std::string_view machine) {
    std::string text = readOsReleaseValue(osRelease, "PRETTY_NAME");
    if (text.empty()) {
        text = readOsReleaseValue(osRelease, "NAME");
        if (!text.empty()) {
            std::string version = readOsReleaseValue(osRelease, "VERSION_ID");
            if (!version.empty()) text += " " + version;
        } else {
            text = sysname;
        }
    }
    text += wordSizeSuffix(machine);
    return utils::string::isValidUtf8(text) ? text : std::string();
}

std::string getOsVersionString() {
    utsname names {};
    if (::uname(&names) != 0) return {};
    struct stat info {};
    const char* path = "/etc/os-release";
    if (::stat(path, &info) != 0 && errno == ENOENT) path = "/usr/lib/os-release";
    return composeOsVersionText(readSmallTextFile(path), names.sysname, names.machine);
}

std::string getHostName() {
    char buffer[256];
    if (::gethostname(buffer, sizeof(buffer)) != 0) return {};
    std::string_view name(buffer, sizeof(buffer));
    std::size_t end = name.find('\0');
    if (end == std::string_view::npos) return {};
    std::string host(buffer, end);
    return utils::string::isValidUtf8(host) ? host : std::string();
}

std::string pickPrimaryMacAddress(const std::vector<NetworkInterfaceInfo>& interfaces) {
    for (const auto& info : interfaces)
        if (info.isUp && info.hardwareType != ARPHRD_LOOPBACK && !info.macAddress.empty()) return info.macAddress;
    for (const auto& info : interfaces)
        if (!info.macAddress.empty()) return info.macAddress;
    return {};
}

std::string getPrimaryMacAddress() {
    std::vector<NetworkInterfaceInfo> interfaces;
    if (!enumerateNetworkInterfaces(interfaces)) return {};
    return pickPrimaryMacAddress(interfaces);
}

std::uint32_t memoryMiB(std::uint64_t units, std::uint64_t unitBytes) {
    const unsigned __int128 bytes = static_cast<unsigned __int128>(units) * unitBytes;
    if (bytes >= (static_cast<unsigned __int128>(1) << 52)) return 0xffffffffu;
    return static_cast<std::uint32_t>(bytes >> 20);
}

std::uint32_t getTotalMemoryMiB() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return memoryMiB(info.totalram, info.mem_unit);
}

std::string cpuModelFromCpuinfo(std::istream& cpuinfo) {
    std::string line;
    while (std::getline(cpuinfo, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (utils::string::trimCopy(std::string_view(line).substr(0, colon)) != "model name") continue;
        std::string model = utils::string::trimCopy(std::string_view(line).substr(colon + 1));
        return utils::string::isValidUtf8(model) ? model : std::string();
    }
    return {};
}

std::string getCpuModelName() {
    std::ifstream file("/proc/cpuinfo");
    return cpuModelFromCpuinfo(file);
}

std::string readDmiProductUuid() { return readSmallTextFile("/sys/class/dmi/id/product_uuid"); }
std::string readDmiBoardVendor() { return readSmallTextFile("/sys/class/dmi/id/board_vendor"); }
std::string readDmiBoardName() { return readSmallTextFile("/sys/class/dmi/id/board_name"); }

bool isArm64Machine() {
    utsname names {};
    if (::uname(&names) != 0) return false;
    std::string_view machine = names.machine;
    return machine == "arm64" || machine == "aarch64";
}

std::filesystem::path getXdgDataHome() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome != '\0' && dataHome[0] == '/') return dataHome;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local" / "share";
    return {};
}

}  // namespace platform
