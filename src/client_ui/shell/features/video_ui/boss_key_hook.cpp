#include "client_ui/shell/features/video_ui/boss_key_hook.h"

namespace client_ui::video_ui {
namespace {

std::function<void()>& installedToggle() {
    static std::function<void()> toggle;
    return toggle;
}

}  // namespace

void setBossKeyToggle(std::function<void()> toggle) { installedToggle() = std::move(toggle); }

bool toggleBossKey() {
    const std::function<void()> toggle = installedToggle();
    if (!toggle) return false;
    toggle();
    return true;
}

}  // namespace client_ui::video_ui
