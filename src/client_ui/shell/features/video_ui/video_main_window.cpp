/*
 * Runs one window of a remote-control session: it shows remote screens as tabs, passes engine
 * results on to its content and surface, and ends the session or hands it over when it closes.
 * Several windows with the same device id can share one presenter; one is the primary, the others
 * are clones that took a screen from another window. A screen list enters through
 * applyScreenSources, becomes tabs, and a tab change then drives both the content and the
 * presenter. A presenter must be attached before tabs can start renders. Closing runs through
 * closeEvent, which may refuse and try again while the engine is busy.
 */
#include "client_ui/shell/features/video_ui/video_main_window.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>
#include <QX11Info>

#include <algorithm>
#include <cstring>

#include "client_core/util/control_define.h"
#include "client_core/video/model/video_screen_state.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_tiling.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_window_chrome.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/child_window_title_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
// How often a close refused while the engine is busy is tried again.
constexpr int kCloseRetryMs = 200;

// Gives the reason a readable name for the log. A value outside the two listed cases, including
// the state closeEvent resets to, comes out as "Unknown".
const char* closeReasonName(int reason) {
    switch (reason) {
        case VideoMainWindow::UserExitSession:
            return "UserExitSession";
        case VideoMainWindow::BusinessTransition:
            return "BusinessTransition";
        default:
            return "Unknown";
    }
}

}  // namespace

// Builds the window without any session: no presenter exists yet, so the handlers that need one
// return early until initialise or clone attaches it. The title bar is built before the content,
// and both exist before the layout takes them in.
VideoMainWindow::VideoMainWindow(const QString& deviceId, const QString& sessionText, int sessionKind, QWidget* parent)
    : ui_kit::BasicMainWindow(parent), m_deviceId(deviceId), m_sessionText(sessionText), m_sessionKind(sessionKind) {
    // An id of -1 means that no screen is shown yet. It has to be set before buildTitleBar, which
    // already reads the source through refreshTitleBar and would otherwise look up a name for it.
    m_screenSource.id = -1;
    ORVO_LOG_INFO(kTag) << "home_control_session_start state=window_created";
    setObjectName("VideoMainWindow");
    m_windowId = QUuid::createUuid().toString().toStdString();
    resize(1280, 720);
    buildTitleBar();
    m_contentWindow = createSessionContent(this, m_deviceId, m_sessionKind);
    m_contentWindow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The surface belongs to the content, and this is a borrowed pointer. It may be null for
    // content without a surface, so users of it test it first, and the destructor clears it
    // together with the content.
    m_videoWidget = m_contentWindow->videoWidget();
    // The queued connection lets the code that emitted the signal return before the window closes.
    // A direct call could tear down the content, or a message box, in the middle of its own
    // handler.
    connect(m_contentWindow, &SessionContent::sigCloseMainWindow, this, &VideoMainWindow::onCloseMainWindow,
            Qt::QueuedConnection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildMiniChrome();
    layout->addWidget(m_title);
    layout->addWidget(m_miniChrome);
    layout->addWidget(m_contentWindow, 1);
    setTitleBar(m_title);
    registerTitleDragHandles();
    setMinimumSize(640, 360);
    // The timer repeats, but a tick does nothing unless a refused close is pending. closeEvent
    // starts it on a refusal and stops it once a close succeeds.
    m_closeRetryTimer = new QTimer(this);
    m_closeRetryTimer->setInterval(kCloseRetryMs);
    connect(m_closeRetryTimer, &QTimer::timeout, this, &VideoMainWindow::retryRefusedClose);
    // An accepted close deletes the window, so a window pointer is good only until then. That is
    // why the deferred lambdas in this class hold a QPointer and test it before use.
    setAttribute(Qt::WA_DeleteOnClose);
    installEventFilter(this);
}

// Undoes attachPresenter step by step. The close transition comes first, because it needs both the
// presenter and the content. It does something here only if closeEvent left the reason standing,
// which happens when the surface had already stopped by the time of the close.
VideoMainWindow::~VideoMainWindow() {
    runCloseTransition();
    if (m_presenter) {
        // The slot is rebuilt from the same object and method as in attachPresenter, so that the
        // two match. The presenter is shared and can outlive this window, and a slot left
        // connected would then call into a destroyed object.
        m_presenter->device_name_changed_signal_.disconnect(
            utils::makeSignalSlot<const std::string>(this, &VideoMainWindow::onPresenterDeviceNameChanged));
        subscribeViewingNotices(false);
        m_presenter->removeVideoWindow(this);
        // The check has to follow removeVideoWindow, otherwise this window would still count and
        // the end would not be reported. With a primary and one clone, the first to go reports
        // nothing and the second reports the end, with the number of local screens.
        if (!m_presenter->hasWindows()) {
            m_presenter->reportControlEnd(static_cast<int32_t>(QGuiApplication::screens().size()));
        }
    }
    // Deleted here rather than left to the base class, whose destructor runs after this class's
    // members are gone. Content that reaches back to the window while it is torn down still finds
    // them alive.
    delete m_contentWindow;
    m_contentWindow = nullptr;
    m_videoWidget = nullptr;
}

// Creates the title bar and routes its signals and those of its tabs to this window. m_tabs is set
// before the closing refreshTitleBar, which reads the tab count.
void VideoMainWindow::buildTitleBar() {
    auto* title = new VideoContentTitle(m_sessionKind, this);
    m_title = title;
    m_tabs = title->tabWidget();
    connect(m_tabs, &TabWidget::tabChanged, this, &VideoMainWindow::onTabChanged);
    connect(m_tabs, &TabWidget::tabClose, this, &VideoMainWindow::onTabClose);
    connect(m_tabs, &TabWidget::tabDraggedOut, this, &VideoMainWindow::onTabDraggedOut);
    connect(m_tabs, &TabWidget::tabCloseClicked, this, &VideoMainWindow::onTabCloseClicked);
    connect(m_tabs, &TabWidget::tabRightClicked, this, &VideoMainWindow::showScreenRightMenu);
    connect(title, &VideoContentTitle::addTabClick, this, &VideoMainWindow::onAddTabClick);
    connect(title, &VideoContentTitle::minBtnClicked, this, &VideoMainWindow::onMinBtnClicked);
    // The maximised state is read at the moment of the click, not when the connection is made, so
    // the handler gets the state the user sees.
    connect(title, &VideoContentTitle::maxBtnClicked, this, [this] { onMaxBtnClicked(isMaximized()); });
    connect(title, &VideoContentTitle::closeBtnClicked, this, &VideoMainWindow::onCloseBtnClicked);
    connect(title, &VideoContentTitle::showMenuEntryBtn, this, [this, title] {
        if (!m_isPrimary) {
            ORVO_LOG_INFO(kTag)
                << "VideoMainWindow::onShowMenuEntryBtn: child window menu should not expose quit control";
        }
        // Only a VideoContentWindow has this menu; with other content the click has no effect. A
        // clone merely adds the log line above and opens the menu as well.
        if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow))
            content->showMenu(title->menuButtonAnchor());
    });
    refreshTitleBar();
}

