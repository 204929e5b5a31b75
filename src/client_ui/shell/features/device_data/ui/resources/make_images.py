#!/usr/bin/env python3
# Draws the device page's simple vector images; run once, the output is
# checked in. PNG pictures are rendered from SVG with ImageMagick.
import os

def svg(w, h, body):
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>\n'

def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)

S = 'stroke="{c}" stroke-width="1.5" fill="none" stroke-linecap="round" stroke-linejoin="round"'
tools = {
    "view_mode": '<path d="M2 10 Q10 3 18 10 Q10 17 2 10 Z" {s}/><circle cx="10" cy="10" r="2.5" {s}/>',
    "file_transfer": '<path d="M4 3 H12 L16 7 V17 H4 Z" {s}/><path d="M10 8 V14 M7.5 11.5 L10 14 L12.5 11.5" {s}/>',
    "port_mapping": '<rect x="3" y="6" width="14" height="8" rx="1.5" {s}/><path d="M6 10 H14 M11.5 8 L14 10 L11.5 12" {s}/>',
    "terminal": '<rect x="2.5" y="3.5" width="15" height="13" rx="2" {s}/><path d="M5.5 8 L8 10 L5.5 12 M9.5 12.5 H14" {s}/>',
    "remote_power_on": '<path d="M10 3 V10" {s}/><path d="M6 5.5 A6 6 0 1 0 14 5.5" {s}/>',
    "restart": '<path d="M15.5 10 A5.5 5.5 0 1 1 13.5 5.7" {s}/><path d="M13.8 2.8 V6 H10.6" {s}/>',
    "power_off": '<path d="M10 3 V9" {s}/><path d="M5.8 5.8 A6 6 0 1 0 14.2 5.8" {s}/>',
    "bottom_more": '<circle cx="5" cy="10" r="1.4" fill="{c}"/><circle cx="10" cy="10" r="1.4" fill="{c}"/><circle cx="15" cy="10" r="1.4" fill="{c}"/>',
}
for name, body in tools.items():
    write(f"device/devicelist/bottom_tools/{name}.svg", svg(20, 20, body.format(s=S.format(c="#333333"), c="#333333")))
    write(f"device/devicelist/bottom_tools/{name}_clicked.svg", svg(20, 20, body.format(s=S.format(c="#8C8C8C"), c="#8C8C8C")))

arrow = '<path d="M7 5 L13 10 L7 15" stroke="{c}" stroke-width="2" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
for state, c in (("normal", "#FFFFFF"), ("hover", "#FFFFFF"), ("clicked", "#CCFFFFFF"), ("disabled", "#80FFFFFF")):
    write(f"device/devicelist/desktop_arrow_{state}.svg", svg(22, 20, arrow.format(c=c)))
write("device/devicelist/self_connected.svg", svg(80, 80,
      '<circle cx="40" cy="40" r="36" fill="#3A7BFC" fill-opacity="0.9"/>'
      '<rect x="22" y="26" width="36" height="24" rx="3" stroke="#FFFFFF" stroke-width="3" fill="none"/>'
      '<path d="M32 58 H48 M40 50 V58" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>'))
write("device/devicelist/desktop_bottom_mask.svg", svg(1200, 104, '<rect width="1200" height="104" fill="#FFFFFF" fill-opacity="0.72"/>'))
write("device/devicelist/desktop_middle_mask.svg", svg(1200, 224,
      '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#000" stop-opacity="0"/>'
      '<stop offset="1" stop-color="#000" stop-opacity="0.45"/></linearGradient></defs><rect width="1200" height="224" fill="url(#g)"/>'))
write("device/devicelist/controlled_icon.svg", svg(20, 20,
      '<rect x="2" y="3" width="16" height="11" rx="2" stroke="#2F6BE8" stroke-width="1.6" fill="none"/>'
      '<path d="M7 17 H13 M10 14 V17" stroke="#2F6BE8" stroke-width="1.6" stroke-linecap="round"/>'))
write("device/devicelist/second_screen_icon.svg", svg(20, 20,
      '<rect x="1.5" y="4" width="11" height="8" rx="1.5" stroke="#53627C" stroke-width="1.5" fill="none"/>'
      '<rect x="8" y="8" width="10.5" height="8" rx="1.5" stroke="#53627C" stroke-width="1.5" fill="#FFFFFF"/>'))
write("device/devicelist/device_info_split.svg", svg(1, 16, '<rect width="1" height="16" fill="#000" fill-opacity="0.15"/>'))
chev = '<path d="M9 12 L14 17 L19 12" stroke="{c}" stroke-width="1.8" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
write("device/devicelist/icon_blue_chevron.svg", svg(28, 28, chev.format(c="#2F6BE8")))
write("device/devicelist/icon_black_chevron.svg", svg(28, 28, chev.format(c="#333333")))
more = '<circle cx="10" cy="16" r="1.6" fill="{c}"/><circle cx="16" cy="16" r="1.6" fill="{c}"/><circle cx="22" cy="16" r="1.6" fill="{c}"/>'
for state, c, bg in (("normal", "#555555", ""), ("hover", "#333333", '<rect width="32" height="32" rx="6" fill="#000" fill-opacity="0.06"/>'),
                     ("clicked", "#333333", '<rect width="32" height="32" rx="6" fill="#000" fill-opacity="0.1"/>'), ("disabled", "#BBBBBB", "")):
    write(f"device/devicelist/device_title_more_{state}.svg", svg(32, 32, bg + more.format(c=c)))
