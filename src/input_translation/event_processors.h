#pragma once

// The per-kind steps around a transformer: a device's pre-processor turns a
// raw event text into a staged event of its kind; a post-processor sees the
// finished common event meant for its device. They hold only their kind and
// may be used from several threads at once.

#include <cstdint>
#include <memory>
#include <string>

#include "input_translation/common_event.h"
#include "input_translation/staged_event.h"

class PreProcessor {
public:
    explicit PreProcessor(int32_t kind) : kind_(kind) {}
    virtual ~PreProcessor() = default;
    // The staged event when the text is a valid event of this kind, else none.
    virtual std::unique_ptr<StagedEvent> process(const std::string& json) const = 0;
    int32_t kind() const { return kind_; }

private:
    int32_t kind_;
};

class PostProcessor {
public:
    explicit PostProcessor(int32_t kind) : kind_(kind) {}
    virtual ~PostProcessor() = default;
    virtual void process(CommonEvent& event) const = 0;
    int32_t kind() const { return kind_; }

private:
    int32_t kind_;
};

class WindowsPreProcessor final : public PreProcessor {
public:
    WindowsPreProcessor();
    std::unique_ptr<StagedEvent> process(const std::string& json) const override;
};

class AndroidPreProcessor final : public PreProcessor {
public:
    AndroidPreProcessor();
    std::unique_ptr<StagedEvent> process(const std::string& json) const override;
};

class IOSPreProcessor final : public PreProcessor {
public:
    IOSPreProcessor();
    std::unique_ptr<StagedEvent> process(const std::string& json) const override;
};

class MacPreProcessor final : public PreProcessor {
public:
    MacPreProcessor();
    std::unique_ptr<StagedEvent> process(const std::string& json) const override;
};

// Desktop peers take common events as they are.
class WindowsPostProcessor final : public PostProcessor {
public:
    WindowsPostProcessor();
    void process(CommonEvent& event) const override;
};

class MacPostProcessor final : public PostProcessor {
public:
    MacPostProcessor();
    void process(CommonEvent& event) const override;
};