// Only the bar's passive parts move the window: a press on a control (a
// tab, a button) switched off must stay inert rather than fall through to a
// window move.
void VideoMainWindow::registerTitleDragHandles() {
    auto* title = qobject_cast<VideoContentTitle*>(m_title);
    if (!title) return;
    QWidget* handles[] = {title->blankArea(), title->titleSection(), title->separator(), title->childTitle()};
    for (QWidget* handle : handles) registerTitleBarWidgets(handle);
}

// The answer depends on the peer's platform and version, which onSessionStarted or clone fills in.
// The presenter combines that support flag with two flags taken from the session kind.
bool VideoMainWindow::isVirtualDisplayAddBlocked() const {
    const bool supported = shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(
        m_devicePlatform, m_peerVersion.toStdString(), "screen_virtual");
    return VideoPresenter::isVirtualDisplayAddBlocked(supported, m_sessionKind == 2, m_sessionKind == 4);
}

// Recomputes the whole title bar from the window's fields instead of patching parts of it. Code
// that changes the name, the screen, the tabs or the primary role therefore sets its fields first
// and calls this last.
void VideoMainWindow::refreshTitleBar() {
    TitleBarContext context;
    // A window is a child once it is a session's window that is not the
    // primary one (a clone); a window whose session has not started is not.
    context.child = !m_isPrimary && m_sessionStarted;
    // Until the session has reported a device name, the session text given to the constructor
    // stands in for it.
    context.deviceName = (m_deviceName.isEmpty() ? m_sessionText : m_deviceName).toStdString();
    context.screenName = m_screenSource.id >= 0 ? screenName(m_screenSource).toStdString() : std::string();
    context.virtualScreen = m_screenSource.isVirtual;
    context.superScreen = m_screenSource.isSuperScreen;
    context.tabCount = tabCount();
    context.pinnedOnTop = m_pinnedOnTop;
    context.tabsInitialised = m_bInitTabs;
    context.virtualDisplayAddBlocked = isVirtualDisplayAddBlocked();
    // The context is turned into state first, and the menu entry is set afterwards, so the rule
    // below wins over what the fill decided.
    fillTitleBarState(m_titleBarState, context);
    // A window with tabs (and every clone) offers the session menu.
    if (m_bInitTabs || context.child) m_titleBarState.menuEntryVisible = true;
    applyTitleBarState();
    // In mini mode the chrome stands for the title bar: it shows the same.
    refreshMiniChrome();
}

void VideoMainWindow::applyTitleBarState() {
    // The qualified name picks the free function of the same name. Unqualified, the lookup would
    // stop at this member and not find the two-argument version.
    client_ui::video_ui::applyTitleBarState(m_titleBarState, qobject_cast<VideoContentTitle*>(m_title));
}

void VideoMainWindow::setTabsEnabled(bool enabled) {
    // Like the setters that follow, this changes one part of the kept state and applies that state
    // again, without recomputing the context as refreshTitleBar does.
    m_titleBarState.tabsEnabled = enabled;
    applyTitleBarState();
}

void VideoMainWindow::setToolsEnabled(bool enabled) {
    m_titleBarState.toolsEnabled = enabled;
    applyTitleBarState();
}

void VideoMainWindow::setToolFlag(bool flag) {
    m_titleBarState.toolFlag = flag;
    applyTitleBarState();
}

void VideoMainWindow::setPrivacyAttention(bool attention) {
    // Changes the attention mark alone and leaves the icon as visible or hidden as it was;
    // setPrivacyBadge sets both together.
    m_titleBarState.privacyAttention = attention ? 1 : 0;
    applyTitleBarState();
}

void VideoMainWindow::setPrivacyBadge(bool visible, bool attention) {
    m_titleBarState.privacyIconVisible = visible;
    m_titleBarState.privacyAttention = attention ? 1 : 0;
    applyTitleBarState();
}

// ---- Session start.

bool VideoMainWindow::initialise(const std::string& deviceNameUtf8, const QString& deviceName,
                                 const QString& peerVersion, int platform) {
    // A window is initialised once. With a presenter already attached, by an earlier call or by
    // clone, the running session stays untouched and the caller gets false.
    if (m_presenter) return false;
    // A failed create gives a null presenter, which attachPresenter refuses, so this one test
    // covers both kinds of failure. Nothing about the session has been stored in the window at
    // that point.
    if (!attachPresenter(VideoPresenter::create(m_deviceId.toStdString(), deviceNameUtf8, m_sessionKind == 2))) {
        return false;
    }
    onSessionStarted(deviceName, peerVersion, platform);
    m_presenter->setControlledVersion(peerVersion.toStdString());
    return true;
}

// Joins this window to a session, either a new one from initialise or one shared by clone. It
// works once per window and refuses null. The window is registered before the signals are
// connected, and the destructor reverses what is set up here, so a new subscription needs its
// counterpart there.
bool VideoMainWindow::attachPresenter(std::shared_ptr<VideoPresenter> presenter) {
    if (m_presenter || !presenter) return false;
    m_presenter = std::move(presenter);
    m_presenter->addVideoWindow(this);
    m_presenter->device_name_changed_signal_.connect(
        utils::makeSignalSlot<const std::string>(this, &VideoMainWindow::onPresenterDeviceNameChanged));
    subscribeViewingNotices(true);
    refreshPrivacyState();
    return true;
}

void VideoMainWindow::refreshPrivacyState() {
    if (m_contentWindow) m_contentWindow->refreshPrivacyState();
}

// Stores what is known of the peer and makes this window the primary one. A clone does not pass
// through here: clone copies the same fields by hand, so a new session field has to be added in
// both places.
void VideoMainWindow::onSessionStarted(const QString& deviceName, const QString& peerVersion, int platform) {
    ORVO_LOG_INFO(kTag) << "home_control_session_start result=connected platform="
                        << client_core::util::platformLogName(platform) << " version=" << peerVersion.toStdString();
    m_sessionStarted = true;
    m_deviceName = deviceName;
    m_peerVersion = peerVersion;
    m_devicePlatform = platform;
    // Whether the peer can show several screens follows from its platform and version.
    // showScreenRightMenu uses the result to limit the menu to the current screen, and
    // applyControlledVersion works it out again when the version changes.
    const bool multiScreen = client_core::util::multiScreenVersionCheck(platform, peerVersion.toStdString());
    ORVO_LOG_INFO(kTag) << "multi_screen_capability updated supported=" << (multiScreen ? 1 : 0);
    m_multiScreenSupported = multiScreen;
    setWindowTitle(m_deviceName);
    // Set before the refresh, because a started session without the primary flag would give the
    // title bar of a clone.
    m_isPrimary = true;
    refreshTitleBar();
    // What the peer offers is known from here on.
    refreshPrivacyState();
}

