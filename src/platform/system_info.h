#pragma once

// Side-effect-free readers of machine facts. Each returns an empty value when
// its source is missing, unreadable, larger than it should be or not valid
// UTF-8; none throws or logs. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NetworkInterfaceInfo;

// sha256 hex of purpose + machine id (a fixed fallback id when the machine
// has none): stable per machine and purpose, different across either.
std::string machineScopedHash(std::string_view purpose);
// The fixed id used when "/etc/machine-id" is unusable.
std::string_view fallbackMachineId();

// "PRETTY_NAME" (or "NAME VERSION_ID", or the kernel name) + " 64-bit"/" 32-bit".
std::string getOsVersionString();
// The same text from an os-release content and uname's sysname and machine.
std::string composeOsVersionText(std::string_view osRelease, std::string_view sysname, std::string_view machine);
// The last well-formed value of `key` in an os-release text, shell-unquoted.
std::string readOsReleaseValue(std::string_view content, std::string_view key);
// A file of at most 4096 bytes, trimmed; empty when larger or not UTF-8.
std::string readSmallTextFile(const std::filesystem::path& path);
// 32 lower-case hex digits from "/etc/machine-id", or empty.
std::string readMachineId();
// The machine-id rule applied to a file's content (exposed for tests).
std::string normalizeMachineId(std::string_view content);
std::string getHostName();
// "AA:BB:CC:DD:EE:FF" of the first up, non-loopback interface with one.
std::string getPrimaryMacAddress();
// The choice above over a given list; else the first interface with a MAC.
std::string pickPrimaryMacAddress(const std::vector<NetworkInterfaceInfo>& interfaces);
std::uint32_t getTotalMemoryMiB();
// units * unitBytes in MiB, 0xffffffff from 4 PiB up.
std::uint32_t memoryMiB(std::uint64_t units, std::uint64_t unitBytes);
std::string getCpuModelName();
// The first "model name" value of a /proc/cpuinfo text.
std::string cpuModelFromCpuinfo(std::istream& cpuinfo);
std::string readDmiProductUuid();
std::string readDmiBoardVendor();
std::string readDmiBoardName();
bool isArm64Machine();
// " 64-bit", " 32-bit" or "" for a uname machine name.
std::string_view wordSizeSuffix(std::string_view machine);
std::filesystem::path getXdgDataHome();

}  // namespace platform
