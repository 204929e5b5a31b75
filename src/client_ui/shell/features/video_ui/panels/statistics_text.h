#pragma once

// The texts of the statistics ball and panel, from the presenter's figures.
// Pure functions; GUI thread for the ones that read the UI text table.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QString>

#include <cstdint>
#include <string>

namespace client_ui::video_ui {

// Session time "HH:mm:ss"; the hours go on past a day (25:01:01).
QString sessionTimeText(uint32_t seconds);
// " Mbps" above 1e6, " Kbps" above 1e3, else whole " bps".
QString bitRateText(double bitsPerSecond);
// The loss ratio rounded up to a tenth of a percent, one decimal ("0.1").
QString lossPercentText(double ratio);
// "999+" above 999 ms, else the whole milliseconds.
QString wholeDelayText(double ms);
// "999+" above 999 ms, else six significant digits.
QString preciseDelayText(double ms);
// The colour of a quality level; an unknown level counts as good.
client::theme::ThemeColorToken levelColor(int level);
// The panel's encryption row: the secure-connection sentence for "relay"
// and "LAN" (any case), else protocol and type.
QString encryptionText(const std::string& protocol, const std::string& connectionType);
QString codecText(const std::string& encoderKind, const std::string& decoderKind);
QString captureText(const std::string& captureMethod);

}  // namespace client_ui::video_ui
