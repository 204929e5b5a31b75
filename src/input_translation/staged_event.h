#pragma once

// One raw input event of a source device, read from its JSON text and
// validated: what a pre-processor hands a transformer. Codes and positions
// stay in the source kind's terms. Lives within one translation call.

#include <cstdint>
#include <optional>
#include <string>

class StagedEvent {
public:
    StagedEvent(int32_t kind, std::string json) : kind_(kind), json_(std::move(json)) {}
    virtual ~StagedEvent() = default;

    int32_t kind() const { return kind_; }
    const std::string& json() const { return json_; }
    bool valid() const { return valid_; }

    // Fields as the accepted action fills them; the rest keep their defaults.
    std::string action = "unknown";
    int32_t button = -1;
    int32_t deltaX = 0;
    int32_t deltaY = 0;
    int32_t absX = 0;
    int32_t absY = 0;
    int32_t relX = 0;
    int32_t relY = 0;
    std::optional<int32_t> key;  // written only by key actions

protected:
    // Reads json() into the fields and sets valid(). Input that is not an
    // object, lacks a string "action", or carries a required member that is
    // not a 32-bit integer (or, for virtual keys, not a string) stays invalid.
    virtual void parse() = 0;
    void markValid() { valid_ = true; }

private:
    int32_t kind_;
    std::string json_;
    bool valid_ = false;
};

// Keyboard and mouse actions of a desktop (Windows or Mac) source.
class WindowsStagedEvent final : public StagedEvent {
public:
    explicit WindowsStagedEvent(std::string json);

protected:
    void parse() override;
};

class DeskCommonStagedEvent : public StagedEvent {
public:
    DeskCommonStagedEvent(int32_t kind, std::string json) : StagedEvent(kind, std::move(json)) {}

protected:
    void parse() override;
};

class MacStagedEvent final : public DeskCommonStagedEvent {
public:
    explicit MacStagedEvent(std::string json);
};

// Finger, keyboard and virtual-key actions of a mobile (Android or iOS) source.
class MobileCommonStagedEvent : public StagedEvent {
public:
    MobileCommonStagedEvent(int32_t kind, std::string json) : StagedEvent(kind, std::move(json)) {}

    // The content of "virtual_keys_config", itself a JSON text read later by
    // the transformer.
    std::string virtualKeysConfig;

protected:
    void parse() override;
};

class IOSStagedEvent final : public MobileCommonStagedEvent {
public:
    explicit IOSStagedEvent(std::string json);
};

class AndroidStagedEvent final : public MobileCommonStagedEvent {
public:
    explicit AndroidStagedEvent(std::string json);
};
