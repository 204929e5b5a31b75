#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"

#include "client_core/config/user_device_preference_store.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/utils/log_stream.h"
#include "utils/log/log.h"

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {

namespace {

constexpr char kTag[] = "Client.Control";

int flag(bool value) { return value ? 2 : 1; }

void append(int operation, const QString& name, const QVariantMap& attributes, MenuChangeList& list) {
    list.append(MenuItemSpec{attributes, operation, name});
}

void restyle(const QString& name, const QVariantMap& attributes, MenuChangeList& list) {
    append(ui_kit::kRestyle, name, attributes, list);
}

void check(const QString& name, bool checked, MenuChangeList& list) {
    appendItemUpdate(name, {{"check_state", flag(checked)}}, list);
}

QString sizeText(int width, int height) { return ui_text::kWidthByHeight.arg(width).arg(height); }

QString modeParameter(const DisplayMode& m) {
    return QStringLiteral("%1x%2x%3x%4").arg(m.width).arg(m.height).arg(m.pixelWidth).arg(m.pixelHeight);
}

QVariantMap resolutionRadio(const QString& text, const QString& parameter) {
    return {{"text", text},
            {"type", "radio_button"},
            {"left_icon", "new_menu_radio"},
            {"group_id", kResolutionGroup},
            {"method", "changeScreenResolution"},
            {"string_param", parameter}};
}

// Where a matching mode went: into the display section (1) or into the
// "Other Resolutions" sub-menu (2).
struct MatchedMode {
    QString text;
    int where = 0;
};

void addResolutionItem(const SessionMenuState& state, const DisplayMode& mode, const QString& parent, int where,
                       MatchedMode& match, MenuChangeList& list) {
    const QString text = resolutionItemText(mode);
    append(where == 1 ? ui_kit::kInsertBefore : ui_kit::kInsertAfter, parent,
           resolutionRadio(text, modeParameter(mode)), list);
    if (mode.sameAs(state.currentMode)) match = {text, where};
}

void addUnsupportedResolutionNotice(MenuChangeList& list, const QString& parent, int kind) {
    append(kind, parent,
           {{"type", "label"},
            {"notice_text", ui_text::kDueToSystemLimitationsSomeResolutionsCannot},
            {"left_icon", "new_menu_no_support_resolution"}},
           list);
}

void addSplit(const QString& parent, MenuChangeList& list, const QVariantMap& extra = {}) {
    QVariantMap attributes = extra;
    attributes.insert("type", "split");
    append(ui_kit::kInsertAfter, parent, attributes, list);
}

void addScaleItem(const SessionMenuState& state, int scale, int kind, const QString& parent, const QString& anchor,
                  MenuChangeList& list) {
    QString text = ui_text::kScale1.arg(scale);
    if (scale == state.recommendedScale) text = QStringLiteral("%1%2").arg(text, ui_text::kRecommend);
    QVariantMap attributes{{"text", text},
                           {"type", "radio_button"},
                           {"left_icon", "new_menu_radio"},
                           {"group_id", kResolutionGroup},
                           {"method", "changeDpiScale"},
                           {"int_param", scale},
                           {"check_state", flag(scale == state.currentScale)}};
    if (!anchor.isEmpty()) attributes.insert("anchor", anchor);
    append(kind, parent, attributes, list);
}

bool followLocalVisible(const SessionMenuState& state) {
    if (state.remoteAssist) return false;
    if (state.platform != kPlatformLinux && state.platform != kPlatformMacOs) return true;
    const bool supported = state.supports("follow_local");
    static thread_local uint64_t calls = 0;
    if (calls++ % 100 == 0) {
        ORVO_LOG_INFO(kTag) << "follow_local_menu result=" << (supported ? "visible" : "hidden")
                            << " platform=" << state.platform
                            << " feature=follow_local supported=" << (supported ? 1 : 0);
    }
    return supported;
}

}  // namespace

void appendItemUpdate(const QString& name, const QVariantMap& attributes, MenuChangeList& list) {
    append(ui_kit::kUpdate, name, attributes, list);
}

void setItemVisible(const QString& name, bool visible, MenuChangeList& list) {
    appendItemUpdate(name, {{"visible", flag(visible)}}, list);
}

QString resolutionItemText(const DisplayMode& mode) {
    QString text = sizeText(mode.width, mode.height);
    if (mode.pixelWidth > 0 && mode.width > 0 && mode.pixelWidth / mode.width > 1) text += QStringLiteral(" (HiDPI)");
    return text;
}

DisplayMode shownSize(const DisplayMode& mode, int platform) {
    if (platform == kPlatformLinux && mode.pixelWidth >= 1 && mode.pixelHeight >= 1) {
        return {mode.pixelWidth, mode.pixelHeight, mode.pixelWidth, mode.pixelHeight};
    }
    return {mode.width, mode.height, mode.width, mode.height};
}

void initResolutionItems(const SessionMenuState& state, bool sessionMenu, MenuChangeList& list) {
    if (!state.hasPresenter) return;
    const QString parent = sessionMenu ? QStringLiteral("display") : QStringLiteral("root");
    const bool macOs = state.platform == kPlatformMacOs;

    const bool followLocal = followLocalVisible(state);
    appendItemUpdate("follow_local",
                     {{"text", ui_text::kKeepHostResolution1.arg(sizeText(state.localWidth, state.localHeight))},
                      {"string_param", "0 x 0"},
                      {"visible", flag(followLocal)}},
                     list);

    if (sessionMenu && state.superScreen) {
        restyle("display", {{"left_icon", "new_menu_enter_super_screen"}}, list);
    } else if (sessionMenu && state.virtualScreen) {
        restyle("display", {{"left_icon", "new_menu_virtual_screen"}}, list);
    }

    const DisplayMode current = shownSize(state.currentMode, state.platform);
    const DisplayMode original = shownSize(state.originalMode, state.platform);
    const QString followRemoteText =
        original.width >= 1 && original.height >= 1
            ? ui_text::kFollowClientResolution1.arg(sizeText(original.width, original.height))
            : ui_text::kFollowClientResolution;
    appendItemUpdate(
        "follow_remote",
        {{"text", followRemoteText}, {"string_param", "-1 x -1"}, {"visible", flag(!state.remoteAssist && !macOs)}},
        list);
    appendItemUpdate("resolution_ratio",
                     {{"text", state.remoteAssist ? ui_text::kResolution : ui_text::kOtherResolutions}}, list);

    MatchedMode match;
    if (macOs) {
        const int n = state.modes.size();
        if (n < 6) {
            setItemVisible("resolution_ratio", false, list);
        } else {
            for (int i = 5; i < n; ++i)
                addResolutionItem(state, state.modes[i], "resolution_ratio_menu", 2, match, list);
            if (!state.builtInDisplay) {
                addSplit("resolution_ratio_menu", list);
                addUnsupportedResolutionNotice(list, "resolution_ratio_menu", ui_kit::kInsertAfter);
            }
        }
        // Inserted each as first child, last first, so the first five stand
        // in list order at the top of the section.
        for (int i = std::min(n, 5) - 1; i >= 0; --i) addResolutionItem(state, state.modes[i], parent, 1, match, list);
        if (n < 6 && !state.builtInDisplay) addUnsupportedResolutionNotice(list, parent, ui_kit::kInsertBefore);
    } else {
        for (const DisplayMode& mode : state.modes) {
            const DisplayMode shown = shownSize(mode, state.platform);
            const QString text = sizeText(shown.width, shown.height);
            append(ui_kit::kInsertAfter, "resolution_ratio_menu", resolutionRadio(text, modeParameter(mode)), list);
            if (shown.width == current.width && shown.height == current.height) match = {text, 2};
        }
    }

    const bool localMatches = state.localWidth == current.width && state.localHeight == current.height;
    if (state.remoteAssist) {
        if (!match.text.isEmpty()) check(match.text, true, list);
    } else if (followLocal && localMatches) {
        QVariantMap attributes{{"check_state", 2}};
        if (!macOs) attributes.insert("enable", 2);
        appendItemUpdate("follow_local", attributes, list);
    } else if (macOs) {
        if (!match.text.isEmpty()) {
            if (match.where == 2) check("resolution_ratio", true, list);
            check(match.text, true, list);
        }
    } else if (original.width == current.width && original.height == current.height) {
        appendItemUpdate("follow_remote", {{"check_state", 2}, {"enable", 2}}, list);
    } else if (!match.text.isEmpty()) {
        check("resolution_ratio", true, list);
        check(match.text, true, list);
    }
}

void initScaleAndScreenItems(const SessionMenuState& state, bool sessionMenu, MenuChangeList& list) {
    if (!state.hasPresenter) return;
    const QString parent = sessionMenu ? QStringLiteral("display") : QStringLiteral("root");
    if (sessionMenu && !state.screenDisplayName.isEmpty()) {
        restyle("display", {{"text", state.screenDisplayName}}, list);
    }
    if (state.platform != kPlatformWindows && state.platform != kPlatformLinux &&
        state.platform != kPlatformVivirIdizavi) {
        setItemVisible("other_scale", false, list);
        return;
    }
    const bool scaleSupport = state.captureSettingLevel >= 5;
    addSplit(parent, list, {{"anchor", "resolution_ratio"}, {"visible", flag(!state.scales.isEmpty())}});

    if (state.scales.isEmpty() || !scaleSupport) {
        append(ui_kit::kInsertAfter, parent,
               {{"text", ui_text::kScale},
                {"type", "radio_button"},
                {"left_icon", "new_menu_radio"},
                {"group_id", kResolutionGroup},
                {"method", "dpiScaleSetting"},
                {"int_param", scaleSupport ? 2 : 1},
                {"check_state", 1}},
               list);
        setItemVisible("other_scale", false, list);
    } else {
        QVector<int> larger;
        for (int scale : state.scales) {
            if (scale <= 200) {
                addScaleItem(state, scale, ui_kit::kInsertBefore, parent, "other_scale", list);
            } else {
                larger.append(scale);
            }
        }
        for (int scale : larger) addScaleItem(state, scale, ui_kit::kInsertAfter, "other_scale_menu", {}, list);
        if (larger.isEmpty()) {
            setItemVisible("other_scale", false, list);
        } else {
            appendItemUpdate("other_scale",
                             {{"check_state", flag(state.currentScale >= 201)}, {"text", ui_text::kOtherScales}}, list);
        }
    }

    QVariantMap screenEntry{
        {"type", "cmd_button"}, {"group_id", kResolutionGroup}, {"check_state", 2}, {"int_param", state.screenIndex}};
    if (state.superScreen) {
        screenEntry.insert("text", ui_text::kExitUniversalScreen2);
        screenEntry.insert("left_icon", "new_menu_quit_super_screen");
        screenEntry.insert("method", "quitSuperScreen");
    } else if (state.virtualScreen && scaleSupport) {
        screenEntry.insert("text", ui_text::kRemoveVirtualScreen);
        screenEntry.insert("left_icon", "new_menu_remove_virtual_screen");
        screenEntry.insert("method", "removeVirtualDisplay");
    } else if (state.lists("manual_super_screen") && !state.remoteAssist) {
        screenEntry.insert("text", ui_text::kSwitchToSuperScreen);
        screenEntry.insert("left_icon", "new_menu_enter_super_screen");
        screenEntry.insert("method", "switchSuperScreen");
    } else {
        return;
    }
    addSplit(parent, list, {{"visible", 2}});
    append(ui_kit::kInsertAfter, parent, screenEntry, list);
}

void initVolumeItems(const SessionMenuState& state, MenuChangeList& list) {
    if (state.platform == kPlatformMacOs && !state.peerProvidesSound) {
        restyle("volume_control", {{"enable", 1}}, list);
        addSplit("volume", list);
        append(ui_kit::kInsertAfter, "volume",
               {{"type", "label"},
                {"notice_text", ui_text::kTheHostDeviceOSVersionIsToo},
                {"left_icon", "new_menu_no_support_resolution"}},
               list);
    }
    appendItemUpdate("volume_control", {{"int_param", static_cast<int>(state.playbackVolume * 100)}}, list);
}

void initMiniWindowOpacityItem(const SessionMenuState& state, MenuChangeList& list) {
    const double opacity = std::clamp(state.miniWindowOpacity, 0.1, 1.0);
    appendItemUpdate("mini_window_opacity_control", {{"int_param", static_cast<int>(std::lround(opacity * 100))}},
                     list);
}

void initFileTransferItem(const SessionMenuState& state, MenuChangeList& list) {
    QVariantMap attributes{{"visible", 2}};
    if (!state.supports("file_trans_v4")) {
        attributes.insert("enable", 1);
        attributes.insert("right_tips_text", ui_text::kComingSoon);
    }
    appendItemUpdate("file_transfer", attributes, list);
}

void initFullScreenItems(const SessionMenuState& state, MenuChangeList& list) {
    setItemVisible("fullscreen", !state.fullScreen, list);
    setItemVisible("quit_fullscreen", state.fullScreen, list);
}

void initQualityItems(const SessionMenuState& state, MenuChangeList& list) {
    if (!state.hasPresenter) return;
    static const QString* const kAutoNames[] = {&ui_text::kClear, &ui_text::kLowCostMode, &ui_text::kHighDefinition,
                                                &ui_text::kOriginalImage};
    const int autoLevel = state.autoQualityLevel;
    restyle("quality_auto",
            {{"text", autoLevel >= 0 && autoLevel <= 3 ? ui_text::kAuto1.arg(*kAutoNames[autoLevel]) : ui_text::kAuto}},
            list);

    int level = state.qualityLevel;
    int bitrate = state.storedCustomBitrate;
    if (level == 1) {
        level = 5;
        bitrate = 1;
    }
    bitrate = client_core::config::snapCustomBitrate(bitrate);
    static const QHash<int, QString> kQualityItems{
        {0, "quality_generally"}, {2, "quality_hd"}, {3, "quality_bluray"}, {4, "quality_auto"}, {5, "quality_custom"}};
    if (kQualityItems.contains(level)) check(kQualityItems.value(level), true, list);

    static const QHash<int, QString> kFrameItems{
        {30, "value_frame_30"}, {60, "value_frame_60"}, {90, "value_frame_120"}, {2147483647, "value_frame_max"}};
    if (kFrameItems.contains(state.frameRate)) {
        check(kFrameItems.value(state.frameRate), true, list);
    } else {
        ORVO_LOG_ERROR(kTag) << "video_menu_initialize result=failed reason=invalid_frame_rate";
    }

    restyle("quality_bluray", {{"enable", 2}, {"text", ui_text::kOriginalImage30M}}, list);
    restyle("quality_hd", {{"enable", 2}, {"text", ui_text::kHighDefinition14M}}, list);
    restyle("quality_generally", {{"enable", 2}, {"text", ui_text::kClear8M}}, list);
    appendItemUpdate("quality_custom",
                     {{"controlled_support", flag(state.captureSettingLevel >= 4)},
                      {"int_param", bitrate},
                      {"int_param_ex", state.maxCustomBitrate.value_or(500)},
                      {"text", ui_text::kCustom}},
                     list);

    if (state.supports("screen_chroma")) {
        appendItemUpdate("true_color",
                         {{"visible", flag(state.trueColorAvailable)},
                          {"check_state", flag(state.trueColorOn)},
                          {"string_param", "true_color"}},
                         list);
        appendItemUpdate("normal_color",
                         {{"visible", flag(state.trueColorAvailable)},
                          {"check_state", 2 - (state.trueColorOn ? 1 : 0)},
                          {"string_param", "normal_color"}},
                         list);
    } else {
        appendItemUpdate("true_color", {{"visible", 1}, {"check_state", 1}, {"string_param", "true_color"}}, list);
        appendItemUpdate("normal_color", {{"visible", 1}, {"check_state", 2}, {"string_param", "normal_color"}}, list);
    }
    if (state.supports("screen_hdr")) {
        appendItemUpdate("hdr", {{"check_state", flag(state.hdrOn)}, {"int_param", state.hdrOn ? 1 : 0}}, list);
    } else {
        setItemVisible("hdr", false, list);
    }
    if (!state.supports("custom_bitrate")) setItemVisible("quality_custom", false, list);
    for (const char* item : {"value_frame_30", "value_frame_60", "value_frame_120", "value_frame_max"}) {
        restyle(item, {{"enable", 2}}, list);
    }
}

void initWindowModeItems(const SessionMenuState& state, MenuChangeList& list) {
    if (!state.hasPresenter) return;
    restyle("keep_size", {{"shortcut", state.viewing ? QStringLiteral("Ctrl+0") : QString()}}, list);
    if (state.customZoom) {
        check("fit_window", false, list);
        check("keep_size", false, list);
    } else if (state.videoMode == 0) {
        check("keep_size", true, list);
    } else if (state.videoMode == 1) {
        check("fit_window", true, list);
    } else {
        ORVO_LOG_ERROR(kTag) << "video_menu_initialize result=failed reason=invalid_window_mode";
    }
    appendItemUpdate("mini_window_opacity", {{"enable", 2}}, list);
}

void initSafetyItems(const SessionMenuState& state, int menuKind, MenuChangeList& list) {
    const bool anySecurity = state.supports("disconnect_lock") || state.supports("remote_mute") ||
                             state.supports("screen_privacy_enhanced") || state.supports("privacy_wallpaper");
    if (!anySecurity || (menuKind & 2) != 0) {
        setItemVisible("safety", false, list);
        return;
    }
    if (state.supports("disconnect_lock")) {
        const bool on = state.hasPresenter && state.autoLockOn;
        appendItemUpdate("controlled_auto_lock",
                         {{"check_state", flag(on)},
                          {"int_param", on ? 1 : 0},
                          {"enable", flag(state.hasPresenter && state.autoLockCode != 0)}},
                         list);
    } else {
        setItemVisible("controlled_auto_lock", false, list);
    }
    if (state.supports("remote_mute")) {
        initControlledSoundItems(state, list);
    } else {
        setItemVisible("controlled_silent", false, list);
        setItemVisible("controlled_restore_volume", false, list);
    }

    bool displayOff = false;
    bool screensaver = false;
    if (state.hasPresenter && state.supports("controlled_update")) {
        // An outdated peer still offers the modes its platform has; choosing
        // one leads to the upgrade prompt.
        displayOff = state.lists("screen_privacy_enhanced");
        screensaver = state.lists("privacy_wallpaper");
    } else {
        displayOff = state.supports("screen_privacy_enhanced");
        screensaver = state.supports("privacy_wallpaper");
    }
    if (!displayOff && !screensaver) {
        setItemVisible("privacy_screen_mode", false, list);
        setItemVisible("privacy_screen_split", false, list);
        return;
    }
    const int mode = state.hasPresenter ? state.privacyMode : 1;
    check(mode == 3 ? "privacy_screen_turn_off_display"
                    : (mode == 2 ? "privacy_screen_black_screen" : "privacy_screen_disable"),
          true, list);
    if (!displayOff) setItemVisible("privacy_screen_turn_off_display", false, list);
    if (!screensaver) {
        setItemVisible("privacy_screen_black_screen", false, list);
        setItemVisible("privacy_screen_set_screensaver", false, list);
        setItemVisible("privacy_screen_set_screensaver_split", false, list);
    }
    appendItemUpdate("privacy_screen_mode", {{"text", ui_text::kHostPrivacyMode}}, list);
}

void initControlledSoundItems(const SessionMenuState& state, MenuChangeList& list) {
    if (!state.hasPresenter) return;
    const int m = state.muteCode;
    const int r = state.restoreSoundCode;
    appendItemUpdate("controlled_silent",
                     {{"check_state", flag(m == 2)}, {"int_param", m == 2 ? 1 : 0}, {"enable", flag(m != 0)}}, list);
    appendItemUpdate("controlled_restore_volume",
                     {{"check_state", flag(r == 1)}, {"int_param", r == 1 ? 1 : 0}, {"enable", flag(r != 0 && m == 2)}},
                     list);
}

void initMouseModeItems(const SessionMenuState& state, MenuChangeList& list) {
    const int mode = state.hasPresenter ? state.mouseMode : 0;
    const std::pair<const char*, int> items[] = {
        {"smart_mouse", 0}, {"use_master_control_mouse", 1}, {"use_controlled_mouse", 2}};
    for (const auto& [name, number] : items) {
        appendItemUpdate(name, {{"check_state", flag(number == mode)}, {"int_param", number == mode ? 1 : 0}}, list);
    }
}

void initPeripheralItems(const SessionMenuState& state, MenuChangeList& list) {
    if (state.hasPresenter && state.viewing) appendItemUpdate("peripheral", {{"enable", 1}}, list);
    setItemVisible("macos_keyboard_mapping", state.platform == kPlatformMacOs, list);
    if (!state.supports("smart_mouse")) {
        setItemVisible("peripheral", false, list);
        return;
    }
    setItemVisible("mouse", true, list);
    setItemVisible("mouse_mode", true, list);
    initMouseModeItems(state, list);
    const bool sendShortcuts = state.keyboardPriority == 0;
    appendItemUpdate("send_system_shortcuts_to_controlled",
                     {{"check_state", flag(sendShortcuts)}, {"int_param", sendShortcuts ? 1 : 0}}, list);
    setItemVisible("microphone", false, list);
    setItemVisible("open_microphone", false, list);
}

void initToolItems(const SessionMenuState& state, MenuChangeList& list) {
    if (state.hasPresenter) {
        appendItemUpdate("view_mode_enable",
                         {{"check_state", flag(state.viewing)}, {"int_param", state.viewing ? 1 : 0}}, list);
        appendItemUpdate(
            "view_mode_toolbar",
            {{"check_state", flag(state.viewing && state.viewToolbarVisible)}, {"enable", flag(state.viewing)}}, list);
    }
    appendItemUpdate("show_net_status",
                     {{"check_state", flag(state.showNetworkStatus)}, {"int_param", state.showNetworkStatus ? 1 : 0}},
                     list);
    if (state.lists("manual_transfer")) {
        const bool relay = state.hasPresenter && state.relayInUse;
        appendItemUpdate("use_relay", {{"check_state", flag(relay)}, {"int_param", relay ? 1 : 0}, {"visible", 2}},
                         list);
    } else {
        setItemVisible("use_relay", false, list);
    }
    appendItemUpdate("hide_ball",
                     {{"check_state", flag(!state.floatingBallShown)}, {"int_param", state.floatingBallShown ? 0 : 1}},
                     list);
    setItemVisible("wow_queue_notify_tool", false, list);
}

void initShortcutTexts(const SessionMenuState& state, MenuChangeList& list) {
    if (!state.shortcuts) return;
    const std::pair<const char*, const char*> bindings[] = {
        {"toggle_fullscreen", "fullscreen"},
        {"toggle_fullscreen", "quit_fullscreen"},
        {"hide_float_ball", "hide_ball"},
        {"exit_remote", "quit_control"},
        {"enable_privacy_screen", "privacy_screen_black_screen"},
        {"file_transfer", "file_transfer"},
        {"toggle_view_mode", "view_mode_enable"},
        {"toggle_view_toolbar", "view_mode_toolbar"},
        {"network_status", "show_net_status"},
        {"toggle_mini_window", "mini_window"},
        {"switch_next_monitor", "switch_next_screen"},
    };
    for (const auto& [action, item] : bindings) {
        restyle(item, {{"shortcut", state.shortcuts->value(action)}}, list);
    }
}

MenuChangeList buildSessionMenuChanges(const SessionMenuState& state) {
    MenuChangeList list;
    initResolutionItems(state, true, list);
    initVolumeItems(state, list);
    initMiniWindowOpacityItem(state, list);
    initFileTransferItem(state, list);
    initScaleAndScreenItems(state, true, list);
    initFullScreenItems(state, list);
    initQualityItems(state, list);
    initWindowModeItems(state, list);
    initSafetyItems(state, state.menuKind, list);
    initPeripheralItems(state, list);
    initToolItems(state, list);
    initShortcutTexts(state, list);
    if (state.childWindow) {
        setItemVisible("quit_control", false, list);
        setItemVisible("cloud_device_quit_control", false, list);
    }
    return list;
}

MenuChangeList buildScreenMenuChanges(const SessionMenuState& state) {
    MenuChangeList list;
    initResolutionItems(state, false, list);
    initScaleAndScreenItems(state, false, list);
    return list;
}

}  // namespace client_ui::video_ui
