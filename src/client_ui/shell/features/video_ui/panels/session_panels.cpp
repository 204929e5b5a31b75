/*
 * Turns engine reports and presenter state into the records that the two popups and the title bar
 * show. Statistics enter through onStatistics, are reduced to one screen's stream and go on to the
 * panel and the title. Privacy state is not stored here: privacyPanelStateOf computes it afresh
 * for the badge and for the panel. Switch signals run the other way, to the presenter, and a
 * refused request ends in a toast when there is a window. Attach the title bar before a popup is
 * first shown, because the popup's close signal is connected to it only when the popup is created.
 */
#include "client_ui/shell/features/video_ui/panels/session_panels.h"

#include "client_core/connection/engine_events.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/shell/features/video_ui/panels/statistics_panel.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_line.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";
constexpr int kToastError = 3;
constexpr int kPlatformWindows = 1;
constexpr int kPlatformVivirIdizavi = 51;
// The compact statistics panel belongs to this window kind.
constexpr int kCompactPanelKind = 4;
// The window kinds with this bit set are remote-assistance windows.
constexpr int kRemoteAssistanceKindBit = 2;

std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

// The engine's delay as the title's whole milliseconds: a figure past the
// int range would not convert, and must still read as a poor link.
int wholeDelayMs(double delay) {
    // NaN has to go first: std::clamp would hand it through, and converting it to int is
    // undefined. After that -5 gives 0, 48.9 gives 48 and 1e12 gives 2147483647.
    if (std::isnan(delay)) return 0;
    return static_cast<int>(std::clamp(delay, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

// With two streams of one screen the first wins. There is no fallback to another screen's stream,
// and on false *out keeps what it held, because the record is built in a local and copied only at
// the end.
bool statisticsPanelDataFrom(const ConnectionStatistics& statistics, int screenId, StatisticsPanelData* out) {
    const auto stream = std::find_if(statistics.media_streams.begin(), statistics.media_streams.end(),
                                     [screenId](const MediaStreamStatistics& s) { return s.screen_index == screenId; });
    if (stream == statistics.media_streams.end()) return false;
    StatisticsPanelData data;
    data.networkDelay = stream->current_delay;
    // A stream that renders nothing reports 0 and is shown as 1.
    data.frameRate = std::max(1, stream->render_framerate);
    data.frameDelay = stream->frame_total_delay;
    data.bitRate = stream->band_width;
    data.lossRate = stream->current_packet_loss_rate;
    data.protocol = utf8(statistics.protocol);
    data.connectionType = statistics.is_lan_connection ? "LAN" : utf8(statistics.candidate_type);
    data.peerAddress = utf8(statistics.remote_ip);
    data.localAddress = utf8(statistics.local_ip);
    data.codingMode = utf8(stream->codec);
    data.encoderKind = utf8(stream->encoder_impl);
    data.decoderKind = utf8(stream->decoder_impl);
    data.captureMethod = utf8(stream->capture_impl);
    // The signal is as bad as the worse of the two grades: a latency level of 1 with a loss level
    // of 2 gives 2. Loss is turned into a percentage before it is graded.
    data.signalLevel = std::max(VideoPresenter::latencyLevel(data.networkDelay),
                                VideoPresenter::lossLevel(VideoPresenter::lossPercent(data.lossRate)));
    *out = data;
    return true;
}

// Works in two steps: what the peer offers, then what is switched on. The second step also runs
// for remote assistance, but the attention flag counts a protection only when it is offered as
// well.
PrivacyPanelState privacyPanelStateOf(VideoPresenter* presenter, int platform, const std::string& version,
                                      bool remoteAssistance) {
    PrivacyPanelState state;
    if (presenter && !remoteAssistance) {
        auto& features = shared::feature_ability::FeatureAbilityConfig::instance(0);
        const auto supports = [&](const char* feature) {
            return features.isFeatureSupported(platform, version, feature);
        };
        // A peer that can update itself is offered the private screen its
        // platform has, whatever its version: choosing it leads to the update.
        const bool updatable = supports("controlled_update");
        // For an updatable peer only the platform is asked and the version is left out; for the
        // others the version decides.
        const auto offers = [&](const char* feature) {
            return updatable ? features.hasFeature(platform, feature) : supports(feature);
        };
        state.screensaverAvailable = offers("privacy_wallpaper");
        state.displayOffAvailable = offers("screen_privacy_enhanced");
        state.privateScreenSupported = state.screensaverAvailable || state.displayOffAvailable;
        // Mute and auto-lock go through supports, so they stay tied to the peer's present version
        // even when it can update itself.
        state.muteSupported = supports("remote_mute");
        state.autoLockSupported = supports("disconnect_lock");
    }
    if (presenter) {
        const SystemMetricsData metrics = presenter->settingMetric();
        // Only the value 2 counts as muted; every other value reads as off.
        state.muteOn = metrics.keepMute == 2;
        state.autoLockOn = presenter->isAutoLockWhenClose();
        const int type = presenter->privateScreenType();
        // The presenter's types 2 and 3 become the panel's choices 1 and 2, and anything else
        // becomes 0, off. This numbering differs from the one the panel's change signal uses, see
        // onPrivateScreenTypeChanged.
        state.privateScreen = type == 2 ? 1 : (type == 3 ? 2 : 0);
    }
    // One protection that is offered but off is enough. With mute offered and on, and auto-lock
    // offered and off, the result is true.
    state.attention = (state.privateScreenSupported && state.privateScreen == 0) ||
                      (state.muteSupported && !state.muteOn) || (state.autoLockSupported && !state.autoLockOn);
    return state;
}

// Either kind of private screen satisfies the first condition, since privateScreenSupported is set
// when the screensaver or the display-off is available.
bool privacyIconOffered(const PrivacyPanelState& state) {
    return state.privateScreenSupported && state.muteSupported && state.autoLockSupported;
}

// As a child of the host this object is deleted with it. The window is kept as a plain pointer
// that is not cleared when the window goes, so it must stay valid for as long as calls can arrive;
// the title and the popups are held in QPointers, which do become null.
SessionPanels::SessionPanels(QWidget* host, VideoMenuHost* window, int windowKind, PresenterSource presenter)
    : QObject(host), host_(host), window_(window), windowKind_(windowKind), presenter_(std::move(presenter)) {}

StatisticsPanel* SessionPanels::statisticsPanel() const { return statisticsPanel_.data(); }

void SessionPanels::attachTitleBar(VideoContentTitle* title) {
    title_ = title;
    if (!title) return;
    connect(title, &VideoContentTitle::signIconClicked, this, &SessionPanels::showStatisticsPanel);
    connect(title, &VideoContentTitle::privacyIconClicked, this, &SessionPanels::showPrivacyPanel);
    refreshPrivacyBadge();
}

// Centres the popup under the anchor, then pushes it back into the screen's available area.
// adjustSize comes first because the placement uses the final size. With the anchor at x 500 and a
// width of 400 the left edge is 300.
void SessionPanels::placeUnder(QWidget* popup, QPoint anchor) {
    popup->adjustSize();
    QRect place(anchor - QPoint(popup->width() / 2, 0), popup->size());
    // An anchor outside every screen gives null, and the popup then stays where the anchor puts
    // it.
    if (QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 to 1919 a popup 400
        // wide may start at 1520 at most. The inner max keeps the upper bound from falling below
        // the lower one, which std::clamp does not allow, so a popup wider than the area starts at
        // its left edge.
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width() + 1)));
        place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - place.height() + 1)));
    }
    popup->move(place.topLeft());
}

