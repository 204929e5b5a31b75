# The pointer's cursor as the X server of DISPLAY shows it now, for the
# roads' checks that the remote cursor's shape follows the controlled side:
#
#   /usr/bin/python3 cursor_image.py
#
# Prints one line "WIDTH HEIGHT HOT_X HOT_Y DIGEST": the cursor image's size,
# its hot spot and a digest of the shape's coverage (a pixel counts when it is mostly opaque), so
# that two different shapes differ and the same shape drawn again does not.
import contextlib
import hashlib
import sys

from Xlib import display
from Xlib.ext import xfixes  # noqa: F401 (registers the extension's requests)


def main():
    # The library writes its own warnings (a display without an
    # authority entry) to standard output: they go with the errors.
    with contextlib.redirect_stdout(sys.stderr):
        connection = display.Display()
    if not connection.has_extension("XFIXES"):
        print("no XFIXES on the display", file=sys.stderr)
        return 1
    connection.xfixes_query_version()
    image = connection.xfixes_get_cursor_image(connection.screen().root)
    coverage = bytes(1 if (pixel >> 24) & 0xFF >= 128 else 0 for pixel in image.cursor_image)
    print(image.width, image.height, image.xhot, image.yhot, hashlib.sha1(coverage).hexdigest()[:12])
    return 0


if __name__ == "__main__":
    sys.exit(main())
