/*
 * Carries out one upgrade request from start to end and leaves its outcome in a result file.
 * installAsService checks the ids, opens the result folder and keeps that descriptor for each
 * write, so the folder that was checked is the folder that is used. It marks the task "ready"
 * before it notifies systemd, then has fetchVerifiedPackage put a checked copy in a fresh folder,
 * runs dpkg on the copy and replaces "ready" with the final result. The external tools all go
 * through run, and a check that fails yields an empty string or path that stops the request before
 * dpkg.
 */
#include "apps/upgrade/service_install.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "apps/upgrade/package_digest.h"
#include "apps/upgrade/package_download.h"
#include "utils/string/version.h"
#include "utils/system/ini_settings_file.h"

namespace upgrade {
namespace {

// Tells systemd (a unit of Type=notify) that the installation has started.
void notifyReady() {
    // The variable is set only when the service manager wants a notice. Nothing here reports an
    // error: a notice that cannot be sent does not stop the installation.
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketPath);
    // Leaves at least one byte after the name. With the 108-byte sun_path of Linux, 107 characters
    // fit and 108 do not.
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract name
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Seven bytes are sent, without the terminating zero. The address length likewise counts only
    // the name, since in the abstract namespace trailing zero bytes would make it a different
    // name.
    static constexpr char kReady[] = "READY=1";
    ::sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

// The result folder, root's own and writable by nobody else; -1 otherwise.
int openResultDirectory(const std::filesystem::path& directory) {
    ::mkdir(directory.c_str(), 0755);
    // The result of mkdir is ignored because the folder often exists already; what counts is what
    // this open finds. A symbolic link in the folder's place is refused.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // Checks the opened descriptor, not the path, so a later swap of the path changes nothing. 022
    // are the write bits of group and others: 0755 passes, 0775 leaves 020 and is refused.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == 0 && (info.st_mode & 022) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Replaces `name` in the folder with exactly `text`, mode 0644.
bool writeResult(int directory, const std::string& name, const std::string& text) {
    // The text goes to a temporary name in the same folder and is then renamed over the real one,
    // so a reader sees the old or the new text and never a part.
    const std::string temporary = name + ".tmp";
    const int fd = ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // fchmod sets the exact mode, since the umask can narrow the one given to openat and an
    // existing file keeps its own. A short write counts as a failure, and the text is synced
    // before the rename makes it visible.
    const bool wrote = ::fchmod(fd, 0644) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (wrote && ::renameat(directory, temporary.c_str(), directory, name.c_str()) == 0) return true;
    ::unlinkat(directory, temporary.c_str(), 0);
    return false;
}

// Runs a program with a plain environment; its standard output is returned
// in `out` when asked for, its standard error goes to ours.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the program. The copy that dup2 puts on descriptor
    // 1 does not inherit the flag and stays open.
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out) ::dup2(pipeFds[1], 1);
        std::vector<char*> args;
        // The strings go to execve unchanged, with no shell to interpret them. argv[0] must be a
        // path, because execve does not search PATH.
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char lang[] = "LANG=C.UTF-8";
        char frontend[] = "DEBIAN_FRONTEND=noninteractive";
        char* environment[] = {path, lang, frontend, nullptr};
        ::execve(args[0], args.data(), environment);
        ::_exit(127);
    }
    if (out) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t got;
        // The output is drained before the wait below: a program that fills the pipe would
        // otherwise never exit. After a failed fork this ends at once, as no write end is open.
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            out->append(buffer, static_cast<size_t>(got));
        }
        ::close(pipeFds[0]);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program that could not be started gives 127, and one ended by a signal gives -1, so only a
    // real exit status of 0 reads as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one control field of a package file and strips the line end. A failed run gives an empty
// string, which cannot equal a non-empty expected value.
std::string packageField(const InstallSettings& settings, const std::string& package, const char* field) {
    std::string value;
    if (run({settings.dpkgDeb.string(), "--field", package, field}, &value) != 0) return {};
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

// The version of the installed package; empty when dpkg holds none.
std::string installedVersion(const InstallSettings& settings) {
    std::string out;
    // The ${...} parts are dpkg-query's own format fields and reach it literally.
    if (run({settings.dpkgQuery.string(), "--show", "--showformat=${db:Status-Status} ${Version}",
             settings.packageName},
            &out) != 0) {
        return {};
    }
    static constexpr char kInstalled[] = "installed ";
    // "installed 9.9.7" gives "9.9.7". "config-files 9.9.8", a removed package whose settings
    // remain, gives an empty string.
    if (out.rfind(kInstalled, 0) != 0) return {};
    return out.substr(sizeof kInstalled - 1);
}

// Only an upgrade is installed: a version that is not a dotted version
// newer than the installed one (as the client compares them when it offers
// a package) is refused, and so is any version while the installed one is
// unknown, since nothing then says the package is not older.
bool isNewerThanInstalled(const InstallRequest& request, const InstallSettings& settings, std::ostream& log) {
    const std::string installed = installedVersion(settings);
    // The comparison is strict, so reinstalling the same version is refused as well.
    if (utils::string::versionLess(installed, request.version, true)) return true;
    log << "service_install result=failed reason=not_newer installed=" << (installed.empty() ? "none" : installed)
        << "\n";
    return false;
}

// Fetches the package named by the request's file name from the package
// server into `folder` (root's own, 0700) and checks it: the digest and
// version the user asked for and this product's package name. Returns the
// file's path, or empty.
std::string fetchVerifiedPackage(const InstallRequest& request, const InstallSettings& settings,
                                 const std::string& folder, std::ostream& log) {
    const std::string name = request.packagePath.filename().string();
    // The name becomes part of both a URL and a path, so it is checked before either is built:
    // "orvo_9.9.9.deb?.deb" fails on its question mark.
    if (!isPackageFileName(name) || settings.source.baseUrl.rfind("https://", 0) != 0) {
        log << "service_install result=failed reason=bad_package_source\n";
        return {};
    }
    // Comes before the download, so a request that would be refused anyway fetches nothing.
    if (!isNewerThanInstalled(request, settings, log)) return {};
    const std::string package = folder + "/" + name;
    // Must create the file itself, never open an existing one or follow a link. It is opened for
    // reading too, since the digest is taken through the same descriptor.
    const int target = ::open(package.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        log << "service_install result=failed reason=create errno=" << errno << "\n";
        return {};
    }
    std::string base = settings.source.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const bool fetched = downloadToFile(base + "/" + name, settings.source.caBundle, target, nullptr, log,
                                        "service_install") == DownloadResult::kComplete;
    // The download leaves the file position at the end, so it is rewound before hashing.
    const auto digest = fetched && ::lseek(target, 0, SEEK_SET) == 0 ? md5OfFile(package, target) : std::nullopt;
    ::close(target);
    if (!fetched) return {};
    // A digest that could not be computed is treated like a wrong one.
    if (!digest || !sameMd5(*digest, request.md5)) {
        log << "service_install result=failed reason=md5_mismatch\n";
        return {};
    }
    // A matching digest shows only that these are the bytes asked for. The name check stops
    // another product's package from the same server, and the version check ties the file to the
    // version compared with the installed one.
    if (packageField(settings, package, "Package") != settings.packageName ||
        packageField(settings, package, "Version") != request.version) {
        log << "service_install result=failed reason=not_this_package\n";
        return {};
    }
    return package;
}

}  // namespace

