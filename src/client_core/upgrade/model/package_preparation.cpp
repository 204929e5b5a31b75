/*
 * Turns an update offer into a checked Debian package on disk and keeps a list of such packages.
 * startPreparation launches the outside program, whose output and exit come back as Qt signals to
 * onOutput, onFinished or onFailedToStart. A run that exits well is verified against
 * currentPackage_, written to the settings and only then entered in preparedPackages_, which
 * loadPreparedPackages fills again from those settings. Lookups trust neither list nor settings:
 * they compare marker and bytes again, with digests_ sparing repeated hashing of an unchanged
 * file.
 */
#include "client_core/upgrade/model/package_preparation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <functional>
#include <regex>
#include <string_view>

#include "client_core/upgrade/model/upgrade_state_store.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/string/version.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "Client.Upgrade";
constexpr qint64 kMaxMarkerBytes = 128;
constexpr qint64 kMaxOutputLine = 128;
constexpr std::size_t kMaxPackageNameBytes = 255;  // NAME_MAX

// A descriptor of a regular file of this user reached without links; -1
// otherwise.
int openOwnRegularFile(const std::filesystem::path& path, struct stat* found = nullptr) {
    // O_NOFOLLOW refuses a link as the last path component. O_NONBLOCK keeps the open from hanging
    // on a FIFO before its type can be checked, and O_CLOEXEC keeps the descriptor out of the
    // started program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    // Type and owner are asked of the open descriptor, not of the path, so they hold for the very
    // file read later even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if (found) *found = info;
    return fd;
}

// Leaves `fd` open.
std::optional<std::string> md5OfDescriptor(int fd) {
    QFile file;
    // DontCloseHandle leaves closing to the caller, who may still need the descriptor for another
    // fstat. Hashing starts at the current offset, so pass a freshly opened one.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result().toHex().toStdString();
}

// Hashes on every call and remembers nothing, unlike rememberedMd5Of.
std::optional<std::string> md5OfFile(const std::filesystem::path& path) {
    const int fd = openOwnRegularFile(path);
    if (fd < 0) return std::nullopt;
    auto md5 = md5OfDescriptor(fd);
    ::close(fd);
    return md5;
}

// Size and modification time can be put back after a write, but the write also moves the change
// time, which is why both times are compared, down to nanoseconds.
bool sameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The marker's two lines: version, then MD5.
std::optional<std::pair<std::string, std::string>> readMarker(const std::filesystem::path& marker) {
    const int fd = openOwnRegularFile(marker);
    if (fd < 0) return std::nullopt;
    // The extra byte tells a full marker from an oversized one: 128 bytes pass, while a read that
    // reaches 129 is refused below without reading the rest.
    char buffer[kMaxMarkerBytes + 1];
    ssize_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer + total, sizeof buffer - static_cast<size_t>(total));
        // A signal may interrupt the read before any data arrives; that is neither the end of the
        // file nor an error.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
        if (total == static_cast<ssize_t>(sizeof buffer)) break;
    }
    ::close(fd);
    if (total > kMaxMarkerBytes) return std::nullopt;
    const std::string text(buffer, static_cast<size_t>(total));
    const size_t end = text.find('\n');
    // The version line must end in a newline, the MD5 line need not, and later lines are ignored.
    // For "1.2.0", a newline, 32 digits and a newline, end is 5 and secondEnd 38, so the MD5 is
    // the 32 characters from position 6.
    if (end == std::string::npos) return std::nullopt;
    const size_t secondEnd = text.find('\n', end + 1);
    return std::make_pair(utils::string::trimCopy(text.substr(0, end)),
                          utils::string::toLowerCopy(utils::string::trimCopy(
                              text.substr(end + 1, secondEnd == std::string::npos ? std::string::npos
                                                                                  : secondEnd - end - 1))));
}