// The panel is created on first use and reused afterwards. It is not filled here: a new one shows
// its initial rows until updateStatistics is called on it.
void SessionPanels::showStatisticsPanel(QPoint anchor) {
    if (!statisticsPanel_) {
        statisticsPanel_ = new StatisticsPanel(host_, windowKind_ == kCompactPanelKind ? 1 : 0);
        statisticsPanel_->setObjectName(QStringLiteral("StatisticsPanel"));
        if (title_) {
            connect(statisticsPanel_, &StatisticsPanel::windowClosed, title_,
                    &VideoContentTitle::onNetworkWindowClosed);
        }
    }
    placeUnder(statisticsPanel_, anchor);
    statisticsPanel_->show();
    ORVO_LOG_INFO(kTag) << "statistics_panel result=shown";
}

// Without a presenter source or a window the state is computed from null, platform 0 and an empty
// version. The kind is tested as a bit: 6 & 2 is non-zero and means remote assistance, while 4 & 2
// is 0.
PrivacyPanelState SessionPanels::currentPrivacyState() const {
    return privacyPanelStateOf(presenter_ ? presenter_() : nullptr, window_ ? window_->devicePlatform() : 0,
                               window_ ? window_->peerVersion().toStdString() : std::string(),
                               (windowKind_ & kRemoteAssistanceKindBit) != 0);
}

