#include "platform/system_info.h"

#include "platform/network_interfaces.h"

#include "tests/support/mount_namespace.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/string/digest.h"

#include <gtest/gtest.h>

#include <net/if_arp.h>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using namespace platform;

TEST(SystemInfo, MachineIdRule) {
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {std::string(32, '0'), ""},
        {std::string(31, 'a'), ""},
        {std::string(33, 'a'), ""},
        {"0123456789abcdef0123456789abcdeg", ""},
        {"0123456789abcdef0123456789abcde-", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeMachineId(c.content), c.expected) << c.content;
}

// Without a machine id the hash stands on the fixed fallback, which never changes.
TEST(SystemInfo, MachineScopedHashFallsBackWithoutAMachineId) {
    EXPECT_EQ(fallbackMachineId(), "7C3F0E52-9A4B-4D61-B8E2-5F19A0C6D347");
    if (::geteuid() != 0) GTEST_SKIP() << "hiding /etc/machine-id needs a mount namespace (root)";
    const std::string hash = orvo_test::queryInPrivateMounts(
        [] { return ::mount("/dev/null", "/etc/machine-id", nullptr, MS_BIND, nullptr) == 0; },
        [] { return readMachineId() + "|" + machineScopedHash("purpose-a"); });
    ASSERT_NE(hash, "!") << "the mount namespace could not be set up";
    EXPECT_EQ(hash, "|" + utils::string::sha256Hex("purpose-a" + std::string(fallbackMachineId())));
}

TEST(SystemInfo, MachineScopedHashIsStablePerPurpose) {
    const std::string a = machineScopedHash("purpose-a");
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a, machineScopedHash("purpose-a"));
    EXPECT_NE(a, machineScopedHash("purpose-b"));
    std::string id = readMachineId();
    if (id.empty()) id = std::string(fallbackMachineId());
    EXPECT_EQ(a, utils::string::sha256Hex("purpose-a" + id));
    EXPECT_EQ(fallbackMachineId().size(), 36u);
}

