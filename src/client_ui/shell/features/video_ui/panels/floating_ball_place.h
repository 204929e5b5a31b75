#pragma once

// Where the floating ball of full screen goes from its stored dock (1 left,
// 2 right, 3 top, 4 bottom) and place (fractions of the screen's width and
// height): always inside the screen, whatever was stored.
//
// Any thread.

#include <QPoint>
#include <QSize>

namespace client_ui::video_ui {

// The far edges a stored fraction may reach.
inline constexpr double kBallMaxXFraction = 0.99375;
inline constexpr double kBallMaxYFraction = 0.98888;

// A stored fraction held to [0, maximum]; one that is missing or no number
// is the default 0.9.
double storedBallFraction(bool present, double value, double maximum);

// The ball's top-left corner relative to the screen's.
QPoint floatingBallOffset(int dock, double xFraction, double yFraction, QSize screen, QSize ball);

}  // namespace client_ui::video_ui
