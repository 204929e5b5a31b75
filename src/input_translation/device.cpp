#include "input_translation/device.h"

#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "input_translation/json_document.h"

namespace {

constexpr size_t kFileBufferSize = 128;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Device::Device(int32_t kind, std::unique_ptr<PreProcessor> preProcessor, std::unique_ptr<PostProcessor> postProcessor)
    : kind_(kind), preProcessor_(std::move(preProcessor)), postProcessor_(std::move(postProcessor)) {}

Device::~Device() = default;

std::unique_ptr<StagedEvent> Device::preprocess(const std::string& json) const { return preProcessor_->process(json); }

void Device::postprocess(CommonEvent& event) const {
    if (postProcessor_) postProcessor_->process(event);
}

void Device::setSizes(const InputSize& size, const InputSize& secondSize) {
    size_ = size;
    secondSize_ = secondSize;
}

void Device::setArea(const InputArea& area) { area_ = area; }

const char* Device::fileMode(bool write) const {
    if (kind_ == kDeviceKindWindows) return write ? "wb" : "rb";
    return write ? "w" : "r";
}

std::string Device::loadDescription(const std::string& path) {
    File file(std::fopen(path.c_str(), fileMode(false)));
    if (!file) return {};
    rapidjson::Document parsed;
    const bool isJson = parseJsonFile(parsed, file.get());
    file.reset();
    if (isJson) description_.Swap(parsed);
    if (description_.IsNull()) return {};
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    description_.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
}

int32_t Device::saveDescription(const std::string& path, const std::string& json) {
    rapidjson::Document parsed;
    if (!parseJson(parsed, json)) return kInvalidDescription;
    description_.Swap(parsed);
    File file(std::fopen(path.c_str(), fileMode(true)));
    if (!file) return kFileOpenFailed;
    char buffer[kFileBufferSize];
    rapidjson::FileWriteStream stream(file.get(), buffer, sizeof buffer);
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);
    writer.SetIndent(' ', 4);
    description_.Accept(writer);
    stream.Flush();
    const bool writeFailed = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0 || writeFailed) return kFileOpenFailed;
    return 0;
}

WindowsDevice::WindowsDevice()
    : Device(kDeviceKindWindows, std::make_unique<WindowsPreProcessor>(), std::make_unique<WindowsPostProcessor>()) {}

AndroidDevice::AndroidDevice() : Device(kDeviceKindAndroid, std::make_unique<AndroidPreProcessor>(), nullptr) {}

IOSDevice::IOSDevice() : Device(kDeviceKindIOS, std::make_unique<IOSPreProcessor>(), nullptr) {}

MacDevice::MacDevice()
    : Device(kDeviceKindMac, std::make_unique<MacPreProcessor>(), std::make_unique<MacPostProcessor>()) {}

std::unique_ptr<Device> makeDevice(int32_t kind) {
    switch (kind) {
        case kDeviceKindWindows:
            return std::make_unique<WindowsDevice>();
        case kDeviceKindAndroid:
            return std::make_unique<AndroidDevice>();
        case kDeviceKindIOS:
            return std::make_unique<IOSDevice>();
        case kDeviceKindMac:
            return std::make_unique<MacDevice>();
        default:
            return nullptr;
    }
}
