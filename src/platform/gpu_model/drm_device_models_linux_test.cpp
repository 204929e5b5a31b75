#include "platform/gpu_model/drm_device_models_linux.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(DrmDeviceModelsTest, CardNamesAndTextRule) {
    const std::pair<const char*, bool> names[] = {{"card0", true},  {"card12", true}, {"card9", true}, {"card", false},
                                                  {"card0-DP-1", false}, {"renderD128", false}, {"cardx", false}};
    for (const auto& [name, card] : names) EXPECT_EQ(isDrmCardName(name), card) << name;
    EXPECT_EQ(readUdevText(nullptr), "");
    EXPECT_EQ(readUdevText(""), "");
    EXPECT_EQ(readUdevText("\xff\xfe"), "") << "malformed UTF-8 counts as no value";
    EXPECT_EQ(readUdevText("Virtio GPU"), "Virtio GPU");
}

// Whatever this machine has (often nothing): no empty names, no duplicates.
TEST(DrmDeviceModelsTest, MachineListIsCleanAndRepeatable) {
    const auto models = queryDrmDeviceModels();
    EXPECT_EQ(std::set<std::string>(models.begin(), models.end()).size(), models.size());
    for (const std::string& model : models) EXPECT_FALSE(model.empty());
    EXPECT_EQ(queryDrmDeviceModels(), models);
}

constexpr const char* kTestHwdb =
    "pci:v0000F00Dd00000001*\n"
    " ID_AUTOSUSPEND=1\n"
    " ID_MODEL_FROM_DATABASE=Orvo Test Adapter\n"
    " ID_VENDOR_FROM_DATABASE=Orvo Vendor\n"
    "\n"
    "pci:v0000F00Dd00000002*\n"
    " ID_MODEL_FROM_DATABASE=Orvo Second Adapter\n";

// One device node of the drm subsystem and the device it hangs off.
struct MadeUpNode {
    const char* node;
    const char* device;    // below /sys/devices/bus
    const char* uevent;    // the device's properties
    const char* modalias;  // its "modalias" attribute file; none when null
};

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A device folder as sysfs has it: its properties and its subsystem.
void makeDevice(const fs::path& folder, const std::string& uevent, const fs::path& subsystem) {
    writeText(folder / "uevent", uevent);
    fs::create_directory_symlink(subsystem, folder / "subsystem");
}

// A bus with a model of its own, so a card must stop at the nearest named
// device; a bridge whose child has no name of its own.
void makeSysfs(const std::vector<MadeUpNode>& nodes) {
    const fs::path bus = "/sys/devices/bus";
    makeDevice(bus, "ID_MODEL=Bus Model\n", "/sys/bus/platform");
    makeDevice(bus / "bridge", "ID_MODEL=Bridge Model\n", "/sys/bus/pci");
    int minor = 0;
    for (const MadeUpNode& n : nodes) {
        const fs::path device = bus / n.device;
        if (!fs::exists(device / "uevent")) makeDevice(device, n.uevent, "/sys/bus/pci");
        if (n.modalias != nullptr) writeText(device / "modalias", n.modalias);
        const fs::path node = device / "drm" / n.node;
        makeDevice(node, "MAJOR=226\nMINOR=" + std::to_string(minor++) + "\nDEVNAME=dri/" + n.node + "\n",
                   "/sys/class/drm");
        fs::create_directories("/sys/class/drm");
        fs::create_directory_symlink(node, fs::path("/sys/class/drm") / n.node);
    }
}

