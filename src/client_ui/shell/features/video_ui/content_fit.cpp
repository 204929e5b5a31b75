#include "client_ui/shell/features/video_ui/content_fit.h"

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {

namespace {

bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

int roundToInt(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

ScrollLayout computeScrollLayout(const ScrollLayoutInput& in) {
    ScrollLayout out;
    if (in.area_width <= 0 || in.area_height <= 0 || in.content_width <= 0 || in.content_height <= 0 ||
        !positiveFinite(in.device_pixel_ratio)) {
        return out;
    }
    const double dpr = in.device_pixel_ratio;
    const int deviceAreaWidth = roundToInt(dpr * in.area_width);
    const int deviceAreaHeight = roundToInt(dpr * in.area_height);
    const int verticalBar = deviceAreaHeight < in.content_height ? in.vertical_bar_extent : 0;
    const int horizontalBar = deviceAreaWidth < in.content_width ? in.horizontal_bar_extent : 0;
    const int availWidth = roundToInt(std::max(0, in.area_width - verticalBar) * dpr);
    const int availHeight = roundToInt(std::max(0, in.area_height - horizontalBar) * dpr);

    out.horizontal_scroll = availWidth < in.content_width;
    out.vertical_scroll = availHeight < in.content_height;
    out.view_width = std::max(0, in.area_width - (out.vertical_scroll ? in.vertical_bar_extent : 0));
    out.view_height = std::max(0, in.area_height - (out.horizontal_scroll ? in.horizontal_bar_extent : 0));
    out.view_width_copy = out.view_width;
    out.view_height_copy = out.view_height;
    out.view_device_width = roundToInt(out.view_width * dpr);
    out.view_device_height = roundToInt(out.view_height * dpr);
    out.maximum_left = std::max(0, in.content_width - out.view_device_width);
    out.maximum_top = std::max(0, in.content_height - out.view_device_height);
    out.crop_left = std::clamp(in.requested_left, 0, out.maximum_left);
    out.crop_top = std::clamp(in.requested_top, 0, out.maximum_top);
    return out;
}

StreamerTransform computeStreamerTransform(int sourceWidth, int sourceHeight, int cropWidth, int cropHeight,
                                           int cropLeft, int cropTop, float scaleX, float scaleY) {
    StreamerTransform out;
    if (sourceWidth <= 0 || sourceHeight <= 0 || cropWidth <= 0 || cropHeight <= 0 || !positiveFinite(scaleX) ||
        !positiveFinite(scaleY)) {
        return out;
    }
    out.x_scale = scaleX;
    out.y_scale = scaleY;
    out.trans_x = static_cast<float>(cropWidth) < static_cast<float>(sourceWidth) * scaleX ? -float(cropLeft) : 0.0f;
    out.trans_y = static_cast<float>(cropHeight) < static_cast<float>(sourceHeight) * scaleY ? -float(cropTop) : 0.0f;
    return out;
}

FrameSize sourceFrameSize(int renderedWidth, int renderedHeight, float xScale, float yScale) {
    if (renderedWidth <= 0 || renderedHeight <= 0 || !positiveFinite(xScale) || !positiveFinite(yScale)) return {};
    const double width = renderedWidth / double(xScale);
    const double height = renderedHeight / double(yScale);
    // A scale near zero would give a size past int; such a frame is unusable.
    if (width > 1e9 || height > 1e9) return {};
    return {roundToInt(width), roundToInt(height)};
}

CropOffset computeZoomOffset(int frameWidth, int frameHeight, int viewWidth, int viewHeight, int cropLeft, int cropTop,
                             double oldZoom, double newZoom, int anchorX, int anchorY) {
    const CropOffset unchanged{cropLeft, cropTop};
    if (frameWidth <= 0 || frameHeight <= 0 || viewWidth <= 0 || viewHeight <= 0 || !positiveFinite(oldZoom) ||
        !positiveFinite(newZoom)) {
        return unchanged;
    }
    const long oldWidth = std::lround(frameWidth * oldZoom);
    const long oldHeight = std::lround(frameHeight * oldZoom);
    const long newWidth = std::lround(frameWidth * newZoom);
    const long newHeight = std::lround(frameHeight * newZoom);
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0) return unchanged;

    const double originX = viewWidth < oldWidth ? -double(cropLeft) : (viewWidth - oldWidth) * 0.5;
    const double originY = viewHeight < oldHeight ? -double(cropTop) : (viewHeight - oldHeight) * 0.5;
    auto keep = [](double anchor, double origin, double oldZ, double newZ, long limit) {
        const long value = std::lround(-(anchor - (anchor - origin) / oldZ * newZ));
        return static_cast<int>(std::clamp<long>(value, 0, limit));
    };
    CropOffset out;
    if (newWidth > viewWidth) out.left = keep(anchorX, originX, oldZoom, newZoom, newWidth - viewWidth);
    if (newHeight <= viewHeight) return out;
    out.top = keep(anchorY, originY, oldZoom, newZoom, newHeight - viewHeight);
    return out;
}

namespace {

// Equal within 0.001, or equal as floating-point numbers relative to their
// size (the same tolerance as qFuzzyCompare).
bool sameAspect(double a, double b) {
    const double difference = std::abs(a - b);
    return difference < 0.001 || difference * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}  // namespace

std::optional<WindowSize> aspectFitWindowSize(const AspectFitInput& in) {
    if (!in.shown || in.video_mode == 0 || in.full_screen || in.maximised || in.minimised) return std::nullopt;
    if (in.content_width < 1 || in.content_height < 1 || in.remote_width < 1 || in.remote_height < 1) {
        return std::nullopt;
    }
    const double contentAspect = static_cast<double>(in.content_width) / in.content_height;
    const double remoteAspect = static_cast<double>(in.remote_width) / in.remote_height;
    if (sameAspect(contentAspect, remoteAspect)) return std::nullopt;
    const int title = std::max(0, in.title_height);
    if (contentAspect > remoteAspect) {
        return WindowSize{static_cast<int>(std::floor(remoteAspect * in.content_height)), in.content_height + title};
    }
    return WindowSize{in.content_width, static_cast<int>(std::floor(in.content_width / remoteAspect)) + title};
}

double clampViewingZoom(double zoom) {
    if (!std::isfinite(zoom)) return 1.0;
    return std::clamp(zoom, kMinimumViewingZoom, kMaximumViewingZoom);
}

}  // namespace client_ui::video_ui