void VideoMainWindow::setLocalDisplayInfo(int width, int height, int adaptMode) {
    if (!m_presenter) return;
    m_localWidth = width;
    m_localHeight = height;
    m_presenter->onRemoteSessionStarted(width, height);
    m_presenter->onVideoModeChanged(adaptMode);
}

void VideoMainWindow::startVideoSession(const client_core::video::VideoSessionRequest& request) {
    if (m_presenter) m_presenter->startVideoSession(request);
}

// Swapping with the by-value parameter installs the new factory and lets the old one be destroyed
// when the call returns.
void VideoMainWindow::setCloneWindowFactory(CloneWindowFactory factory) { m_cloneWindowFactory.swap(factory); }

// Moves one screen from this window into an empty clone that joins the same presenter. With tabs
// 0, 1 and 2 and options.screen.id 1, this window keeps 0 and 2 and the clone shows 1. The screen
// has to be a tab here, and the clone must be another window that has no presenter yet.
bool VideoMainWindow::clone(VideoMainWindow* clone, const VideoWindowCloneOptions& options) {
    if (!clone || clone == this || !m_presenter || m_tabs->indexOf(options.screen.id) < 0) return false;
    clone->m_deviceName = m_deviceName;
    clone->m_peerVersion = m_peerVersion;
    clone->m_devicePlatform = m_devicePlatform;
    clone->m_multiScreenSupported = m_multiScreenSupported;
    clone->m_sessionStarted = true;
    clone->setWindowTitle(m_deviceName);
    // Attaching is the last step that can fail, and it comes before this window gives up anything.
    // A refusal therefore leaves the tabs and the screen list here as they were.
    if (!clone->attachPresenter(m_presenter)) return false;
    // The screen moves: this window stops showing it first, so that the
    // engine draws it into the clone's surface only.
    m_tabs->removeTab(options.screen.id, true);
    // The list has to lose the screen along with the tab. applyScreenSources treats whatever is in
    // m_screens as shown here and would claim the screen back from the clone at the next update.
    m_screens.erase(
        std::remove_if(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == options.screen.id; }),
        m_screens.end());
    clone->m_screens = {options.screen};
    clone->m_screenSource = options.screen;
    // Marks the clone's tabs as set up, so the next screen list counts as an update for it and not
    // as its first, and the stored playback volume is not loaded again.
    clone->m_bInitTabs = true;
    if (options.size.isValid()) clone->resize(options.size);
    clone->m_tabs->addOrUpdateTab(clone->tabFor(options.screen), true);
    clone->refreshTitleBar();
    refreshTitleBar();
    return true;
}

void VideoMainWindow::updateDeviceName(const QString& name) {
    // Passes the name to the presenter only. The window's own title and name change in
    // setDeviceName, which is reached from the presenter's signal or from applyDeviceName.
    if (m_presenter) m_presenter->setDeviceName(name.toStdWString());
}

void VideoMainWindow::updateControlledVersion(const QString& version) {
    if (m_presenter) m_presenter->updateControlledVersion(version.toStdString());
}

void VideoMainWindow::setDeviceName(const QString& name) {
    m_deviceName = name;
    setWindowTitle(name);
    refreshTitleBar();
}

void VideoMainWindow::onPresenterDeviceNameChanged(const std::string& name) {
    setDeviceName(QString::fromStdString(name));
}

void VideoMainWindow::applyDeviceName(const std::wstring& name) { setDeviceName(QString::fromStdWString(name)); }

void VideoMainWindow::applyControlledVersion(const std::string& version) {
    ORVO_LOG_INFO(kTag) << "controller_version updated version=" << version;
    // The stored version also feeds the check for virtual displays, and multi-screen support is
    // derived from it again, so that the tab menu follows the new version.
    m_peerVersion = QString::fromStdString(version);
    m_multiScreenSupported = client_core::util::multiScreenVersionCheck(m_devicePlatform, version);
    refreshPrivacyState();
}

int VideoMainWindow::tabCount() const { return m_tabs ? m_tabs->tabCount() : 0; }

// A window without a surface counts as stopped.
bool VideoMainWindow::videoStopped() const { return !m_videoWidget || m_videoWidget->isStopped(); }

// ---- Screens.

int32_t VideoMainWindow::trackOf(const std::vector<shared::streaming::ScreenSource>& screens, int32_t screenId) {
    // Returns -1 for a screen that is not in the list. applyScreenSources relies on this: a new
    // track of -1 means the screen is gone, and no render is moved.
    const auto it = std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.id == screenId; });
    return it == screens.end() ? -1 : it->videoTrackIndex;
}

QString VideoMainWindow::screenName(const shared::streaming::ScreenSource& source) {
    // The display name is preferred over the plain name. If both are empty, the id counted from
    // one is used, so id 0 reads "1". The sum is made in 64 bits, so the largest id cannot
    // overflow.
    const std::wstring& name = source.identity.displayName.empty() ? source.identity.name : source.identity.displayName;
    return name.empty() ? QString::number(qint64{source.id} + 1) : QString::fromStdWString(name);
}