write("device/desktop/ic_status_online.svg", svg(8, 8, '<circle cx="4" cy="4" r="4" fill="#21C45D"/>'))
write("remote_boot/remote_boot_tips.svg", svg(16, 16,
      '<circle cx="8" cy="8" r="7" fill="#FF9A2E"/><path d="M8 4 V9" stroke="#FFF" stroke-width="1.6" stroke-linecap="round"/>'
      '<circle cx="8" cy="11.6" r="1" fill="#FFF"/>'))
write("remote_boot/remote_boot_loading@4x.svg", svg(80, 80,
      '<circle cx="40" cy="40" r="34" stroke="#3A7BFC" stroke-opacity="0.2" stroke-width="5" fill="none"/>'
      '<path d="M40 6 A34 34 0 0 1 74 40" stroke="#3A7BFC" stroke-width="5" fill="none" stroke-linecap="round"/>'))
# Platform icons of the controller row (40 px, online).
plat = {
    "win_": '<rect x="8" y="9" width="24" height="17" rx="2" {s}/><path d="M15 31 H25 M20 26 V31" {s}/>',
    "linux_": '<rect x="8" y="9" width="24" height="17" rx="2" {s}/><path d="M15 31 H25 M20 26 V31 M13 14 L16 17 L13 20" {s}/>',
    "ios_mac_": '<rect x="8" y="9" width="24" height="17" rx="3" {s}/><path d="M14 31 H26" {s}/>',
    "an_phone_": '<rect x="13" y="6" width="14" height="28" rx="3" {s}/><path d="M18 30 H22" {s}/>',
    "ios_phone_": '<rect x="13" y="6" width="14" height="28" rx="4" {s}/><path d="M18 9 H22" {s}/>',
    "an_tv_": '<rect x="6" y="10" width="28" height="18" rx="2" {s}/><path d="M14 32 H26" {s}/>',
    "hmos_": '<rect x="13" y="6" width="14" height="28" rx="3" {s}/><circle cx="20" cy="29" r="1.2" fill="#333"/>',
}
ps = 'stroke="#333333" stroke-width="2" fill="none" stroke-linecap="round"'
for prefix, body in plat.items():
    write(f"device/devicelist/{prefix}online_40.svg", svg(40, 40, body.format(s=ps)))

import math, struct, zlib

def write_png(name, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

def disc(rgb, alpha, power=False):
    def pixel(x, y):
        d = math.hypot(x - 179.5, y - 179.5)
        cover = max(0.0, min(1.0, 170.5 - d))
        if power:
            a = math.degrees(math.atan2(x - 179.5, -(y - 179.5)))
            ring = abs(d - 76) < 11 and abs(a) > 40
            stem = abs(x - 179.5) < 11 and 100 < y < 180
            if cover > 0 and (ring or stem):
                return (255, 255, 255, 255)
        return (*rgb, int(alpha * cover))
    return pixel

write_png("remote_boot/remote_boot_bk@4x.png", 360, 360, disc((255, 255, 255), 235))
write_png("remote_boot/remote_boot_normal@4x.png", 360, 360, disc((58, 123, 252), 255, True))

def placeholder(name, fill, cross):
    def pixel(x, y):
        on_frame = (262 <= x <= 338 and 86 <= y <= 138) and not (267 <= x <= 333 and 91 <= y <= 133)
        on_foot = 284 <= x <= 316 and 153 <= y <= 158
        on_cross = cross and 288 <= x <= 312 and 100 <= y <= 124 and (abs((x - 288) - (y - 100)) < 3 or abs((x - 288) - (124 - y)) < 3)
        return (176, 184, 198, 255) if on_frame or on_foot or on_cross else (*fill, 255)
    write_png(name, 600, 240, pixel)

placeholder("device/devicelist/desktop_loading.png", (233, 237, 243), False)
placeholder("device/devicelist/desktop_failed.png", (228, 231, 236), True)
placeholder("device/devicelist/mac_desktop_loading.png", (236, 237, 240), False)
placeholder("device/devicelist/mac_desktop_failed.png", (230, 231, 234), True)

files = []
for root, _, names in os.walk("."):
    for n in names:
        if n.endswith((".svg", ".png")):
            files.append(os.path.join(root, n)[2:])
with open("device_pages.qrc", "w") as f:
    f.write("<RCC>\n  <qresource prefix=\"/\">\n")
    for p in sorted(files):
        f.write(f"    <file>{p}</file>\n")
    f.write("  </qresource>\n</RCC>\n")