bool isPackageFileName(const std::string& name) {
    // Plain ASCII ranges, so the locale cannot widen what counts as a letter.
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // The length test comes first: it demands a character before the suffix and keeps size() - 4
    // from wrapping. A zero byte is excluded below because strchr would find the terminator of its
    // own list.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0 && allowed(name[0]) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return allowed(c) || (c != '\0' && std::strchr("_.+-", c)); });
}

std::optional<PackageSource> installationPackageSource(const std::filesystem::path& machineDataDirectory) {
    const std::filesystem::path file = machineDataDirectory / "install_config.ini";
    // Without O_NONBLOCK, opening a pipe placed at this path would wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Only a file that does not exist selects the default source. Any other failure, such as a
    // link, ends in nullopt below.
    const bool missing = fd < 0 && errno == ENOENT;
    struct stat info {};
    const bool rootsAlone =
        fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & 022) == 0;
    if (fd >= 0) ::close(fd);
    PackageSource source{"https://dl.orvo-remote.com", {}};
    if (missing) return source;
    if (!rootsAlone) return std::nullopt;
    const utils::IniSettingsFile settings(file);
    // A missing key keeps the default address. The https requirement is not checked here but in
    // fetchVerifiedPackage.
    source.baseUrl = settings.getValue("Backend", "upgrade_package_base_url").value_or(source.baseUrl);
    source.caBundle = settings.getValue("Backend", "ca_bundle").value_or("");
    return source;
}

int installAsService(const InstallRequest& request, const InstallSettings& settings, std::ostream& log) {
    // Ten digits at most, enough for 4294967295. Signs and blanks are refused here because
    // std::stoul would accept them.
    const bool uidOk = !request.uid.empty() && request.uid.size() < 11 &&
                       request.uid.find_first_not_of("0123456789") == std::string::npos;
    if (!uidOk || !isTaskId(request.taskId)) {
        log << "service_install result=failed reason=bad_arguments\n";
        return 1;
    }
    const int directory = openResultDirectory(settings.resultDirectory);
    if (directory < 0) {
        log << "service_install result=failed reason=result_folder_unsafe\n";
        return 1;
    }
    // The number is written back in plain form, so "01000" and "1000" name the same result file.
    const std::string name = std::to_string(std::stoul(request.uid)) + "-" + request.taskId;
    // The process id is written first, so whoever sees "ready" also finds the .pid file.
    const bool started =
        writeResult(directory, name + ".pid", std::to_string(::getpid())) && writeResult(directory, name, "ready");
    // Sent even when the files could not be written; the failure then shows in the log and the
    // exit status.
    notifyReady();
    if (!started) {
        ::close(directory);
        log << "service_install result=failed reason=result_not_written\n";
        return 1;
    }

    // Stands for each way of not reaching dpkg: no temporary folder, a failed download or a failed
    // check.
    std::string result = "failed-prepare";
    std::string folder = settings.resultDirectory.string() + "/package.XXXXXX";
    // mkdtemp replaces the XXXXXX in the string itself and creates the folder with mode 0700.
    if (::mkdtemp(folder.data())) {
        const std::string copy = fetchVerifiedPackage(request, settings, folder, log);
        if (!copy.empty()) {
            const int status = run({settings.dpkg.string(), "--install", copy});
            log << "service_install dpkg_status=" << status << " version=" << request.version << "\n";
            result = status == 0 ? "success" : "failed-install";
        }
        // The form with an error code does not throw on a failed removal, so the final result is
        // still written.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const bool written = writeResult(directory, name, result);
    ::close(directory);
    log << "service_install result=" << result << "\n";
    // An installed package whose result could not be recorded still returns 1.
    return written && result == "success" ? 0 : 1;
}

}  // namespace upgrade
