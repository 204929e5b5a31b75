#pragma once

// The two drop-downs of a session window's title bar: the statistics
// panel under the signal icon and the privacy panel under the privacy
// icon. Each is made once, hidden, and filled before every showing; the
// statistics panel is fed every report of the window's screen while it
// exists. The privacy panel's switches go to the session presenter, which
// is asked for at each use. The title bar's status icons are fed here too
// (session time, latency, whether a protection is off).
//
// GUI thread only.

#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

struct ConnectionStatistics;
class VideoPresenter;

namespace client_ui::video_ui {

class StatisticsPanel;
class VideoContentTitle;
class VideoMenuHost;
struct StatisticsPanelData;

// The statistics panel's record for the stream of a screen; false when the
// report has no stream of that screen.
bool statisticsPanelDataFrom(const ConnectionStatistics& statistics, int screenId, StatisticsPanelData* out);

// The privacy panel's state of the session: what the peer's version and
// platform offer and what is switched on. A remote-assistance session
// offers none of the protections: the assisted user stays at the machine.
PrivacyPanelState privacyPanelStateOf(VideoPresenter* presenter, int platform, const std::string& version,
                                      bool remoteAssistance = false);

// The title bar's privacy icon shows only for a peer that offers all three
// protections; the session menu's safety entries reach the others.
bool privacyIconOffered(const PrivacyPanelState& state);

class SessionPanels : public QObject {
    Q_OBJECT
public:
    using PresenterSource = std::function<VideoPresenter*()>;
    // `host` parents the popups and answers what the privacy switches need
    // of the window (its platform, the screensaver guide, toasts).
    SessionPanels(QWidget* host, VideoMenuHost* window, int windowKind, PresenterSource presenter);

    void attachTitleBar(VideoContentTitle* title);
    void showStatisticsPanel(QPoint globalAnchor);
    void showPrivacyPanel(QPoint globalAnchor);
    void onStatistics(const ConnectionStatistics& statistics, int screenId);
    void onConnectSeconds(int64_t seconds);
    // What the controlled side reported changed: the title's badge and an
    // open privacy panel show it.
    void refreshPrivacyState();

    StatisticsPanel* statisticsPanel() const;
    PrivacyPanel* privacyPanel() const { return privacyPanel_.data(); }
    PrivacyPanelState currentPrivacyState() const;

private:
    void onPrivateScreenTypeChanged(int type);
    void onMuteToggled(bool mute);
    void onAutoLockToggled(bool enable);
    void placeUnder(QWidget* popup, QPoint globalAnchor);
    void refreshPrivacyBadge();
    void showPrivacyBadge(const PrivacyPanelState& state);

    QWidget* host_;
    VideoMenuHost* window_;
    int windowKind_;
    PresenterSource presenter_;
    QPointer<VideoContentTitle> title_;
    QPointer<StatisticsPanel> statisticsPanel_;
    QPointer<PrivacyPanel> privacyPanel_;
};

}  // namespace client_ui::video_ui