// Takes this window's share out of the list and leaves the rest in remaining for the windows
// served after it. Suppose the primary shows 0, a clone shows 1 and the list is 0, 1, 2: the
// primary claims 0 in the first pass and 2 in the second, and 1 stays for the clone.
void VideoMainWindow::applyScreenSources(const std::vector<shared::streaming::ScreenSource>& previous,
                                         std::vector<shared::streaming::ScreenSource>& remaining) {
    // The active screen and its tracks are read now because both sources change below: claimed
    // entries leave remaining, and setTabs may select another tab.
    const int32_t active = m_bInitTabs ? m_tabs->currentScreenId() : -1;
    // The pair shows whether the screen being viewed moved to another track. From 0 to 2 is a
    // move, and so is -1 to 2, where the previous list did not have the screen. If the tab itself
    // changes, no transform is applied for the old screen.
    const int32_t originTrack = trackOf(previous, active);
    const int32_t newTrack = trackOf(remaining, active);
    // The primary window takes every screen no other window shows; a clone
    // takes the screens it already shows.
    std::vector<shared::streaming::ScreenSource> mine;
    const client_core::video::VideoScreenState* state = m_presenter ? m_presenter->screenState() : nullptr;
    const bool virtualAwaited = m_presenter && m_presenter->awaitsVirtualDisplay();
    for (auto it = remaining.begin(); it != remaining.end();) {
        // Matching goes by id alone, so a screen whose size or track changed is still recognised,
        // and its new data replaces the old. The tab count tested below does not change during the
        // loop, so a primary window without tabs takes the whole list.
        const bool shown =
            std::any_of(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == it->id; });
        if (shown || (m_isPrimary && !m_bInitTabs) || (m_isPrimary && m_tabs->tabCount() == 0)) {
            mine.push_back(*it);
            it = remaining.erase(it);
        } else {
            ++it;
        }
    }
    if (m_isPrimary) {
        // Left for the presenter: a screen whose removal the user asked for
        // (it must not come back as a tab while the peer removes it), a new
        // virtual screen, which goes to the window that asked for it, and a
        // screen another window of the session shows (a torn-off tab),
        // which that window takes from the list after this one.
        for (auto it = remaining.begin(); it != remaining.end();) {
            // Without a presenter there is no state, and no screen counts as being removed.
            const bool removing = state && state->isPendingRemoveScreen(it->id);
            if (removing || (virtualAwaited && it->isVirtual) || isShownByOtherWindow(it->id)) {
                ++it;
                continue;
            }
            mine.push_back(*it);
            it = remaining.erase(it);
        }
    }
    // Remembered before setTabs replaces the tabs. It separates a window that has just lost its
    // last screen, and should go, from one that had none to begin with.
    const bool hadTabs = m_bInitTabs && m_tabs->tabCount() > 0;
    // The new list is stored before setTabs runs, because onTabChanged looks up the selected
    // screen in m_screens and would miss a new one.
    m_screens = mine;
    std::vector<TabInfo> tabs;
    for (const auto& source : m_screens) tabs.push_back(tabFor(source));
    const bool first = !m_bInitTabs;
    m_bInitTabs = true;
    if (first) {
        ORVO_LOG_INFO(kTag) << "Init device volume";
        common::loadPlaybackVolume();
    }
    m_tabs->setTabs(tabs, first);
    if (!first && m_bStartReconnect) reselectAfterReconnect();
    // The shown screen now comes on another video track (the controlled
    // side restarted its capture): its render follows.
    if (active >= 0 && newTrack != -1 && newTrack != originTrack && m_presenter &&
        m_tabs->currentScreenId() == active) {
        ORVO_LOG_INFO(kTag) << "origin_track_id:" << originTrack << " new_track_id:" << newTrack;
        m_presenter->applyVideoTransform(active, true);
    }
    ORVO_LOG_INFO(kTag) << "screen_tabs result=updated count=" << m_tabs->tabCount()
                        << " current=" << m_tabs->currentScreenId();
    // Read again after setTabs, since the selection may have moved. The content is told even when
    // the screen is the same, because the list may carry a new size for it.
    const int32_t current = m_tabs->currentScreenId();
    if (current >= 0) showScreenInContent(current);
    refreshTitleBar();
    // None of the window's screens is listed any more: the window goes, as
    // when its last tab is closed.
    if (hadTabs && m_tabs->tabCount() == 0) checkTabsLeftLater(false);
}

bool VideoMainWindow::isShownByOtherWindow(int32_t screenId) const {
    if (!m_presenter) return false;
    // Goes by the tabs of the other windows. The presenter holds them as interfaces, so an entry
    // of some other type is skipped by the cast.
    for (interfaces::IVideoWindow* window : m_presenter->videoWindows()) {
        auto* other = dynamic_cast<VideoMainWindow*>(window);
        if (other && other != this && other->m_tabs && other->m_tabs->indexOf(screenId) >= 0) return true;
    }
    return false;
}

void VideoMainWindow::onStartReconnect() {
    ORVO_LOG_INFO(kTag) << "onStartReconnect";
    // Only leaves a note. The renders are restarted later, when applyScreenSources handles a list
    // for a window whose tabs are already set up.
    m_bStartReconnect = true;
}

// A reconnect stopped every render: the first list after it selects the
// primary screen (else the one shown) again, which starts its render anew.
void VideoMainWindow::reselectAfterReconnect() {
    ORVO_LOG_INFO(kTag) << "m_bStartReconnect:" << m_bStartReconnect;
    // Cleared before the switch below, so one reconnect causes one reselection and later lists
    // leave the user's choice alone.
    m_bStartReconnect = false;
    int32_t target = m_tabs->currentScreenId();
    const auto primary = std::find_if(m_screens.begin(), m_screens.end(), [](const auto& s) { return s.isPrimary; });
    // The primary screen goes first, then the tab already current, then the first tab. With
    // screens 0 and 1, 1 being primary and 0 current, screen 1 is selected.
    if (primary != m_screens.end()) target = primary->id;
    if (target < 0 && m_tabs->tabCount() > 0) target = m_tabs->tabs().front().screenId;
    m_tabs->switchToScreen(target, true, true);
}

// Adds a screen or updates a known one, and can safely be repeated for the same id: the entry is
// overwritten in place, so the list holds no duplicate and the current tab does not change.
void VideoMainWindow::addScreenTab(const shared::streaming::ScreenSource& source) {
    const auto known =
        std::find_if(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == source.id; });
    if (known == m_screens.end()) {
        m_screens.push_back(source);
    } else {
        *known = source;
    }
    m_bInitTabs = true;
    // A screen new to the window becomes the one shown.
    if (m_tabs->addOrUpdateTab(tabFor(source), false)) switchScreen(source.id, true);
    ORVO_LOG_INFO(kTag) << "screen_tabs result=added count=" << m_tabs->tabCount() << " screen_id=" << source.id;
    // Cleared before the refresh, which then applies the state with the mark already gone.
    m_titleBarState.addTabBusy = false;
    refreshTitleBar();
}

// The size is stored for a hidden tab too, because showScreenInContent reads it when that tab is
// selected later. The content itself is resized at once only if the screen is the one shown. The
// pixel size is not used.
void VideoMainWindow::applyScreenSource(int32_t screenId, int32_t /*pixelWidth*/, int32_t /*pixelHeight*/,
                                        int32_t width, int32_t height) {
    for (auto& source : m_screens) {
        if (source.id == screenId) {
            source.current.width = width;
            source.current.height = height;
        }
    }
    if (screenId == currentScreenId() && m_contentWindow) m_contentWindow->showScreen(screenId, width, height);
}

void VideoMainWindow::applyVideoModeLayout(bool /*resetOffset*/) {
    if (m_contentWindow) m_contentWindow->onVideoModeChanged(true);
}

void VideoMainWindow::updateStatistics(const ConnectionStatistics& statistics) {
    if (m_contentWindow) m_contentWindow->onStatistics(statistics);
}

