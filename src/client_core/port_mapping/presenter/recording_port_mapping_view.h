#pragma once

// For tests: a port-mapping view that records every call of its presenter,
// by name and with the last arguments. Used on the GUI thread only, like
// the window it stands in for.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "client_core/port_mapping/presenter/port_mapping_view.h"

namespace port_mapping::testing {

class RecordingPortMappingView : public IPortMappingView {
public:
    void render(const PortMappingViewState& state) override {
        calls.push_back("render");
        states.push_back(state);
    }
    void openRuleEditor(const std::optional<PortMappingRuleDraft>& draft) override {
        calls.push_back("openRuleEditor");
        editorDraft = draft;
    }
    void showRuleValidation(const PortMappingRuleValidation& value) override {
        calls.push_back("showRuleValidation");
        validation = value;
    }
    void closeRuleEditor() override { calls.push_back("closeRuleEditor"); }
    void showOperationFailed() override { calls.push_back("showOperationFailed"); }
    void showRuleLimitReached(std::int32_t maximum) override {
        calls.push_back("showRuleLimitReached " + std::to_string(maximum));
    }
    void confirmDeleteRule(std::uint64_t ruleId, const std::string& ruleName) override {
        calls.push_back("confirmDeleteRule " + std::to_string(ruleId) + " " + ruleName);
    }
    void confirmTakeOver(bool secondScreen) override {
        calls.push_back(std::string("confirmTakeOver ") + (secondScreen ? "second_screen" : "controlled"));
    }
    void confirmDisablePortForwarding() override { calls.push_back("confirmDisablePortForwarding"); }
    void showConnectionLost() override { calls.push_back("showConnectionLost"); }
    void closeWindow() override { calls.push_back("closeWindow"); }

    std::size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
    // The calls other than render, in order.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [](const auto& c) { return c != "render"; });
        return out;
    }
    std::optional<PortMappingViewStatus> lastStatus() const {
        return states.empty() ? std::nullopt : std::optional(states.back().status);
    }
    void clear() {
        calls.clear();
        states.clear();
    }

    std::vector<std::string> calls;
    std::vector<PortMappingViewState> states;
    std::optional<PortMappingRuleDraft> editorDraft;
    PortMappingRuleValidation validation;
};

}  // namespace port_mapping::testing
