/*
 * Turns the figures and names of a statistics report into display strings and colour tokens, each
 * function working from its arguments alone apart from sentences taken from ui_text. The bit rate
 * and whole delay check their upper limits first, and a NaN, which fails every comparison, falls
 * through to the finite check below them. Protocol and method names arrive as UTF-8 and are
 * converted before they are shown or joined.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_text.h"

#include "client_ui/application/ui_text/ui_text.h"

#include <cmath>

namespace client_ui::video_ui {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

}  // namespace

QString sessionTimeText(uint32_t seconds) {
    // The hours are not wrapped at a day: a session of 25 hours reads 25:...
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString bitRateText(double bps) {
    // The limits are strict and apply before rounding: 1000000 gives "1000.0 Kbps", 1000001 gives
    // "1.0 Mbps".
    if (bps > 1000000) return QString::number(bps / 1000000, 'f', 1) + QStringLiteral(" Mbps");
    if (bps > 1000) return QString::number(bps / 1000, 'f', 1) + QStringLiteral(" Kbps");
    // Must precede the cast, since converting NaN to an integer is undefined.
    if (!std::isfinite(bps)) return QStringLiteral("0 bps");
    return QString::number(static_cast<long long>(bps)) + QStringLiteral(" bps");
}

QString lossPercentText(double ratio) {
    if (!std::isfinite(ratio)) ratio = 0;
    // Rounded up in thousandths first: 0.0001 reads 0.1, not 0.0.
    return QString::number(std::ceil(ratio * 1000) / 10, 'f', 1);
}

QString wholeDelayText(double ms) {
    if (ms > 999) return QStringLiteral("999+");
    if (!std::isfinite(ms)) return QStringLiteral("0");
    // The cast truncates: 12.9 ms reads 12.
    return QString::number(static_cast<long long>(ms));
}

QString preciseDelayText(double ms) {
    if (ms > 999) return QStringLiteral("999+");
    // The 'g' format drops trailing zeros, so 16.5 stays "16.5" while 12.345678 becomes "12.3457".
    return QString::number(ms, 'g', 6);
}

client::theme::ThemeColorToken levelColor(int level) {
    switch (level) {
        case 1:
            return client::theme::kTextPerformanceWarning;
        case 2:
            return client::theme::kTextPerformanceDanger;
        default:
            return client::theme::kTextWhiteAlpha179;
    }
}

QString encryptionText(const std::string& protocol, const std::string& connectionType) {
    const QString upper = fromUtf8(protocol).toUpper();
    const QString type = fromUtf8(connectionType);
    if (type.compare(QLatin1String("relay"), Qt::CaseInsensitive) == 0) {
        return ui_text::kN1SecureConnectionOnRelay.arg(upper);
    }
    if (type.compare(QLatin1String("LAN"), Qt::CaseInsensitive) == 0) {
        return ui_text::kN1SecureConnectionOnLan.arg(upper);
    }
    // The type keeps its own case here: "udp" with "P2P" gives "UDP P2P".
    return upper + QLatin1Char(' ') + type;
}

QString codecText(const std::string& encoderKind, const std::string& decoderKind) {
    // The match is exact, so "Hardware" or an empty kind counts as software.
    return (encoderKind == "hardware" ? ui_text::kHardwareEncoding : ui_text::kSoftwareEncoding) + QLatin1Char('/') +
           (decoderKind == "hardware" ? ui_text::kHardwareDecoding : ui_text::kSoftwareDecoding);
}

QString captureText(const std::string& captureMethod) {
    if (captureMethod.empty() || captureMethod == "unknown") return ui_text::kUnknown;
    return fromUtf8(captureMethod);
}

}  // namespace client_ui::video_ui