void VideoMainWindow::onUpdateConnectSeconds(int64_t seconds) {
    if (m_contentWindow) m_contentWindow->onConnectSeconds(seconds);
}

void VideoMainWindow::showNetworkStatus(bool show) {
    if (m_contentWindow) m_contentWindow->showNetworkStatus(show);
}

void VideoMainWindow::hideFloatingBall(bool hide) {
    if (m_contentWindow) m_contentWindow->hideFloatingBall(hide);
}

void VideoMainWindow::updateSystemMetrics(const SystemMetricsData& metrics) {
    if (m_contentWindow) m_contentWindow->onSystemMetricsChanged(metrics);
}

void VideoMainWindow::onPrivateScreenResponse(int32_t /*screenId*/, int32_t code, int32_t currentType,
                                              int32_t requestedType, int64_t requestId) {
    if (m_contentWindow) {
        m_contentWindow->onPrivateScreenUpdated(-1, code, currentType, requestedType, static_cast<quint64>(requestId));
    }
}

void VideoMainWindow::showScreenInContent(int32_t screenId) {
    for (const auto& source : m_screens) {
        if (source.id != screenId) continue;
        // From here on this copy is what the window regards as its screen: the title is built from
        // it and handScreenBackTo returns it. An id that is not in the list leaves the earlier
        // screen in place.
        m_screenSource = source;
        if (m_contentWindow) m_contentWindow->showScreen(screenId, source.current.width, source.current.height);
        if (!m_isPrimary) refreshTitleBar();
        return;
    }
}

int32_t VideoMainWindow::currentScreenId() const { return m_tabs ? m_tabs->currentScreenId() : 0; }

// One surface serves all tabs of the window, so only the current screen gets a target. For a
// screen behind another tab the answer is 0, meaning there is nothing to draw into.
interfaces::RenderTarget VideoMainWindow::renderTargetForScreen(int32_t screenId) const {
    return screenId == currentScreenId() ? renderTarget() : 0;
}

interfaces::RenderTarget VideoMainWindow::renderTarget() const {
    // A stopped surface offers no target, so no render is directed at it once closeSessionWindow
    // has begun to take it down.
    if (!m_videoWidget || m_videoWidget->isStopped()) return 0;
    return reinterpret_cast<interfaces::RenderTarget>(m_videoWidget->renderWindow());
}

void VideoMainWindow::switchScreen(int32_t screenId, bool notify) { m_tabs->switchToScreen(screenId, notify); }

// The menu acts on one remote screen; without multi-screen support only the
// screen being shown has one. Clone windows show a single screen and offer
// no menu for it.
void VideoMainWindow::showScreenRightMenu(int screenId, const QPoint& globalPos) {
    if (!m_isPrimary) {
        ORVO_LOG_INFO(kTag) << "VideoMainWindow::showScreenRightMenu: child window has no tab context menu";
        return;
    }
    if (!m_multiScreenSupported && screenId != currentScreenId()) return;
    if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow)) {
        content->showScreenRightMenu(screenId, globalPos);
    }
}

void VideoMainWindow::onTabChanged(int lastScreenId, int toScreenId) {
    // The content switches to the new screen and its size before the presenter is told to change
    // renders. It does so even without a presenter.
    showScreenInContent(toScreenId);
    if (!m_presenter) return;
    m_hasStartRender = true;
    m_presenter->switchTab(lastScreenId, toScreenId);
}

// A tab dropped because its screen left the session's list.
void VideoMainWindow::onTabClose(int index, int screenId, const QString& /*name*/) {
    ORVO_LOG_INFO(kTag) << "video_tab_close stage=requested tab_index=" << index;
    // A virtual screen is removed from the session itself and not just from this window. If that
    // request succeeds, the local clean-up below is skipped; if it fails, the tab is dropped like
    // that of an ordinary screen.
    if (isVirtualSessionScreen(screenId, nullptr)) {
        const bool removing = removeVirtualDisplay(screenId);
        ORVO_LOG_INFO(kTag) << "virtual_display_remove result=" << (removing ? "success" : "failed")
                            << " source=tab_close";
        if (removing) {
            ORVO_LOG_INFO(kTag) << "video_tab_close result=success virtual_display_removed=true";
            return;
        }
    }
    // Stopping the render comes before the screen is forgotten here. The check at the end then
    // deals with a window that has no tabs left.
    if (m_presenter) m_presenter->stopScreenRender(screenId);
    m_screens.erase(std::remove_if(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == screenId; }),
                    m_screens.end());
    checkTabsLeftLater(false);
}

void VideoMainWindow::onFrameRectChanged(bool /*changed*/, int32_t screenId,
                                         const client_core::video::ConnectionFrameRectWithScreen& /*rect*/) {
    if (screenId == currentScreenId() && m_contentWindow) m_contentWindow->onFrameShown();
    // An arriving frame shows that the engine has answered, so a refused close is tried again
    // right away instead of waiting for the timer. onConnectedSuccess does the same.
    if (m_closeRetryPending) retryRefusedClose();
}

void VideoMainWindow::onConnectedSuccess() {
    if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow)) content->onConnectedSuccess();
    if (m_closeRetryPending) retryRefusedClose();
}

// ---- The remote cursor, for the screen this window shows.

void VideoMainWindow::setCursorType(int32_t cursorType) {
    if (m_contentWindow) m_contentWindow->setStandardCursor(cursorType);
}

void VideoMainWindow::setCustomCursor(const ConnectionCustomCursor& cursor) {
    if (!m_contentWindow) return;
    CustomCursorShape shape;
    shape.id = cursor.cursor_type;
    shape.byteValue = cursor.byte_value;
    shape.posX = cursor.pos_x;
    shape.posY = cursor.pos_y;
    shape.width = cursor.width;
    shape.height = cursor.height;
    shape.xScale = cursor.coordinate_x_scale;
    shape.yScale = cursor.coordinate_y_scale;
    shape.screenId = cursor.screen_id;
    m_contentWindow->setCustomCursor(shape);
}

void VideoMainWindow::applyMouseModeState(const interfaces::MouseModeState* state, int32_t reason,
                                          const interfaces::RestorePoint* restore) {
    if (!m_videoWidget || !state) return;
    const client_core::video::MouseModePayload payload{state->mode,     state->forced,   state->forceKind,
                                                       state->restoreX, state->restoreY, state->restorePresent};
    // The point is a local, so the address passed below is good only during the call. Without a
    // restore point marked present, a null pointer is passed rather than the coordinates 0, 0.
    client_core::video::WidgetRestorePoint point;
    if (restore && restore->present) point = {restore->x, restore->y};
    m_videoWidget->requestMouseModeCommand(payload, reason, restore && restore->present ? &point : nullptr);
}

