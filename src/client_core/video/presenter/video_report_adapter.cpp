#include "client_core/video/presenter/video_report_adapter.h"

#include "shared/reporting/reporting_runtime.h"

namespace client_core::video {

std::optional<shared::reporting::ReportFields> VideoReportAdapter::toReportFields(const VideoReportEvent& event) {
    if (event.kind != 1) return std::nullopt;
    shared::reporting::ReportFields fields;
    for (const auto& [name, value] : event.fields) {
        std::visit([&fields, &name](const auto& v) { fields.add(name, v); }, value);
    }
    return fields;
}

VideoReportAdapter::Reporter VideoReportAdapter::createReporter() {
    return [](const VideoReportEvent& event) {
        if (event.kind == 0) {
            shared::reporting::reportFields(event.name, event.flag);
        } else if (auto fields = toReportFields(event)) {
            shared::reporting::reportFields(event.name, std::move(*fields), event.flag);
        }
    };
}

}  // namespace client_core::video
