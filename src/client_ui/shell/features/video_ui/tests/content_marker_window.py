# A plain coloured rectangle on the X display named by DISPLAY, for the
# roads' pixel checks of where the remote picture lands:
#
#   /usr/bin/python3 content_marker_window.py X Y WIDTH HEIGHT RRGGBB
#
# An override-redirect window: the window manager neither moves it nor gives
# it the focus, so it stays exactly where it was asked to be and the typed
# keys keep going to the focused terminal. Repaints on every exposure,
# prints "button_press button=N x=X y=Y" for each button pressed on it (the
# roads' checks that clicks arrive) and lives until it is killed.
import sys

from Xlib import X, display


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    colour = int(sys.argv[5], 16)
    screen = display.Display().screen()
    window = screen.root.create_window(
        x, y, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
        background_pixel=colour, override_redirect=True, event_mask=X.ExposureMask | X.ButtonPressMask)
    window.map()
    connection = window.display
    connection.flush()
    print("marker_shown", flush=True)
    while True:
        event = connection.next_event()
        if event.type == X.Expose:
            window.clear_area(0, 0, width, height)
            connection.flush()
        elif event.type == X.ButtonPress:
            print(f"button_press button={event.detail} x={event.event_x} y={event.event_y}", flush=True)


if __name__ == "__main__":
    main()
