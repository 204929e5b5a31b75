// What a backend that answers as an attacker chose costs the client's
// picture loading: each attack runs in a child process of its own on a
// private X server against a local HTTPS server (and a plain HTTP one, as
// wallpaper and icon addresses may be), through the real widgets
// (the device page's desktop picture, a quick-launch tile) and the libcurl
// client the session preview downloads with. Each reports the child's peak
// resident memory above what it held before the attack (peak_rss_mb, from
// VmHWM after resetting it) and the longest the GUI thread went without
// running a 1 ms timer (gui_stall_ms), and what it still holds once the
// attack is over (rss_after_mb). The goals: the peak within 64 MB of
// the cap (16 MiB a download) and no stall of 200 ms or more.
//
// The pictures are made in a child too: Qt is never set up in the process
// that forks.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSslConfiguration>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/tests/lying_pictures.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_qt_display.h"
#include "utils/http/http_async_client.h"

namespace {

using client_ui::device_data::DesktopImageWidget;
using client_ui::device_data::ImageLoadState;
using client_ui::device_data::QuickLaunchItem;

constexpr long long kBomb = 2LL << 30;  // inflates to 2 GiB
constexpr int kPages = 11;

struct Fixture {
    std::unique_ptr<orvo_test::XvfbDisplay> display;
    std::unique_ptr<orvo_test::TempDir> pictures;
    std::unique_ptr<orvo_test::HttpsServer> server;
    std::unique_ptr<orvo_test::HttpsServer> plain;  // thumbnail addresses may be plain http
};
// Made by the first attack, ended as the program ends: the X server, the
// HTTPS servers and the pictures go with it.
std::unique_ptr<Fixture> fixture;

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A photograph's worth of detail, so that the encoders cannot make it tiny.
QImage detailed(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qRgb((x * 7 + seed) & 255, (y * 5 + x) & 255, (x ^ y) & 255);
    }
    return image;
}

QByteArray monoPng(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return encoded(image, "PNG");
}

// name -> bytes, written as <name> into the folder.
void makePictures(const std::string& folder) {
    int argc = 1;
    char name[] = "picture_attacks_bench";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const auto put = [&folder](const std::string& file, const QByteArray& bytes) {
        QFile out(QString::fromStdString(folder + "/" + file));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    };
    put("small.png", encoded(detailed(320, 200, 1), "PNG"));
    put("lying.ico", kit_test::iconCarrying(monoPng(20000, 20000)));
    put("lying.gif", kit_test::gifWithFrame({65535, 32768}));
    const QImage photo = detailed(2400, 1200, 2);
    for (const char* format : {"bmp", "gif", "ico", "tiff", "webp", "ppm", "xpm", "tga", "icns"}) {
        const QByteArray bytes = encoded(format == std::string("ico") || format == std::string("icns")
                                             ? photo.scaled(256, 256) : photo, format);
        if (!bytes.isEmpty()) put(std::string("photo.") + format, bytes);
    }
    put("photo.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><image width='16' height='16' "
                     "href='data:image/png;base64," + monoPng(20000, 20000).toBase64() + "'/></svg>");
    QImage gradient(7680, 4320, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(gradient.scanLine(y));
        for (int x = 0; x < gradient.width(); ++x) line[x] = qRgb(x & 255, y & 255, 128);
    }
    put("largest.png", encoded(gradient, "PNG"));
    put("largest.jpg", encoded(detailed(7680, 4320, 4), "JPEG", true));
    put("largest_baseline.jpg", encoded(detailed(7680, 4320, 5), "JPEG"));
    put("largest_progressive_within.jpg", encoded(detailed(3840, 2160, 6), "JPEG", true));
    for (int i = 0; i < kPages; ++i) put("wallpaper" + std::to_string(i) + ".jpg", encoded(detailed(2400, 2400, i), "JPEG"));
}

