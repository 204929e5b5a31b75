#include "client_ui/shell/features/video_ui/home_notice.h"

namespace client_ui::video_ui {
namespace {

HomeToastSink& sink() {
    static HomeToastSink installed;
    return installed;
}

}  // namespace

void setHomeToastSink(HomeToastSink next) { sink() = std::move(next); }

bool showHomeToast(const QString& text, int kind) {
    if (!sink()) return false;
    sink()(text, kind);
    return true;
}

}  // namespace client_ui::video_ui
