#pragma once

// For tests: a remote-assistance page that writes down every call of its
// presenter, one short line per call, and keeps the last settings and
// history it was shown. GUI thread only, as the page.

#include <string>
#include <vector>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"

namespace client_core::remote_assist::testing {

class RecordingPageView : public IRemoteAssistPageView {
public:
    std::vector<std::string> calls;
    RemoteAssistSettingsViewData settings;
    std::vector<RemoteAssistHistoryItemData> history;
    RemoteAssistShareTextData shared;
    RemoteAssistConnectErrorData error;

    // The calls since the last take, and forgets them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    bool saw(const std::string& call) const {
        for (const auto& c : calls) {
            if (c == call) return true;
        }
        return false;
    }

    void showRemoteAssistSettings(const RemoteAssistSettingsViewData& data) override {
        settings = data;
        calls.push_back("settings " + data.assistId);
    }
    void showHistoryList(const std::vector<RemoteAssistHistoryItemData>& items) override {
        history = items;
        calls.push_back("history " + std::to_string(items.size()));
    }
    void setHistoryLoading(bool loading) override { calls.push_back(std::string("loading ") + on(loading)); }
    void updateHistoryItem(const RemoteAssistHistoryItemState& s) override {
        calls.push_back("item " + s.id + " " + s.publisherDeviceId + " " + std::to_string(s.favorite));
    }
    void showFavoriteResult(const RemoteAssistFavoriteResult& r) override {
        calls.push_back(std::string("favorite ") + on(r.succeeded) + " own " + on(r.ownDevice));
    }
    void showNetworkErrorToast() override { calls.push_back("network error"); }
    void setRemoteAssistSwitch(bool value) override { calls.push_back(std::string("switch ") + on(value)); }
    void setSettingsEnabled(bool enabled) override { calls.push_back(std::string("settings enabled ") + on(enabled)); }
    void showServerUnreachable() override { calls.push_back("server unreachable"); }
    void showCustomVerifyCodeDialog(const RemoteAssistCustomCodeDialogData& d) override {
        calls.push_back("custom dialog mode " + std::to_string(d.mode) + " type " + std::to_string(d.verifyType) +
                        " restore " + on(d.restoreOnCancel));
    }
    void showCopiedTip() override { calls.push_back("copied tip"); }
    void hideCopiedTip() override { calls.push_back("hide copied tip"); }
    void copyShareText(const RemoteAssistShareTextData& data) override {
        shared = data;
        calls.push_back("share " + data.link);
    }
    void showOperationFailed() override { calls.push_back("operation failed"); }
    void setPageAvailability(const RemoteAssistPageAvailability& a) override {
        calls.push_back(std::string("available ") + on(a.settingsAvailable) + " " + on(a.historyAvailable));
    }
    void showUserGuide(bool notifyShown, int32_t step) override {
        calls.push_back(std::string("guide ") + on(notifyShown) + " " + std::to_string(step));
    }
    void showPartnerDevice(const RemoteAssistPartnerData& p) override { calls.push_back("partner " + p.id); }
    void showAlreadyConnecting(const std::string& id) override { calls.push_back("already connecting " + id); }
    void startRemoteAssist(const RemoteAssistConnectData& d) override {
        calls.push_back("start " + d.id + " " + d.verifyCode + " " + std::to_string(d.source));
    }
    void showRemoteAssistStartLoginRequired(const RemoteAssistStartRequest& r) override {
        calls.push_back("login required " + r.id);
    }
    void setConnectLoading(const RemoteAssistConnectData& d) override { calls.push_back("connect loading " + d.id); }
    void startRemoteAssistFromHistory(const RemoteAssistPartnerData& p) override {
        calls.push_back("start from history " + p.id + " " + p.verifyCode);
    }
    void setConnectEnabled(bool enabled) override { calls.push_back(std::string("connect enabled ") + on(enabled)); }
    void setPartnerIdText(const std::string& text, bool highlight) override {
        calls.push_back("partner text '" + text + "'" + (highlight ? " highlighted" : ""));
    }
    void showSmartPasteCard(const RemoteAssistSmartPasteCardData& d) override {
        calls.push_back("card " + std::to_string(d.state) + " " + d.verifyCode);
    }
    void remoteControlFinish() override { calls.push_back("finish"); }
    void showPasswordPrompt(const RemoteAssistPasswordPromptData& d) override {
        calls.push_back("password prompt " + d.deviceId + (d.showError ? " error" : ""));
    }
    void showPasswordError() override { calls.push_back("password error"); }
    void closePasswordPrompt() override { calls.push_back("close password prompt"); }
    void showWaitingPrompt(const std::string& id) override { calls.push_back("waiting " + id); }
    void closePrompts() override { calls.push_back("close prompts"); }
    void setCurrentPartner(const RemoteAssistPartnerData& p) override {
        calls.push_back("current partner " + p.id + " " + p.verifyCode);
    }
    void showConnectError(const RemoteAssistConnectErrorData& e) override {
        error = e;
        calls.push_back("connect error " + e.deviceId + " kind " + std::to_string(e.kind));
    }

private:
    static const char* on(bool value) { return value ? "1" : "0"; }
};

}  // namespace client_core::remote_assist::testing