TEST(SystemInfo, OsReleaseValues) {
    struct Case {
        std::string content;
        std::string key;
        std::string expected;
    } cases[] = {
        {"NAME=Fedora\nVERSION_ID=40\n", "NAME", "Fedora"},
        {"NAME=\"Debian GNU/Linux\"\n", "NAME", "Debian GNU/Linux"},
        {"NAME='single quoted'", "NAME", "single quoted"},
        {"NAME=\"say \\\"hi\\\"\"\n", "NAME", "say \"hi\""},
        {"NAME=\"unmatched\n", "NAME", ""},
        {"NAME=first\nNAME=second\n", "NAME", "second"},
        {" NAME=indented\n", "NAME", ""},
        {"NAMES=other\n", "NAME", ""},
        {"NAME=  padded  \r\n", "NAME", "padded"},
        {"PRETTY_NAME=x\n", "NAME", ""},
        {"NAME=\n", "NAME", ""},
        {"NAME\nNAME=after\n", "NAME", "after"},
        {std::string("NAME=a\0b\n", 9), "NAME", ""},
        {"NAME=\"\xff\"\n", "NAME", ""},
        {"NAME=good\nNAME=\xff\n", "NAME", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readOsReleaseValue(c.content, c.key), c.expected) << c.content;
    // A key that ends the text is no key=value line, whatever follows in memory.
    EXPECT_EQ(readOsReleaseValue(std::string_view("NAME=v", 4), "NAME"), "");
}

TEST(SystemInfo, SmallTextFiles) {
    orvo_test::TempDir dir;
    EXPECT_EQ(readSmallTextFile(dir.writeFile("a", "  value\t\n")), "value");
    EXPECT_EQ(readSmallTextFile(dir.writeFile("big", std::string(4097, 'x'))), "");
    EXPECT_EQ(readSmallTextFile(dir.writeFile("max", std::string(4096, 'x'))), std::string(4096, 'x'));
    EXPECT_EQ(readSmallTextFile(dir.writeFile("bad", "\xff\xfe")), "");
    EXPECT_EQ(readSmallTextFile(dir / "missing"), "");
}

TEST(SystemInfo, WordSizeAndOsText) {
    EXPECT_EQ(wordSizeSuffix("x86_64"), " 64-bit");
    EXPECT_EQ(wordSizeSuffix("i686"), " 32-bit");
    EXPECT_EQ(wordSizeSuffix("mips"), "");
    for (const char* machine : {"x86_64", "aarch64", "aarch64_be", "arm64", "ppc64", "ppc64le", "s390x", "sparc64",
                                "sparcv9", "alpha", "ia64", "riscv64", "loongarch64"}) {
        EXPECT_EQ(wordSizeSuffix(machine), " 64-bit") << machine;
    }
    for (const char* machine : {"i386", "i486", "i586", "i686", "armv5tel", "armv6l", "armv7l", "armv7b", "armv8l",
                                "armv8b", "ppc", "s390", "sparc", "riscv32"}) {
        EXPECT_EQ(wordSizeSuffix(machine), " 32-bit") << machine;
    }
    for (const char* machine : {"", "x86", "X86_64", "x86_64 ", "arm"}) EXPECT_EQ(wordSizeSuffix(machine), "") << machine;
    utsname names {};
    ASSERT_EQ(uname(&names), 0);
    const std::string os = getOsVersionString();
    EXPECT_FALSE(os.empty());
    EXPECT_TRUE(os.ends_with(std::string(wordSizeSuffix(names.machine))));
}

TEST(SystemInfo, MachineFacts) {
    // MemTotal in kB, as the kernel reports it to every tool.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    while (meminfo >> key && key != "MemTotal:") meminfo.ignore(256, '\n');
    ASSERT_TRUE(meminfo >> kilobytes);
    EXPECT_NEAR(static_cast<double>(getTotalMemoryMiB()), static_cast<double>(kilobytes) / 1024.0, 1.0);
    EXPECT_FALSE(getHostName().empty());
    const std::string mac = getPrimaryMacAddress();
    if (!mac.empty()) {
        EXPECT_EQ(mac.size(), 17u);
    }
    // The tests run natively, so the kernel's machine is the one built for.
#if defined(__aarch64__)
    EXPECT_TRUE(isArm64Machine());
#else
    EXPECT_FALSE(isArm64Machine());
#endif
}

TEST(SystemInfo, XdgDataHome) {
    const orvo_test::ScopedEnvironment home("HOME", std::string("/home/u"));
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", std::string("relative/data"));
    EXPECT_EQ(getXdgDataHome(), "/home/u/.local/share");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(getXdgDataHome(), "/data");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "", 1);
    EXPECT_EQ(getXdgDataHome(), "") << "an empty home is none";
    unsetenv("HOME");
    EXPECT_EQ(getXdgDataHome(), "");
}