bool VideoMainWindow::offerGlobalMousePosition(int32_t x, int32_t y) {
    return m_videoWidget && m_videoWidget->sendMouseMoveAtGlobal(x, y);
}

void VideoMainWindow::onSecureDesktopState(const ConnectionSecureDesktopState& state) {
    if (m_contentWindow) m_contentWindow->onSecureDesktopStateChanged(state);
}

void VideoMainWindow::applyViewingToolbarState(const interfaces::ViewingToolbarState& state) {
    // The surface follows first, so that the content's toolbar shows the
    // tool the surface already uses.
    if (m_videoWidget) m_videoWidget->setViewingModeEnabled(state.viewing);
    if (m_contentWindow) m_contentWindow->applyViewingState(state);
}

void VideoMainWindow::stopAllVideo() {
    if (!m_presenter) return;
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::stopAllVideo";
    m_tabs->stopScreenRender(m_presenter.get());
}

void VideoMainWindow::becomeBusinessWindow() { becomePrimary(); }

bool VideoMainWindow::transferBusinessRole() { return promoteSiblingToPrimary(); }

void VideoMainWindow::becomePrimary() {
    // Repeated calls do nothing. The flag is set before the refresh, which turns the clone's title
    // bar into that of a primary window.
    if (m_isPrimary) return;
    m_isPrimary = true;
    setWindowTitle(m_deviceName);
    refreshTitleBar();
    refreshMiniChrome();
}

// Passes the primary role on before this window goes, so that the session keeps a window that can
// manage it. Siblings are found by device id, and the first match takes the role even if there are
// several. A clone has no role to give and returns false.
bool VideoMainWindow::promoteSiblingToPrimary() {
    if (!m_isPrimary) return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<VideoMainWindow*>(widget);
        if (!other || other == this || other->m_deviceId != m_deviceId) continue;
        other->becomePrimary();
        return true;
    }
    return false;
}

// ---- Closing.

void VideoMainWindow::onCloseBtnClicked() {
    if (!m_presenter) return;
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::onCloseBtnClicked: nViewCount:" << m_presenter->windowCount();
    if (!m_isPrimary) {
        // A secondary window's screen goes back to the primary window; the
        // session stays.
        handScreenBackToPrimary();
        closeAsUserExit();
        return;
    }
    showUserQuitConfirmMessageBox();
}

// Returns this window if it is the primary, otherwise a top-level window of the same device that
// is. The result can be null, which handScreenBackTo accepts by doing nothing.
VideoMainWindow* VideoMainWindow::findPrimaryWindow() {
    if (m_isPrimary) return this;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<VideoMainWindow*>(widget);
        if (other && other->m_deviceId == m_deviceId && other->m_isPrimary) return other;
    }
    return nullptr;
}

void VideoMainWindow::handScreenBackToPrimary() { handScreenBackTo(findPrimaryWindow()); }

void VideoMainWindow::handScreenBackTo(VideoMainWindow* primary) {
    if (!primary || primary == this || m_screenSource.id < 0) return;
    const shared::streaming::ScreenSource screen = m_screenSource;
    primary->addScreenTab(screen);
    // The primary window could be gone before the timer fires. It is the timer's context object as
    // well, so the call is dropped in that case.
    QPointer<VideoMainWindow> target(primary);
    // By then this window's close has stopped the screen's render (it was
    // this window's screen too): selecting it again, also when it is the
    // current tab already, starts it anew in the primary window.
    QTimer::singleShot(0, primary, [target, id = screen.id] {
        if (target) target->m_tabs->switchToScreen(id, true, true);
    });
    // A minimised primary window is left that way, and this one is minimised too; otherwise the
    // primary is raised, so the user sees where the screen went.
    if (primary->isMinimized()) {
        showMinimized();
    } else {
        primary->raise();
        primary->activateWindow();
    }
}

VideoMainWindow* VideoMainWindow::onTabDraggedOut(int screenId, const QPoint& globalPos) {
    // The last screen of a window stays: tearing it off would leave an
    // empty window behind.
    if (!m_cloneWindowFactory || tabCount() < 2) return nullptr;
    // The id comes from the tab, but the clone needs the full source. Without an entry for it the
    // drag ends with no new window.
    const auto found =
        std::find_if(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == screenId; });
    if (found == m_screens.end()) return nullptr;
    VideoWindowCloneOptions options;
    options.screen = *found;
    options.size = size();
    VideoMainWindow* clone = m_cloneWindowFactory(this, options);
    if (!clone) {
        ORVO_LOG_WARN(kTag) << "video_tab_drag_out result=failed screen_id=" << screenId;
        return nullptr;
    }
    ORVO_LOG_INFO(kTag) << "video_tab_drag_out result=cloned screen_id=" << screenId;
    // Puts the new window under the pointer, centred, with the pointer 20 pixels below its top
    // edge. For a drop at 1000, 300 and a width of 1280, the corner goes to 360, 280.
    clone->move(globalPos - QPoint(clone->width() / 2, 20));
    clone->show();
    clone->raise();
    clone->activateWindow();
    return clone;
}

void VideoMainWindow::showUserQuitConfirmMessageBox() {
    VideoMessageBoxOptions options;
    // The name is the device's own, set by its owner: text, never markup.
    options.content = ui_text::kAreYouSureYouWantToExit.arg(m_deviceName.toHtmlEscaped());
    QPointer<VideoMainWindow> self(this);
    // The answer can come much later, so both the window and its presenter are tested when the
    // user confirms, not when the box opens.
    options.onConfirm = [self] {
        if (self && self->m_presenter) self->closeSession();
    };
    if (isMiniMode()) {
        // A mini window asks in its own box, titled with the device.
        options.title = m_deviceName;
        // The mini box does not go through showTypedMessageBox, so the stored "do not ask again"
        // choice is read and saved here. If the user made that choice before, the session ends at
        // once without a box.
        const QString key = MessageBoxHelper::typeName(MessageBoxHelper::kQuitControl);
        if (m_presenter && m_presenter->isMessageBoxSuppressed(key.toStdString())) return options.onConfirm();
        options.onNeverShowConfirmed = [self, key](bool never) {
            if (never && self && self->m_presenter) self->m_presenter->setMessageBoxSuppressed(key.toStdString(), true);
        };
        showMiniConfirmMessageBox(MessageBoxHelper::kQuitControl, options, false);
        return;
    }
    showTypedMessageBox(MessageBoxHelper::kQuitControl, options);
}

// ---- Message boxes.

bool VideoMainWindow::canShowMessageBox() const {
    if (!isVisible() || isMinimized()) {
        ORVO_LOG_WARN(kTag) << "common_message_box result=blocked reason=host_hidden_or_minimized";
        return false;
    }
    return true;
}

