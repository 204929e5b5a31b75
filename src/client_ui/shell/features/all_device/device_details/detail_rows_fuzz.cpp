// The backend's device "details" rows (label, value pairs, split at NUL
// bytes) into the device detail dialog: never crashes, and every value shows
// as the text it is.

#include <QLabel>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "client_ui/shell/features/all_device/device_details/device_detail_scene.h"
#include "tests/support/offscreen_fuzz_application.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    utils::setLogLevel(::utils::kLogError);
    orvo_test::ensureOffscreenApplication("detail_rows_fuzz");
    std::vector<QString> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            fields.push_back(
                QString::fromUtf8(reinterpret_cast<const char*>(data + start), static_cast<int>(i - start)));
            start = i + 1;
        }
    }
    client_ui::all_device::DetailRows rows;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) rows.emplace_back(fields[i], fields[i + 1]);
    // The dialog's system-information card takes one record in its life.
    client_ui::all_device::SystemInfoScene card(nullptr);
    card.setSystemInfo(rows);
    for (QLabel* label : card.findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
            // A backend value must never reach a label that renders markup.
            for (const auto& row : rows) {
                if (!row.second.isEmpty() && label->text() == row.second) std::abort();
            }
        }
    }
    return 0;
}
