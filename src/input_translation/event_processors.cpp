#include "input_translation/event_processors.h"

#include "input_translation/device_kind.h"

namespace {

template <typename Event>
std::unique_ptr<StagedEvent> stageIfValid(const std::string& json) {
    auto event = std::make_unique<Event>(json);
    if (!event->valid()) return nullptr;
    return event;
}

}  // namespace

WindowsPreProcessor::WindowsPreProcessor() : PreProcessor(kDeviceKindWindows) {}
std::unique_ptr<StagedEvent> WindowsPreProcessor::process(const std::string& json) const {
    return stageIfValid<WindowsStagedEvent>(json);
}

AndroidPreProcessor::AndroidPreProcessor() : PreProcessor(kDeviceKindAndroid) {}
std::unique_ptr<StagedEvent> AndroidPreProcessor::process(const std::string& json) const {
    return stageIfValid<AndroidStagedEvent>(json);
}

IOSPreProcessor::IOSPreProcessor() : PreProcessor(kDeviceKindIOS) {}
std::unique_ptr<StagedEvent> IOSPreProcessor::process(const std::string& json) const {
    return stageIfValid<IOSStagedEvent>(json);
}

MacPreProcessor::MacPreProcessor() : PreProcessor(kDeviceKindMac) {}
std::unique_ptr<StagedEvent> MacPreProcessor::process(const std::string& json) const {
    return stageIfValid<MacStagedEvent>(json);
}

WindowsPostProcessor::WindowsPostProcessor() : PostProcessor(kDeviceKindWindows) {}
void WindowsPostProcessor::process(CommonEvent&) const {}

MacPostProcessor::MacPostProcessor() : PostProcessor(kDeviceKindMac) {}
void MacPostProcessor::process(CommonEvent&) const {}
