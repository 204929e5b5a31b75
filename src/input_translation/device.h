#pragma once

// One end of an input path: the local end whose raw events are translated or
// the remote end for which common events are produced. It carries its kind,
// its pre- and post-processor, the geometry the transformers scale pointer
// positions by, and an optional description document. Not thread-safe: the
// translator's registry serialises every use.

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "input_translation/device_kind.h"
#include "input_translation/event_processors.h"

inline constexpr int32_t kFileOpenFailed = -10;
// A description text that does not parse; nothing is written.
inline constexpr int32_t kInvalidDescription = -11;

class Device {
public:
    Device(int32_t kind, std::unique_ptr<PreProcessor> preProcessor, std::unique_ptr<PostProcessor> postProcessor);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int32_t kind() const { return kind_; }

    // The staged event of a valid raw event text, else none.
    std::unique_ptr<StagedEvent> preprocess(const std::string& json) const;
    // Hands the finished event to the post-processor; nothing without one.
    void postprocess(CommonEvent& event) const;
    bool hasPostProcessor() const { return postProcessor_ != nullptr; }

    const InputSize& size() const { return size_; }
    const InputSize& secondSize() const { return secondSize_; }
    const InputArea& area() const { return area_; }
    void setSizes(const InputSize& size, const InputSize& secondSize);
    void setArea(const InputArea& area);

    // The description read from `path` as compact JSON; a file that cannot
    // be read or does not parse keeps the earlier description. Empty text
    // when the file cannot be opened or the description is null.
    std::string loadDescription(const std::string& path);
    // Parses `json` into the description and writes it to `path` with
    // four-space indentation: 0; kInvalidDescription, file untouched, when
    // `json` does not parse; kFileOpenFailed when the file cannot be opened
    // or written.
    int32_t saveDescription(const std::string& path, const std::string& json);

private:
    // Windows devices read and write their description files in binary mode.
    const char* fileMode(bool write) const;

    int32_t kind_;
    std::unique_ptr<PreProcessor> preProcessor_;
    std::unique_ptr<PostProcessor> postProcessor_;
    InputSize size_;
    InputSize secondSize_;
    InputArea area_;
    rapidjson::Document description_;
};

class WindowsDevice final : public Device {
public:
    WindowsDevice();
};

class AndroidDevice final : public Device {
public:
    AndroidDevice();
};

class IOSDevice final : public Device {
public:
    IOSDevice();
};

class MacDevice final : public Device {
public:
    MacDevice();
};

// The device of `kind`, or none for a kind outside 0..3.
std::unique_ptr<Device> makeDevice(int32_t kind);