std::string fileBase64(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

bool setUp() {
    fixture = std::make_unique<Fixture>();
    fixture->display = std::make_unique<orvo_test::XvfbDisplay>();
    if (!orvo_test::useForQtXcb(*fixture->display)) return false;
    fixture->pictures = std::make_unique<orvo_test::TempDir>();
    const std::string folder = fixture->pictures->path().string();
    if (const pid_t child = fork(); child == 0) {
        makePictures(folder);
        _exit(0);
    } else {
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::string routes = "{";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        routes += "\"/" + name + "\": {\"status\": 200, \"body_base64\": \"" + fileBase64(entry.path().string()) + "\"},";
    }
    routes.back() = '}';
    fixture->server = std::make_unique<orvo_test::HttpsServer>(orvo_test::HttpsServer::Options{routes, false});
    fixture->plain = std::make_unique<orvo_test::HttpsServer>(orvo_test::HttpsServer::Options{"", true});
    return fixture->server->ok() && fixture->plain->ok();
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

// The GUI thread's longest wait between two runs of a 1 ms timer.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        timer_.start(1);
        clock_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void spinUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString address(const std::string& path) {
    if (path.rfind("http:", 0) == 0) return QString::fromStdString(fixture->plain->url(path.substr(5)));
    return QString::fromStdString(fixture->server->url(path));
}

struct Attack {
    // Starts the attack; returns whether it is over.
    std::function<std::function<bool()>(QWidget* parent)> start;
    // Run first, before memory is measured: a cache filled beforehand.
    std::function<void()> before;
};

// In the child: the client's set-up, a warm-up picture, then the attack.
void runInChild(const Attack& attack, int resultFd) {
    int argc = 1;
    char name[] = "picture_attacks_bench";
    char* argv[] = {name, nullptr};
    orvo_test::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    QApplication application(argc, argv);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QString::fromStdString(fixture->server->certificate().string()));
    QSslConfiguration::setDefaultConfiguration(config);
    QWidget page;
    {
        DesktopImageWidget warm(&page);
        warm.loadDesktopImage(address("/small.png"));
        spinUntil([&] { return warm.loadState() != ImageLoadState::Loading; });
    }
    if (attack.before) attack.before();
    spinUntil([] { return false; }, 200);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseline = statusKiB("VmRSS:");
    StallMeter meter;
    const std::function<bool()> done = attack.start(&page);
    spinUntil(done);
    spinUntil([] { return false; }, 300);  // what finishes after the answer
    const double peakMb = (statusKiB("VmHWM:") - baseline) / 1024.0;
    const double keptMb = (statusKiB("VmRSS:") - baseline) / 1024.0;
    const double result[3] = {peakMb, double(meter.longestMs()), keptMb};
    (void)!write(resultFd, result, sizeof result);
    const bool finished = done();
    std::error_code ignored;
    std::filesystem::remove_all(data.path(), ignored);
    _exit(finished ? 0 : 3);
}

void runAttack(benchmark::State& state, const Attack& attack) {
    if (!fixture && !setUp()) {
        state.SkipWithError("no X server or HTTPS server");
        return;
    }
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            runInChild(attack, pipeFds[1]);
        }
        close(pipeFds[1]);
        double result[3] = {-1, -1, -1};
        const bool read = ::read(pipeFds[0], result, sizeof result) == sizeof result;
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return state.SkipWithError("the attack did not finish (crashed or hung)");
        }
        state.counters["peak_rss_mb"] = result[0];
        state.counters["gui_stall_ms"] = result[1];
        state.counters["rss_after_mb"] = result[2];
    }
}

Attack thumbnail(const std::string& path) {
    return {[path](QWidget* parent) -> std::function<bool()> {
                auto* picture = new DesktopImageWidget(parent);
                picture->loadDesktopImage(address(path));
                return [picture] { return picture->loadState() != ImageLoadState::Loading; };
            },
            {}};
}

Attack icon(const std::string& path) {
    return {[path](QWidget* parent) -> std::function<bool()> {
                auto* tile = new QuickLaunchItem(parent);
                client_core::device_detail::DeviceDetailQuickLaunchApp app;
                app.dapp_id = "a1";
                app.app_name = "Editor";
                app.icon_url = address(path).toStdString();
                app.available = true;
                tile->setAppData(app);
                return [tile] { return tile->iconState() != 0; };
            },
            {}};
}

// The session preview's road: the asynchronous libcurl client with the
// preview's cap, decoding the gzip it asks for.
Attack preview(const std::string& path) {
    return {[path](QWidget*) -> std::function<bool()> {
                static utils::HttpAsyncClient client;
                client.start();
                auto finished = std::make_shared<std::atomic<bool>>(false);
                utils::HttpRequest request;
                request.url = fixture->server->url(path);
                request.caBundle = fixture->server->certificate().string();
                request.maxReceivedBytes = request.maxBodyBytes = 16 * 1024 * 1024;
                client.submit(request, [finished](const utils::HttpResponse&) { *finished = true; });
                return [finished] { return finished->load(); };
            },
            {}};
}