void SessionPanels::showPrivacyPanel(QPoint anchor) {
    if (!privacyPanel_) {
        privacyPanel_ = new PrivacyPanel(host_);
        privacyPanel_->setObjectName(QStringLiteral("PrivacyPanel"));
        // The signals are connected only at creation, so showing the panel again does not make a
        // switch fire twice.
        connect(privacyPanel_, &PrivacyPanel::sigPrivateScreenTypeChanged, this,
                &SessionPanels::onPrivateScreenTypeChanged);
        connect(privacyPanel_, &PrivacyPanel::sigMuteToggled, this, &SessionPanels::onMuteToggled);
        connect(privacyPanel_, &PrivacyPanel::sigAutoLockToggled, this, &SessionPanels::onAutoLockToggled);
        if (title_)
            connect(privacyPanel_, &PrivacyPanel::windowClosed, title_, &VideoContentTitle::onPrivacyPopupClosed);
    }
    // One snapshot serves both the panel and the badge, so the two agree at the moment of showing.
    const PrivacyPanelState state = currentPrivacyState();
    privacyPanel_->applyState(state);
    showPrivacyBadge(state);
    placeUnder(privacyPanel_, anchor);
    privacyPanel_->show();
    ORVO_LOG_INFO(kTag) << "privacy_panel result=shown attention=" << (state.attention ? 1 : 0)
                        << " private_screen=" << (state.privateScreenSupported ? "offered" : "unsupported");
}

void SessionPanels::refreshPrivacyBadge() { showPrivacyBadge(currentPrivacyState()); }

void SessionPanels::showPrivacyBadge(const PrivacyPanelState& state) {
    // When the host belongs to a main window the badge goes through that window, and title_ is not
    // touched from here; title_ is the fallback.
    if (VideoMainWindow* window = findVideoMainWindow(host_)) {
        window->setPrivacyBadge(privacyIconOffered(state), state.attention);
    } else if (title_) {
        title_->setShowPrivacyStatus(privacyIconOffered(state));
        title_->setPrivacyState(state.attention);
    }
}

void SessionPanels::refreshPrivacyState() {
    refreshPrivacyBadge();
    // A hidden panel can be skipped, because showPrivacyPanel applies a fresh state before it
    // shows.
    if (privacyPanel_ && privacyPanel_->isVisible()) privacyPanel_->applyState(currentPrivacyState());
}

// A report without this screen's stream changes nothing, so the panel and the title keep their
// last figures. A hidden panel is updated too and reopens with the latest report.
void SessionPanels::onStatistics(const ConnectionStatistics& statistics, int screenId) {
    StatisticsPanelData data;
    if (!statisticsPanelDataFrom(statistics, screenId, &data)) return;
    if (statisticsPanel_) statisticsPanel_->updateStatistics(data);
    if (title_) title_->onCurrentDelay(wholeDelayMs(data.networkDelay), data.lossRate);
}

void SessionPanels::onConnectSeconds(int64_t seconds) {
    // Clamped before the narrowing cast, which would otherwise wrap: -1 becomes 0, and 4294967296
    // becomes 4294967295.
    if (title_) title_->setConnectedSeconds(static_cast<unsigned>(std::clamp<int64_t>(seconds, 0, UINT32_MAX)));
}

void SessionPanels::onPrivateScreenTypeChanged(int type) {
    VideoPresenter* p = presenter_ ? presenter_() : nullptr;
    // Both are needed: the presenter carries the request, and the window supplies the platform and
    // shows a failure.
    if (!p || !window_) {
        ORVO_LOG_WARN(kTag) << "private_screen_request result=blocked reason=context_unavailable type=" << type;
        return;
    }
    const int platform = window_->devicePlatform();
    const bool isWindows = platform == kPlatformWindows || platform == kPlatformVivirIdizavi;
    // The panel's rows: 1 off, 2 screensaver, 3 display off.
    const int mode = type == 2 || type == 3 ? type : 0;
    // The guide is prepared before the request goes out, for the screensaver only. A refused
    // request clears the pending state again, whatever the mode was.
    if (mode == 2) window_->preparePrivacyScreensaverGuide();
    ORVO_LOG_INFO(kTag) << "private_screen_request source=privacy_panel type=" << mode;
    if (!p->requestPrivacyScreen(isWindows ? 1 : 0, mode, "privacy_panel")) {
        window_->clearPendingPrivacyScreensaverRequest();
        window_->showToast(kToastError, ui_text::kPleaseCheckTheNetworkStatusOrTry, 3);
    }
}

// Without a presenter the switch does nothing but refresh the badge. The refresh follows a refusal
// as well, so the badge shows the presenter's state and not the position of the switch.
void SessionPanels::onMuteToggled(bool mute) {
    VideoPresenter* p = presenter_ ? presenter_() : nullptr;
    if (p && !p->muteControlledSound(mute) && window_) {
        window_->showToast(kToastError, ui_text::kPleaseCheckTheNetworkStatusOrTry, 3);
    }
    refreshPrivacyBadge();
}

void SessionPanels::onAutoLockToggled(bool enable) {
    VideoPresenter* p = presenter_ ? presenter_() : nullptr;
    if (p && !p->requestAutoLockWhenClose(enable) && window_) {
        window_->showToast(kToastError, ui_text::kPleaseCheckTheNetworkStatusOrTry, 3);
    }
    refreshPrivacyBadge();
}

}  // namespace client_ui::video_ui
