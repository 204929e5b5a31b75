#include "server_core/business/input/mouse/cursor_state_sender.h"

#include <png.h>

#include <algorithm>
#include <limits>
#include <sstream>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host::business::input {
namespace {

constexpr char kTag[] = "Server.Input";
constexpr std::uint8_t kOpaqueAlpha = 17;

struct PngOutput {
    std::string bytes;
};

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (length > output->bytes.max_size() - output->bytes.size()) png_error(png, "png output too large");
    output->bytes.append(reinterpret_cast<const char*>(data), length);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; this function keeps no C++ object with a
// destructor alive across the setjmp.
bool writePng(const std::string& rgba, std::uint32_t width, std::uint32_t height, PngOutput& output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignorePngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, appendPng, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(rgba.data() + row * stride));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct OpaqueBox {
    bool any = false;
    std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

OpaqueBox opaqueBox(const CursorRecord& record) {
    OpaqueBox box;
    for (std::int32_t row = 0; row < record.height; ++row) {
        for (std::int32_t column = 0; column < record.width; ++column) {
            const std::size_t alpha = (static_cast<std::size_t>(row) * record.width + column) * 4 + 3;
            if (alpha >= record.pixels.size() || static_cast<std::uint8_t>(record.pixels[alpha]) < kOpaqueAlpha) {
                continue;
            }
            if (!box.any) {
                box = {true, column, row, column, row};
                continue;
            }
            box.minX = std::min(box.minX, column);
            box.maxX = std::max(box.maxX, column);
            box.minY = std::min(box.minY, row);
            box.maxY = std::max(box.maxY, row);
        }
    }
    return box;
}

void logShapeSend(const CursorRecord& record, std::size_t pngBytes) {
    const OpaqueBox box = opaqueBox(record);
    std::ostringstream text;
    if (box.any) {
        text << box.minX << "," << box.minY << "-" << box.maxX << "," << box.maxY;
    } else {
        text << "none";
    }
    ORVO_LOG_EVERY(utils::kLogInfo, kTag, 100)
        << "cursor_shape_send width=" << record.width << " height=" << record.height << " hotspot_x=" << record.hotspotX
        << " hotspot_y=" << record.hotspotY << " opaque_bbox=" << text.str()
        << " opaque_width=" << (box.any ? box.maxX - box.minX + 1 : 0)
        << " opaque_height=" << (box.any ? box.maxY - box.minY + 1 : 0) << " bgra_bytes=" << record.pixels.size()
        << " png_bytes=" << pngBytes << " cursor_type=" << record.cursorType;
}

bool contains(const shared::streaming::ScreenSource::Rect& rect, std::int64_t x, std::int64_t y) {
    return rect.left <= x && x <= static_cast<std::int64_t>(rect.left) + rect.pixelWidth && rect.top <= y &&
           y <= static_cast<std::int64_t>(rect.top) + rect.pixelHeight;
}

void setScales(const shared::streaming::ScreenSource::Rect& rect, std::int64_t x, std::int64_t y,
               qz_pb::CursorShape& shape) {
    shape.set_coordinate_x_scale(static_cast<double>(x - rect.left) / rect.pixelWidth);
    shape.set_coordinate_y_scale(static_cast<double>(y - rect.top) / rect.pixelHeight);
}

}  // namespace

std::string encodeCursorPng(const std::string& bgra, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return {};
    const std::uint64_t needed = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (bgra.size() < needed) return {};
    std::string rgba = bgra.substr(0, needed);
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    PngOutput output;
    if (!writePng(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), output)) return {};
    return std::move(output.bytes);
}

void mapCursorPosition(const CursorLayout& layout, std::int64_t x, std::int64_t y, qz_pb::CursorShape& shape) {
    if (layout.screenIds.size() < 2) {
        const auto& rect = layout.captureRect;
        if (rect.pixelWidth != 0 && rect.pixelHeight != 0 && contains(rect, x, y)) setScales(rect, x, y, shape);
        return;
    }
    shape.set_screen_id(-1);
    if (x < 0 || y < 0) return;
    for (const shared::streaming::ScreenSource& screen : layout.screens) {
        const auto& rect = screen.current;
        if (rect.pixelWidth == 0 || rect.pixelHeight == 0 || !contains(rect, x, y)) continue;
        shape.set_screen_id(screen.id);
        if (rect.pixelWidth > 0 && rect.pixelHeight > 0 && screen.id >= 0) setScales(rect, x, y, shape);
        return;
    }
}

bool buildCursorShape(const CursorRecord& record, const CursorLayout& layout, qz_pb::CursorShape& shape) {
    if (record.width != 0 && record.height != 0 && !record.pixels.empty()) {
        std::string png = encodeCursorPng(record.pixels, record.width, record.height);
        if (png.empty()) {
            ORVO_LOG_ERROR(kTag) << "cursor_shape_encode result=failed reason=png_conversion";
            return false;
        }
        logShapeSend(record, png.size());
        shape.set_byte_value(std::move(png));
        shape.set_pos_x(record.hotspotX);
        shape.set_pos_y(record.hotspotY);
        shape.set_width(record.width);
        shape.set_height(record.height);
    }
    mapCursorPosition(layout, record.x, record.y, shape);
    shape.set_cursor_type(record.cursorType);
    return true;
}

CursorStateSender::CursorStateSender(SnapshotSource source, LayoutProvider layout)
    : source_(std::move(source)),
      layout_(std::move(layout)),
      lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {}

void CursorStateSender::initialize(foundation::BusinessContext& context) {
    context_ = &context;
    lifetime_->renew();
    armed_ = false;
}

void CursorStateSender::activate() {
    armed_ = true;
    sendCursorShape();
}

void CursorStateSender::notifyCursorChanged() {
    if (armed_) sendCursorShape();
}

void CursorStateSender::disarm() {
    armed_ = false;
    lifetime_->renew();
}

void CursorStateSender::stop() {
    lifetime_->invalidate();
    context_ = nullptr;
    armed_ = false;
}

void CursorStateSender::sendCursorShape() {
    foundation::BusinessContext* context = context_.load();
    if (!context || !armed_ || !source_ || !layout_ || !context->connection || !context->runtime) return;
    foundation::IConnectionContext* connection = context->connection->currentConnection();
    if (!connection) return;
    const std::uint32_t handle = connection->handle();
    // The mapping works in the desktop's pixel space.
    CursorLayout layout = layout_();
    auto toPixels = [](shared::streaming::ScreenSource::Rect& rect) {
        rect.width = rect.pixelWidth;
        rect.height = rect.pixelHeight;
    };
    toPixels(layout.captureRect);
    for (shared::streaming::ScreenSource& screen : layout.screens) toPixels(screen.current);
    utils::thread_runtime::IThreadRunner* runner = context->runtime->controlRunner();
    if (!runner) return;
    runner->postTask(utils::thread_runtime::makeGuardedTask(
        lifetime_->makeGuard(), [this, handle, layout = std::move(layout)] { sendOnControlRunner(handle, layout); }));
}

void CursorStateSender::sendOnControlRunner(std::uint32_t handle, const CursorLayout& layout) {
    foundation::BusinessContext* context = context_.load();
    if (!context || !context->connection) return;
    foundation::IConnectionContext* connection = context->connection->currentConnection();
    if (!connection || connection->handle() != handle) return;
    CursorRecord record;
    if (!source_(record)) return;
    qz_pb::Message message;
    if (!buildCursorShape(record, layout, *message.mutable_system_state_change()->mutable_cursor_shape())) return;
    context->connection->sendCustomData(handle, message);
}

}  // namespace host::business::input