// The order of the checks matters. A suppressed question counts as confirmed, even in a hidden
// window, and its action runs at once. A box held back by the notice rules or by a hidden window
// runs no callback, so the caller cannot wait for an answer. A type without a name is ignored.
void VideoMainWindow::showTypedMessageBox(int type, const VideoMessageBoxOptions& options) {
    const QString key = MessageBoxHelper::typeName(type);
    if (key.isEmpty()) return;
    if (m_presenter && m_presenter->isMessageBoxSuppressed(key.toStdString())) {
        if (options.onConfirm) options.onConfirm();
        return;
    }
    if (decideNoticePresentation(NoticeKind::kTypedMessageBox) == NoticePresentation::kSuppress) return;
    if (!canShowMessageBox()) return;
    // The caller's options are const, so a copy receives the handler that stores the choice. A
    // handler the caller had set for that purpose is replaced.
    VideoMessageBoxOptions withChoice = options;
    QPointer<VideoMainWindow> self(this);
    withChoice.onNeverShowConfirmed = [self, key](bool never) {
        if (never && self && self->m_presenter) self->m_presenter->setMessageBoxSuppressed(key.toStdString(), true);
    };
    auto* box = new VideoMessageBox(nullptr);
    box->setup(type, withChoice);
    // Has to come before the connections below, because it creates the frame that m_messageWindow
    // points to.
    showInFrame(box);
    connect(box, &VideoMessageBox::sigCloseWindow, m_messageWindow.data(), &VideoMessageFrame::closeFrame);
    // Enter answers the question as its confirm button does.
    m_messageWindow->setEnterKeyConfirm(true, 0);
    connect(m_messageWindow.data(), &VideoMessageFrame::sigOkBtnClicked, box, [box] { box->onOkClicked(); });
}

// Unlike the typed box, this one has no stored choice, so it asks on every call that is not held
// back. When it is held back, none of the three callbacks runs.
void VideoMainWindow::showQuestionMessageBox(const QString& title, const QString& text, const QString& confirmText,
                                             const QString& cancelText, std::function<void()> onConfirm,
                                             std::function<void()> onCancel, bool showIcon,
                                             std::function<void()> onClosed) {
    if (decideNoticePresentation(NoticeKind::kQuestionMessageBox) == NoticePresentation::kSuppress) return;
    if (!isVisible() || isMinimized()) {
        ORVO_LOG_INFO(kTag) << "Window is hide or minimized";
        return;
    }
    auto* box = new VideoQuestionMessageBox(nullptr);
    box->setup(title, text, confirmText, cancelText, std::move(onConfirm), std::move(onCancel));
    box->setIconVisible(showIcon);
    showInFrame(box);
    connect(box, &VideoQuestionMessageBox::sigCloseWindow, m_messageWindow.data(), &VideoMessageFrame::closeFrame);
    // Queued, so the caller's code runs after the frame has finished handling its close, and may
    // itself open another box.
    if (onClosed) {
        connect(m_messageWindow.data(), &VideoMessageFrame::sigWindowClose, this, std::move(onClosed),
                Qt::QueuedConnection);
    }
}

void VideoMainWindow::showInFrame(QWidget* box) {
    // One box at a time: a new one replaces the one shown.
    closeMessageWindow();
    auto* frame = new VideoMessageFrame(isMaximized(), this);
    // The question box has fixed places instead of a layout: its size, not
    // a size hint, is what the holder must fit.
    auto* holder = new ui_kit::CommonContentBox(box->size());
    holder->setContentWidget(box, 80);
    // The close signal may be handled when the frame is already gone. The guard then gives null,
    // which onMessageBoxClose takes as permission to clear the flag.
    QPointer<VideoMessageFrame> guard(frame);
    connect(frame, &VideoMessageFrame::sigWindowClose, this, [this, guard] { onMessageBoxClose(guard.data()); });
    // Covers a frame destroyed without reporting a close. The pointer is only compared in
    // onMessageBoxClose, never followed, since the object is being torn down at that moment.
    connect(frame, &QObject::destroyed, this, [this, frame] { onMessageBoxClose(frame); });
    connect(this, &VideoMainWindow::sigWindowMoved, frame, &VideoMessageFrame::onRefreshPosition, Qt::QueuedConnection);
    m_messageWindow = frame;
    m_messageBoxVisible = true;
    frame->setContentWidget(holder, true, false);
}

void VideoMainWindow::onMessageBoxClose(VideoMessageFrame* frame) {
    // A box that was replaced reports its close after the newer one shows:
    // only the box shown now clears the flag.
    if (frame && m_messageWindow && frame != m_messageWindow.data()) return;
    m_messageBoxVisible = false;
}

VideoMessageFrame* VideoMainWindow::messageWindow() const { return m_messageWindow.data(); }

void VideoMainWindow::closeMessageWindow() {
    if (VideoMessageFrame* frame = m_messageWindow) {
        // Forgotten before it is closed, so that handlers set off by closeFrame find no current
        // box and a nested call to this method does nothing.
        m_messageWindow = nullptr;
        m_messageBoxVisible = false;
        frame->closeFrame();
    }
}

// Ends the session in a fixed order: the other windows first, then the renders of this one, then
// this window. The last step goes through the content's queued signal, so the confirm handler that
// led here returns before onCloseMainWindow closes the box it belongs to.
void VideoMainWindow::closeSession() {
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::onCloseBtnClicked: close window";
    m_closeReason = UserExitSession;
    closeOtherSessionWindows();
    stopAllVideo();
    Q_EMIT m_contentWindow->sigCloseMainWindow();
}

// The session ends in every window that shows it: a torn-off window left
// open would keep it going.
void VideoMainWindow::closeOtherSessionWindows() {
    if (!m_presenter) return;
    // The windows are copied out first, because closing one can change the presenter's list while
    // it is being walked. The guarded pointers skip a window that an earlier close has already
    // destroyed.
    std::vector<QPointer<VideoMainWindow>> others;
    for (interfaces::IVideoWindow* window : m_presenter->videoWindows()) {
        auto* session = dynamic_cast<VideoMainWindow*>(window);
        if (session && session != this) others.emplace_back(session);
    }
    for (const QPointer<VideoMainWindow>& other : others) {
        if (other) other->requestCloseAsBusinessTransition();
    }
}

void VideoMainWindow::onCloseMainWindow() {
    ORVO_LOG_INFO(kTag) << "home_control_session_end result=success reason=close_main_window";
    closeMessageWindow();
    m_closeReason = UserExitSession;
    close();
}

// Closes nothing itself; it only records who asked.
void VideoMainWindow::closeControlWindowByUserSlot(bool byUser) {
    m_closeByUser = byUser;
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::closeControlWindowByUserSlot, byUser:" << byUser;
}