// A wallpaper the old client kept in its disk cache: read at start.
Attack cachedThumbnail(const std::string& file) {
    Attack attack = thumbnail("/cached/" + file);
    attack.before = [file] {
        QFile::copy(QString::fromStdString(fixture->pictures->path().string() + "/" + file),
                    client_ui::common::userDataDirectory() + QDir::separator() +
                        client_ui::common::cachedFileName(address("/cached/" + file)));
    };
    return attack;
}

// Eleven device pages, each with a wallpaper of its own, all kept open.
Attack manyPages() {
    return {[](QWidget* parent) -> std::function<bool()> {
                auto pictures = std::make_shared<std::vector<DesktopImageWidget*>>();
                for (int i = 0; i < kPages; ++i) {
                    auto* picture = new DesktopImageWidget(parent);
                    picture->loadDesktopImage(address("/wallpaper" + std::to_string(i) + ".jpg"));
                    pictures->push_back(picture);
                }
                return [pictures] {
                    for (DesktopImageWidget* picture : *pictures) {
                        if (picture->loadState() == ImageLoadState::Loading) return false;
                    }
                    return true;
                };
            },
            {}};
}

void registerAttacks() {
    const std::string bomb = std::to_string(kBomb);
    const std::vector<std::pair<std::string, Attack>> attacks = {
        {"thumbnail/gzip_bomb", thumbnail("/gzip-zeros/" + bomb)},
        {"thumbnail/deflate_bomb", thumbnail("/deflate-zeros/" + bomb)},
        {"thumbnail/gzip_bomb_plain_http", thumbnail("http:/gzip-zeros/" + bomb)},
        {"thumbnail/deflate_bomb_plain_http", thumbnail("http:/deflate-zeros/" + bomb)},
        {"icon/gzip_bomb", icon("/gzip-zeros/" + bomb)},
        {"icon/gzip_bomb_plain_http", icon("http:/gzip-zeros/" + bomb)},
        {"icon/deflate_bomb", icon("/deflate-zeros/" + bomb)},
        {"preview/gzip_bomb", preview("/gzip-zeros/" + bomb)},
        {"preview/deflate_bomb", preview("/deflate-zeros/" + bomb)},
        {"thumbnail/lying_ico", thumbnail("/lying.ico")},
        {"thumbnail/lying_gif", thumbnail("/lying.gif")},
        {"icon/lying_ico", icon("/lying.ico")},
        {"start/cached_lying_gif", cachedThumbnail("lying.gif")},
        {"thumbnail/bmp", thumbnail("/photo.bmp")},
        {"thumbnail/gif", thumbnail("/photo.gif")},
        {"thumbnail/ico", thumbnail("/photo.ico")},
        {"thumbnail/icns", thumbnail("/photo.icns")},
        {"thumbnail/tiff", thumbnail("/photo.tiff")},
        {"thumbnail/webp", thumbnail("/photo.webp")},
        {"thumbnail/ppm", thumbnail("/photo.ppm")},
        {"thumbnail/xpm", thumbnail("/photo.xpm")},
        {"thumbnail/svg", thumbnail("/photo.svg")},
        {"thumbnail/largest_png_7680x4320", thumbnail("/largest.png")},
        {"thumbnail/largest_progressive_jpeg_7680x4320", thumbnail("/largest.jpg")},
        {"thumbnail/largest_baseline_jpeg_7680x4320", thumbnail("/largest_baseline.jpg")},
        {"thumbnail/progressive_jpeg_3840x2160", thumbnail("/largest_progressive_within.jpg")},
        {"start/cached_largest_png", cachedThumbnail("largest.png")},
        {"pages/11_distinct_2400x2400_wallpapers", manyPages()},
    };
    for (const auto& [name, attack] : attacks) {
        benchmark::RegisterBenchmark(("BM_PictureAttack/" + name).c_str(),
                                     [attack = attack](benchmark::State& state) { runAttack(state, attack); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

const bool registered = (registerAttacks(), true);

}  // namespace