// A letter or digit, then letters, digits and "_.+-", ending in ".deb", and
// no longer than a file name can be. Checked by hand: std::regex matches a
// repeat by recursion, one level a character, so an offer's URL with a long
// name took the stack.
bool isPlainDebName(const std::string& name) {
    constexpr std::string_view kSuffix = ".deb";
    // Requiring more than the suffix rejects a bare ".deb" and keeps the subtraction and
    // name.front() below within bounds.
    if (name.size() <= kSuffix.size() || name.size() > kMaxPackageNameBytes ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return false;
    }
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // As no slash can pass, the name cannot lead out of the directory it is joined to; the
    // stricter first character also bars hidden names and ones that look like options.
    return alphanumeric(name.front()) && std::all_of(name.begin() + 1, name.end(), [&](char c) {
               return alphanumeric(c) || c == '_' || c == '.' || c == '+' || c == '-';
           });
}

// Accepts either case, so callers lower the text before comparing it with a computed digest, which
// toHex gives in lower case.
bool isMd5Text(const std::string& text) {
    static const std::regex kMd5("^[0-9a-fA-F]{32}$");
    return std::regex_match(text, kMd5);
}

}  // namespace

std::filesystem::path upgradeDirectory() {
    return shared::business_state::getBusinessDataPaths().installDirectory / "setup";
}

std::filesystem::path packagePathForUrl(const std::string& url, const std::filesystem::path& directory) {
    // StrictMode makes a malformed URL invalid instead of having Qt repair it.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != "https" || parsed.host().isEmpty()) return {};
    // Escapes are decoded before the name is checked, so the check sees the characters the file
    // name will really have: "app%2B1.deb" is judged as "app+1.deb". A query is not part of the
    // name.
    const std::string name = parsed.fileName(QUrl::FullyDecoded).toStdString();
    if (!isPlainDebName(name)) return {};
    return directory / name;
}

namespace {

// The shared rule behind packageMatches and findPreparedPackage; they differ only in digestOf,
// which hashes afresh in the first and may answer from memory in the second.
bool packageMatchesWith(const std::filesystem::path& package, const std::string& version, const std::string& md5,
                        const std::function<std::optional<std::string>(const std::filesystem::path&)>& digestOf) {
    if (package.empty() || !isMd5Text(md5)) return false;
    // The suffix is added to the whole name: "app.deb" has its marker in "app.deb.ready".
    const auto marker = readMarker(package.string() + ".ready");
    const std::string expected = utils::string::toLowerCopy(md5);
    // The cheap comparison comes first, so a missing or differing marker costs no hashing and is
    // not logged as a digest mismatch.
    if (!marker || marker->first != version || marker->second != expected) return false;
    const auto actual = digestOf(package);
    if (!actual || *actual != expected) {
        ORVO_LOG_ERROR(kTag) << "upgrade_package_verify result=failed reason=digest_mismatch version=" << version;
        return false;
    }
    return true;
}

}  // namespace

bool packageMatches(const std::filesystem::path& package, const std::string& version, const std::string& md5) {
    return packageMatchesWith(package, version, md5, md5OfFile);
}

PackagePreparation::Options PackagePreparation::defaultOptions() {
    const auto paths = shared::business_state::getBusinessDataPaths();
    return Options{paths.executableDirectory / "Upgrade", upgradeDirectory(), shared::business_state::getAppVersion()};
}

PackagePreparation::PackagePreparation(Options options) : options_(std::move(options)) {}