bool VideoMainWindow::requestCloseAsBusinessTransition() {
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::requestCloseAsBusinessTransition closeReason:"
                        << closeReasonName(BusinessTransition) << " tabCount:" << tabCount();
    // The reason is set first because close runs closeEvent before it returns, and the handover is
    // decided there. False means the close was refused for now; closeEvent has then arranged
    // another try.
    m_closeReason = BusinessTransition;
    return close();
}

void VideoMainWindow::closeAsUserExit() {
    m_closeReason = UserExitSession;
    close();
}

// Turns a close from the window system into a click on the close button. The window is brought
// back and shown first, because canShowMessageBox blocks the question in a hidden or minimised
// window, and the user's close would then seem to do nothing.
void VideoMainWindow::interceptClose() {
    bringBackFromMinimised();
    show();
    raise();
    activateWindow();
    onCloseBtnClicked();
    ORVO_LOG_INFO(kTag) << "video_window_close result=intercepted";
}

void VideoMainWindow::runCloseTransition() {
    // Only a business transition hands the role on; after a user exit the session is meant to end.
    // The missing cases are logged so that a session left without a primary window can be
    // explained.
    if (m_closeReason != BusinessTransition) return;
    bool promoted = false;
    if (!m_contentWindow) {
        ORVO_LOG_WARN(kTag) << "video_window_close_transition result=skipped reason=content_unavailable";
    } else if (!m_presenter) {
        ORVO_LOG_WARN(kTag) << "video_window_close_transition result=skipped reason=presenter_unavailable";
    } else {
        promoted = promoteSiblingToPrimary();
    }
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::closeEvent business transition promote result:" << promoted;
}

// Decides whether the window may go. Without a surface there is nothing to stop, and the close is
// accepted at once. Otherwise acceptance waits until the surface and its render are down, and only
// an accepted close saves the placement and gives up the mini tile.
void VideoMainWindow::closeEvent(QCloseEvent* event) {
    if (!m_videoWidget) return event->accept();
    // A spontaneous event comes from the window system. While video runs it is ignored and sent
    // through the close button's path, and a close that follows from there arrives as a plain
    // close call and passes this test.
    if (event->spontaneous() && !m_videoWidget->isStopped()) {
        event->ignore();
        interceptClose();
        return;
    }
    // The role is handed over while the surface still runs. The reason is then reset, so neither a
    // retry after a refusal nor the destructor hands it over a second time.
    if (!m_videoWidget->isStopped()) {
        runCloseTransition();
        m_closeReason = Unknown;
    }
    if (!closeSessionWindow()) {
        // The engine is still starting the render: once it answers (or
        // after a short while) the close is tried again, so a close made
        // during the start is not lost.
        event->ignore();
        m_closeRetryPending = true;
        m_closeRetryTimer->start();
        return;
    }
    m_closeRetryPending = false;
    m_closeRetryTimer->stop();
    saveWindowPlacement();
    leaveMiniTilingOnClose();
    event->accept();
}

void VideoMainWindow::leaveMiniTilingOnClose() {
    flushMiniOpacity();
    if (m_opacityHintTimer) m_opacityHintTimer->stop();
    if (!isMiniMode()) return;
    // Read before the slot is reset below, since the test depends on it. A detached window, or one
    // with a negative slot, held no tile, and the others need not move.
    const bool tiled = !m_miniState.detached && m_miniState.slotIndex >= 0;
    m_miniState.slotIndex = -1;
    // The leaving window is no tile any more: the others close up.
    if (tiled && m_presenter) retileMiniWindows(m_presenter.get());
}

void VideoMainWindow::retryRefusedClose() {
    if (!m_closeRetryPending) return;
    ORVO_LOG_INFO(kTag) << "video_window_close result=retried";
    // The timer, a frame and a connection can all call this for the same refusal. Clearing the
    // flag first makes one close out of them, and if that is refused too, closeEvent sets the flag
    // again.
    m_closeRetryPending = false;
    QPointer<VideoMainWindow> self(this);
    // The close waits for the event loop, because this method is also called from the handlers for
    // new frames and connections, and closing inside them would tear the window down beneath them.
    QTimer::singleShot(0, this, [self] {
        if (self) self->close();
    });
}

// Takes the video down in order: surface, then the engine's render, then the native render window.
// It can be called again after a refusal: a surface already stopped is skipped, and a render
// window already released gives true straight away.
bool VideoMainWindow::closeSessionWindow() {
    if (!m_videoWidget || m_videoWidget->isRenderWindowDeinitialized()) return true;
    if (!m_videoWidget->isStopped()) m_videoWidget->stopRenderSurface();
    if (m_presenter) {
        const int32_t screen = currentScreenId();
        // False asks the engine to stop drawing this screen. If it cannot yet, the render window
        // must stay, because the engine may still be drawing into it. A negative id means there is
        // no render to stop.
        if (screen >= 0 && !m_presenter->applyVideoTransform(screen, false)) {
            ORVO_LOG_WARN(kTag) << "video_window_close result=blocked reason=stop_failed";
            return false;
        }
    }
    if (!m_videoWidget->deinitRenderWindow()) {
        ORVO_LOG_WARN(kTag) << "video_window_close result=blocked reason=deinit_failed";
        return false;
    }
    return true;
}

// Sees X11 events before Qt does. Returning true ends their handling here; whatever is not caught
// goes to the base class.
bool VideoMainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType == "xcb_generic_event_t" && QX11Info::isPlatformX11()) {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The render surface's keyboard grab (and its release) moves no
        // focus: taken as focus changes they would flip the window's
        // activation, and with it the grab, back and forth.
        if (isKeyboardGrabFocusEvent(event)) return true;
        // The top bit marks an event sent by another client, so it is masked off before comparing.
        // A client message, type 33, sent that way arrives as 161, and 161 & 0x7f is 33 again.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
            xcb_connection_t* connection = QX11Info::connection();
            // Asks the server for the atom behind a name, which costs a round trip. The reply is
            // allocated by the library and freed here, which is harmless for null too. Without a
            // reply the result is the empty atom.
            auto intern = [connection](const char* name) -> xcb_atom_t {
                xcb_intern_atom_reply_t* reply =
                    xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
                const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
                free(reply);
                return atom;
            };
            // The cheap tests on format and window stand first, so the atoms are looked up only
            // for messages meant for this window.
            if (client->format == 32 && client->window == winId() && client->type == intern("WM_PROTOCOLS") &&
                client->data.data32[0] == intern("WM_DELETE_WINDOW")) {
                interceptClose();
                *result = 0;
                // The request ends here, so Qt makes no close event of it. Whether the window
                // closes is left to the path that interceptClose started.
                return true;
            }
        }
    }
    return ui_kit::BasicMainWindow::nativeEvent(eventType, message, result);
}

}  // namespace client_ui::video_ui