TEST(SystemInfo, OsVersionTextFallsBackInOrder) {
    struct Case {
        std::string osRelease;
        std::string sysname;
        std::string machine;
        std::string expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian 12\"\nNAME=Debian\nVERSION_ID=12\n", "Linux", "x86_64", "Debian 12 64-bit"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Linux", "i686", "Fedora 40 32-bit"},
        {"NAME=Fedora\n", "Linux", "x86_64", "Fedora 64-bit"},
        {"VERSION_ID=40\n", "Linux", "x86_64", "Linux 64-bit"},
        {"", "Linux", "mips", "Linux"},
        {"NAME=Fedora\n", "\xff", "x86_64", "Fedora 64-bit"},
        {"", "\xff", "x86_64", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeOsVersionText(c.osRelease, c.sysname, c.machine), c.expected) << c.osRelease;
}

// The system's own file first; the vendor's copy only where /etc has none.
TEST(SystemInfo, OsVersionComesFromEtcElseFromTheVendorCopy) {
    utsname names {};
    ASSERT_EQ(uname(&names), 0);
    const std::string etc = readSmallTextFile("/etc/os-release");
    if (!etc.empty()) {
        EXPECT_EQ(getOsVersionString(), composeOsVersionText(etc, names.sysname, names.machine));
    }
    const std::string vendor = readSmallTextFile("/usr/lib/os-release");
    if (readOsReleaseValue(vendor, "PRETTY_NAME").empty()) GTEST_SKIP() << "no /usr/lib/os-release with a name";
    if (::geteuid() != 0) GTEST_SKIP() << "hiding /etc needs a mount namespace (root)";
    const std::string text = orvo_test::queryInPrivateMounts(
        [] { return ::mount("none", "/etc", "tmpfs", 0, nullptr) == 0; }, [] { return getOsVersionString(); });
    ASSERT_NE(text, "!") << "the mount namespace could not be set up";
    EXPECT_EQ(text, composeOsVersionText(vendor, names.sysname, names.machine));
}

TEST(SystemInfo, PrimaryMacPrefersUpNonLoopback) {
    auto nic = [](std::string mac, bool up, std::uint32_t type) {
        NetworkInterfaceInfo info;
        info.macAddress = std::move(mac);
        info.isUp = up;
        info.hardwareType = type;
        return info;
    };
    const NetworkInterfaceInfo loopback = nic("00:00:00:00:00:01", true, ARPHRD_LOOPBACK);
    const NetworkInterfaceInfo down = nic("AA:AA:AA:AA:AA:AA", false, ARPHRD_ETHER);
    const NetworkInterfaceInfo upNoMac = nic("", true, ARPHRD_ETHER);
    const NetworkInterfaceInfo up = nic("BB:BB:BB:BB:BB:BB", true, ARPHRD_ETHER);
    EXPECT_EQ(pickPrimaryMacAddress({loopback, down, upNoMac, up}), up.macAddress);
    EXPECT_EQ(pickPrimaryMacAddress({loopback, down, upNoMac}), loopback.macAddress);
    EXPECT_EQ(pickPrimaryMacAddress({upNoMac, down}), down.macAddress);
    EXPECT_EQ(pickPrimaryMacAddress({upNoMac}), "");
}

TEST(SystemInfo, MemoryMiBClampsFrom4PiB) {
    const std::uint64_t mib = 1ull << 20;
    EXPECT_EQ(memoryMiB(3, mib), 3u);
    EXPECT_EQ(memoryMiB(3 * mib, 1), 3u);
    EXPECT_EQ(memoryMiB(mib - 1, 1), 0u);
    EXPECT_EQ(memoryMiB((1ull << 52) - mib - 1, 1), 0xfffffffeu);
    EXPECT_EQ(memoryMiB((1ull << 52) - 1, 1), 0xffffffffu);
    EXPECT_EQ(memoryMiB(1ull << 32, mib), 0xffffffffu);
    EXPECT_EQ(memoryMiB(1ull << 52, 1), 0xffffffffu);
    EXPECT_EQ(memoryMiB(1ull << 63, 1ull << 20), 0xffffffffu);
}

TEST(SystemInfo, CpuModelIsFirstModelNameLine) {
    struct Case {
        std::string cpuinfo;
        std::string expected;
    } cases[] = {
        {"processor\t: 0\nmodel name\t: Some CPU @ 3GHz  \nmodel name\t: Second\n", "Some CPU @ 3GHz"},
        {"model name\nmodel name without colon\nmodel names\t: plural\nmodel\t: bare\nmodel name:x\n", "x"},
        {"vendor_id\t: GenuineX\n", ""},
        {"model name\t: \xff\n", ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.cpuinfo);
        EXPECT_EQ(cpuModelFromCpuinfo(in), c.expected) << c.cpuinfo;
    }
}

}  // namespace