PackagePreparation::~PackagePreparation() {
    if (!process_) return;
    // The connected lambdas use this object, so they must not run while it is being destroyed;
    // waitForFinished would otherwise deliver the exit to onFinished.
    process_->blockSignals(true);
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

// process_ stays set after an exit, so the pointer alone tells nothing. A program still starting
// counts as running.
bool PackagePreparation::isExecutionRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

bool PackagePreparation::verifyPackage(const UpgradeCheckInfo& info) const {
    return packageMatches(packagePathForUrl(info.url, options_.directory), info.version, info.md5);
}

std::optional<std::string> PackagePreparation::rememberedMd5Of(const std::filesystem::path& path) const {
    struct stat state {};
    const int fd = openOwnRegularFile(path, &state);
    if (fd < 0) return std::nullopt;
    const auto known = digests_.find(path.string());
    // The state comes from the descriptor just opened, so a file newly put at the same path does
    // not inherit the old digest.
    if (known != digests_.end() && sameFileState(known->second.state, state)) {
        ::close(fd);
        return known->second.md5;
    }
    // File times come from the coarse clock: a file changed within its
    // current tick could change again without its times moving, so its
    // digest is not kept yet.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // With a change time of 10.004 s and a clock still at 10.004 s the file is not settled; once
    // the clock shows 10.008 s it is. A change time in the future is not settled either.
    const bool settled = state.st_ctim.tv_sec < now.tv_sec ||
                         (state.st_ctim.tv_sec == now.tv_sec && state.st_ctim.tv_nsec < now.tv_nsec);
    auto md5 = md5OfDescriptor(fd);
    // Nor when something wrote to the file while it was hashed.
    struct stat after {};
    const bool unchanged = ::fstat(fd, &after) == 0 && sameFileState(state, after);
    ::close(fd);
    // The digest is returned to the caller in any case; these conditions decide only whether the
    // next call may reuse it.
    if (md5 && settled && unchanged) {
        digests_[path.string()] = {state, *md5};
    } else {
        digests_.erase(path.string());
    }
    return md5;
}

std::optional<UpgradeCheckInfo> PackagePreparation::findPreparedPackage(const std::string& version) const {
    const auto found = preparedPackages_.find(version);
    // Asked on every tick and click: the bytes are hashed again only when
    // the file changed since (any write moves its change time).
    if (found == preparedPackages_.end() ||
        !packageMatchesWith(packagePathForUrl(found->second.url, options_.directory), found->second.version,
                            found->second.md5,
                            [this](const std::filesystem::path& path) { return rememberedMd5Of(path); })) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<UpgradeCheckInfo> PackagePreparation::findNewestPreparedPackage() const {
    std::optional<UpgradeCheckInfo> kept;
    // The map is ordered as text, so "1.10.0" comes before "1.9.0" and the last entry need not be
    // the newest. Here 1.10.0 is kept first, and 1.9.0 does not replace it because compareVersions
    // is not above zero.
    for (const auto& [version, info] : preparedPackages_) {
        auto candidate = findPreparedPackage(version);
        if (!candidate) continue;
        if (!kept || (utils::string::isVersionString(version, true) &&
                      compareVersions(version, kept->version) > 0)) {
            kept = std::move(candidate);
        }
    }
    return kept;
}

int32_t PackagePreparation::startPreparation(const UpgradeCheckInfo& info, bool takeOver, bool quiet) {
    if (isExecutionRunning()) {
        if (!takeOver) return 0;
        // The same version and MD5 mean the same package, so the run goes on and its progress is
        // not lost.
        if (currentPackage_ && currentPackage_->version == info.version && currentPackage_->md5 == info.md5) {
            ORVO_LOG_INFO(kTag) << "upgrade_prepare result=taken_over version=" << info.version
                                << " quiet=" << (quiet ? 1 : 0);
            return 1;
        }
        // Without blocking, the kill would reach onFinished and report a failure for the run being
        // replaced. Signals are let through again afterwards, so a process that outlives the wait
        // can still report its exit.
        process_->blockSignals(true);
        process_->kill();
        const bool ended = process_->waitForFinished(3000);
        process_->blockSignals(false);
        if (!ended) return 0;
    }
    const std::filesystem::path package = packagePathForUrl(info.url, options_.directory);
    if (package.empty()) {
        ORVO_LOG_ERROR(kTag) << "upgrade_prepare result=failed reason=invalid_package_file_name";
        return 0;
    }
    // Set before the start, because onFinished takes the offer to verify and record from here.
    currentPackage_ = info;
    lastDownloadLine_.clear();
    std::error_code error;
    std::filesystem::create_directories(options_.directory, error);
    process_ = std::make_unique<QProcess>();
    // All connections are made before start(), which may itself emit errorOccurred when the
    // program cannot be launched.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, [this] { onOutput(); });
    QObject::connect(process_.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [this](int code, QProcess::ExitStatus status) { onFinished(code, static_cast<int>(status)); });
    QObject::connect(process_.get(), &QProcess::errorOccurred, [this](QProcess::ProcessError processError) {
        // Other errors, such as a crash, are followed by finished(); handling them here too would
        // report one run twice.
        if (processError == QProcess::FailedToStart) onFailedToStart();
    });
    // Kept apart from standard output, where onOutput looks for progress lines.
    process_->setStandardErrorFile(QString::fromStdString((options_.directory / "prepare.log").string()),
                                   QIODevice::Append);
    // The arguments go to the program as a list without a shell, so characters in the URL or
    // version need no quoting.
    process_->start(QString::fromStdString(options_.program.string()),
                    QStringList{"prepare", QString::fromStdString(info.url), QString::fromStdString(info.md5),
                                QString::fromStdString(info.version), QString::fromStdString(package.string())},
                    QIODevice::ReadWrite);
    // Says only that a start was requested; a failed launch is told through the finished handler.
    return 1;
}

void PackagePreparation::onOutput() {
    // One signal can cover several lines, and an unfinished line stays buffered until its end
    // arrives.
    while (process_->canReadLine()) {
        // A line over the limit is returned in pieces, and a later piece is dropped unless it too
        // begins with the prefix.
        const QByteArray line = process_->readLine(kMaxOutputLine);
        if (!line.startsWith("DOWNLOAD ")) continue;
        lastDownloadLine_ = line.toStdString();
        if (progressSink_) progressSink_(lastDownloadLine_);
    }
}

void PackagePreparation::onFinished(int exitCode, int exitStatus) {
    bool success = exitCode == 0 && exitStatus == QProcess::NormalExit && currentPackage_.has_value();
    // The program's word is not enough: the bytes must be those of the offer.
    if (success && !verifyPackage(*currentPackage_)) success = false;
    // Saving comes before the map entry, so a package that could not be recorded is reported as
    // failed and not offered. The handler runs last and can already find the new package.
    if (success) success = savePreparedInfo(*currentPackage_);
    if (success) preparedPackages_[currentPackage_->version] = *currentPackage_;
    ORVO_LOG_INFO(kTag) << "upgrade_prepare result=" << (success ? "success" : "failed") << " code=" << exitCode
                        << " exit_status=" << exitStatus << " package_context=" << currentPackage_.has_value();
    if (finished_) finished_(success);
}

// Qt emits no finished() for a program that never started, so the handler has to be told here.
void PackagePreparation::onFailedToStart() {
    ORVO_LOG_WARN(kTag) << "upgrade_prepare result=failed code=" << static_cast<int>(QProcess::FailedToStart);
    if (finished_) finished_(false);
}

bool PackagePreparation::savePreparedInfo(const UpgradeCheckInfo& info) {
    auto prepared = openPreparedSettings(options_.directory);
    QSettings& settings = *prepared;
    savePreparedPackage(settings, info);
    QStringList lines;
    for (const std::string& line : info.changeLogs) lines << QString::fromStdString(line);
    settings.setValue(QString::fromStdString(info.version) + "/change_log", lines);
    // QSettings may otherwise write later; syncing now lets status() show a failed write before
    // success is reported.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        ORVO_LOG_ERROR(kTag) << "upgrade_prepare result=failed stage=save_prepared_info code="
                             << static_cast<int>(settings.status());
        return false;
    }
    return true;
}

void PackagePreparation::loadPreparedPackages() {
    auto prepared = openPreparedSettings(options_.directory);
    QSettings& settings = *prepared;
    const bool runningValid = utils::string::isVersionString(options_.runningVersion, true);
    for (const QString& group : settings.childGroups()) {
        const std::string name = group.toStdString();
        // Only versions above the running one are loaded: at 1.2.0, a group "1.2.0" is skipped and
        // "1.3.0" is considered. If the running version is not valid, nothing is loaded.
        if (!runningValid || !utils::string::isVersionString(name, true) ||
            !utils::string::versionLess(options_.runningVersion, name, true)) {
            continue;
        }
        UpgradeCheckInfo info = loadPreparedPackage(settings, name);
        for (const QString& line : settings.value(group + "/change_log").toStringList()) {
            info.changeLogs.push_back(line.toStdString());
        }
        if (info.url.empty() || !isMd5Text(info.md5)) continue;
        preparedPackages_[name] = std::move(info);
        // The entry has to be in the map first, as findPreparedPackage looks there; it is taken
        // out again when the files do not match. The check can also fill digests_ for later
        // lookups.
        if (!findPreparedPackage(name)) preparedPackages_.erase(name);
    }
}

}  // namespace client_core::upgrade