// Runs the query in a private mount namespace whose /sys holds only
// `nodes` and whose hardware database is the one compiled below
// `hwdbRoot`. The models come back one a line; "!" when the namespace
// could not be set up.
std::string queryInMadeUpSysfs(const std::vector<MadeUpNode>& nodes, const fs::path& hwdbRoot) {
    const auto mountOver = [&] {
        return ::mount("none", "/sys", "tmpfs", 0, nullptr) == 0 &&
               ::mount((hwdbRoot / "etc/udev").c_str(), "/etc/udev", nullptr, MS_BIND, nullptr) == 0 &&
               (!fs::exists("/run/udev") || ::mount("none", "/run/udev", "tmpfs", 0, nullptr) == 0) &&
               (!fs::exists("/etc/systemd/hwdb") || ::mount("none", "/etc/systemd/hwdb", "tmpfs", 0, nullptr) == 0);
    };
    const auto query = [&]() -> std::string {
        // libudev takes a device folder only from a real sysfs unless told otherwise.
        ::setenv("SYSTEMD_DEVICE_VERIFY_SYSFS", "0", 1);
        try {
            makeSysfs(nodes);
        } catch (const fs::filesystem_error&) {
            return "!";
        }
        std::string out;
        for (const std::string& model : queryDrmDeviceModels()) out += model + "\n";
        return out;
    };
    return orvo_test::queryInPrivateMounts(mountOver, query);
}

// Each card is named by the nearest device that has a name: udev's own
// database name first, then the hardware database by the device's
// modalias (its property, else its attribute file), then the driver's
// model or the device tree's first compatible string. Render nodes are not
// cards, and two cards of one model are listed once.
TEST(DrmDeviceModelsTest, CardsAreNamedByTheNearestDeviceWithAName) {
    if (::geteuid() != 0) GTEST_SKIP() << "a made-up sysfs needs a mount namespace (root)";
    orvo_test::TempDir hwdbRoot;
    hwdbRoot.writeFile("etc/udev/hwdb.d/50-orvo-test.hwdb", kTestHwdb);
    const auto compiled = orvo_test::runProcess({"systemd-hwdb", "update", "--root", hwdbRoot.path().string()});
    if (compiled.exitCode != 0 || !fs::exists(hwdbRoot / "etc/udev/hwdb.bin")) {
        GTEST_SKIP() << "systemd-hwdb cannot compile a hardware database here: " << compiled.err;
    }
    const std::vector<MadeUpNode> nodes = {
        {"card0", "hwdb", "MODALIAS=pci:v0000F00Dd00000001sv00000000sd00000000bc03sc00i00\n", nullptr},
        {"card1", "hwdb-attribute", "PCI_SLOT_NAME=0000:00:03.0\n",
         "pci:v0000F00Dd00000002sv00000000sd00000000bc03sc00i00"},
        {"card2", "named",
         "ID_MODEL_FROM_DATABASE=Named By Udev\nMODALIAS=pci:v0000F00Dd00000001sv00000000sd00000000bc03sc00i00\n",
         nullptr},
        {"card3", "usb", "ID_MODEL=Usb Display\nMODALIAS=usb:v1234p5678d0100dc00dsc00dp00ic00isc00ip00in00\n", nullptr},
        {"card4", "soc", "OF_COMPATIBLE_0=acme,display-engine\n", nullptr},
        {"card5", "twin", "MODALIAS=pci:v0000F00Dd00000001sv00000000sd00000000bc03sc00i00\n", nullptr},
        {"renderD128", "render", "ID_MODEL=Render Only\n", nullptr},
        {"card6", "bridge/plain", "PCI_SLOT_NAME=0000:01:00.0\n", nullptr},
    };
    std::string out = queryInMadeUpSysfs(nodes, hwdbRoot.path());
    ASSERT_NE(out, "!") << "the mount namespace could not be set up";
    std::vector<std::string> models;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        models.push_back(out.substr(start, end - start));
    }
    std::sort(models.begin(), models.end());
    const std::vector<std::string> expected = {"Bridge Model",      "Named By Udev", "Orvo Second Adapter",
                                               "Orvo Test Adapter", "Usb Display",   "acme,display-engine"};
    EXPECT_EQ(models, expected);
}

}  // namespace
}  // namespace platform
