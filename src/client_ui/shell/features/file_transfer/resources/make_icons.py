#!/usr/bin/python3
"""Writes the file-transfer window's SVG icons and its resource file.

Usage: make_icons.py (from this folder). The pictures are plain shapes in
the kit's colours; the output is committed and the build never runs this.
"""
import os

STATES = {"normal": "#5F6368", "hover": "#1A73E8", "clicked": "#0B57D0", "disabled": "#C4C7CC"}
BLUE = "#005FB8"
files = []


def write(path, body, w, h):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>\n')
    files.append(path)


def stroke(d, color, width=1.6):
    return f'<path d="{d}" fill="none" stroke="{color}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"/>'


def stated(prefix, w, h, draw, background=False):
    for state, color in STATES.items():
        bg = ""
        if background and state in ("hover", "clicked"):
            bg = f'<rect x="0" y="0" width="{w}" height="{h}" rx="4" fill="#000000" fill-opacity="{0.06 if state == "hover" else 0.1}"/>'
        write(f"{prefix}_{state}.svg", bg + draw(color), w, h)


# Title row buttons (46 x 32).
stated("common/message_box/message_box_mini", 46, 32, lambda c: stroke("M18 16h10", c, 1.2), True)
stated("common/message_box/message_box_max", 46, 32, lambda c: f'<rect x="18" y="11" width="10" height="10" fill="none" stroke="{c}" stroke-width="1.2"/>', True)
stated("common/message_box/message_box_restore", 46, 32, lambda c: f'<rect x="18" y="13" width="8" height="8" fill="none" stroke="{c}" stroke-width="1.2"/>' + stroke("M20 13v-2h8v8h-2", c, 1.2), True)
stated("common/message_box/message_box_close2", 46, 32, lambda c: stroke("M18 11l10 10M28 11l-10 10", c, 1.2), True)

# Loading spinner.
write("file_transfer/file_transfer_loading.svg",
      '<circle cx="26" cy="26" r="20" fill="none" stroke="#000000" stroke-opacity="0.1" stroke-width="4"/>'
      + stroke("M26 6a20 20 0 0 1 20 20", BLUE, 4), 52, 52)

# Send buttons (66 x 28): a filled pill with an arrow.
def send(arrow):
    def draw(c):
        fill = BLUE if c != STATES["disabled"] else "#C4C7CC"
        if c == STATES["hover"]:
            fill = "#1A73E8"
        return f'<rect x="0" y="0" width="66" height="28" rx="6" fill="{fill}"/>' + stroke(arrow, "#FFFFFF", 2)
    return draw
stated("file_transfer/send_local", 66, 28, send("M22 14h22M36 8l8 6-8 6"))
stated("file_transfer/send_remote", 66, 28, send("M44 14h-22M30 8l-8 6 8 6"))

# Tool bar (36 x 36).
stated("file_transfer/file_transfer_back", 36, 36, lambda c: stroke("M26 18H11M17 12l-6 6 6 6", c), True)
stated("file_transfer/file_transfer_up", 36, 36, lambda c: stroke("M18 26V11M12 17l6-6 6 6", c), True)
stated("file_transfer/file_transfer_refresh", 36, 36, lambda c: stroke("M25 14a8 8 0 1 0 1 6M25 9v5h-5", c), True)
stated("file_transfer/item/file_transfer_item_create", 36, 36,
       lambda c: stroke("M9 13h7l2 2h9v11H9zM18 18v6M15 21h6", c), True)
stated("file_transfer/file_transfer_menu", 32, 28, lambda c: stroke("M11 12l5 5 5-5", c), True)

# Transfer list tool bar (90 x 36 and 118 x 36): icon and caption.
def captioned(width, icon, caption):
    def draw(c):
        return stroke(icon, c) + (f'<text x="34" y="23" font-family="Noto Sans CJK SC, sans-serif" font-size="13" '
                                  f'fill="{c}">{caption}</text>')
    return draw
stated("file_transfer/file_transfer_pause_all", 90, 36, captioned(90, "M15 12v12M21 12v12", "全部暂停"), True)
stated("file_transfer/file_transfer_start_all", 90, 36, captioned(90, "M14 11l10 7-10 7z", "全部开始"), True)
stated("file_transfer/file_transfer_clear_all", 90, 36, captioned(90, "M12 12l12 12M24 12l-12 12", "全部取消"), True)
stated("file_transfer/file_transfer_remove_complete", 118, 36,
       captioned(118, "M11 13h14M14 13v11h8V13M16 11h4", "清除已完成"), True)

# Check boxes (16 x 16).
for state, border in (("normal", "#8A8D91"), ("hover", BLUE), ("clicked", "#0B57D0"), ("disabled", "#C4C7CC")):
    write(f"file_transfer/checkbox/file_transfer_item_unchecked_{state}.svg",
          f'<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="#FFFFFF" stroke="{border}"/>', 16, 16)
    write(f"file_transfer/checkbox/file_transfer_item_checked_{state}.svg",
          f'<rect x="1" y="1" width="14" height="14" rx="3" fill="{border if state != "normal" else BLUE}"/>'
          + stroke("M4.5 8l2.5 2.5 4.5-5", "#FFFFFF", 1.6), 16, 16)

item = "file_transfer/item/file_transfer_item_"
# Row buttons (28 x 22).
row_buttons = {
    "open": "M8 8h5l1.5 1.5H20v6H8z",
    "remove": "M9 7h10M11 7v9h6V7M13 5h2",
    "terminate": "M10 7l8 8M18 7l-8 8",
    "retry": "M18 8a5 5 0 1 0 1 4M18 5v3h-3",
    "pause": "M12 7v8M16 7v8",
    "resume": "M11 6l7 5-7 5z",
}
for name, d in row_buttons.items():
    for state in ("normal", "hover", "clicked"):
        color = STATES[state]
        bg = '' if state == "normal" else f'<rect width="28" height="22" rx="4" fill="#000000" fill-opacity="{0.06 if state == "hover" else 0.12}"/>'
        write(f"{item}{name}_{state}.svg", bg + stroke(d, color), 28, 22)

# Status icons (16 x 16).
write(item + "arrow_right.svg", stroke("M3 8h10M9 4l4 4-4 4", BLUE), 16, 16)
write(item + "arrow_left.svg", stroke("M13 8H3M7 4L3 8l4 4", BLUE), 16, 16)
write(item + "arrow_right_pause.svg", stroke("M3 8h10M9 4l4 4-4 4", "#8A8D91"), 16, 16)
write(item + "arrow_left_pause.svg", stroke("M13 8H3M7 4L3 8l4 4", "#8A8D91"), 16, 16)
write(item + "arrow_failed.svg", '<circle cx="8" cy="8" r="7" fill="#FF0000"/>' + stroke("M8 4v5M8 11.5v.5", "#FFFFFF", 1.8), 16, 16)
write(item + "send.svg", '<circle cx="8" cy="8" r="7" fill="#1ADB87"/>' + stroke("M4.5 8l2.5 2.5 4.5-5", "#FFFFFF"), 16, 16)
write(item + "arrive.svg", '<circle cx="8" cy="8" r="7" fill="#1ADB87"/>' + stroke("M4.5 8l2.5 2.5 4.5-5", "#FFFFFF"), 16, 16)
write(item + "header_ascending.svg", '<path d="M0 4L3 0l3 4z" fill="#5F6368"/>', 6, 4)
write(item + "header_descending.svg", '<path d="M0 0l3 4 3-4z" fill="#5F6368"/>', 6, 4)

# Entry icons (22 x 22).
def folder(color, mark=""):
    return (f'<path d="M2 5.5A1.5 1.5 0 0 1 3.5 4h5l2 2h8A1.5 1.5 0 0 1 20 7.5v10a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 2 17.5z" fill="{color}"/>'
            + mark)
def doc(color, label=""):
    text = (f'<text x="11" y="16" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-size="6" '
            f'font-weight="bold" fill="#FFFFFF">{label}</text>') if label else ""
    return (f'<path d="M5 2h8l5 5v12.5a.5.5 0 0 1-.5.5h-12.5a.5.5 0 0 1-.5-.5V2.5a.5.5 0 0 1 .5-.5z" fill="{color}"/>'
            '<path d="M13 2v5h5" fill="#FFFFFF" fill-opacity="0.5"/>' + text)
white = "#FFFFFF"
marks = {
    "desktop": stroke("M7 10h8v5H7zM10 17h2", white, 1.2),
    "document": stroke("M8 10h6M8 12.5h6M8 15h4", white, 1.2),
    "download": stroke("M11 9v6M8.5 12.5L11 15l2.5-2.5", white, 1.2),
    "picture": stroke("M7 15l3-3 2 2 1.5-1.5L16 15", white, 1.2),
    "video": stroke("M9 10l5 2.5L9 15z", white, 1.2),
    "music": stroke("M10 15V10l4-1v5M10 15a1 1 0 1 1-2 0 1 1 0 0 1 2 0", white, 1.2),
}
write(item + "folder.svg", folder("#F4B73E"), 22, 22)
write(item + "linux_folder.svg", folder("#E9A23B"), 22, 22)
for name, mark in marks.items():
    write(f"{item}{name}.svg", folder("#4B8DF8", mark), 22, 22)
    write(f"{item}linux_{name}.svg", folder("#3F7FE0", mark), 22, 22)
write(item + "disk.svg", '<rect x="2" y="6" width="18" height="10" rx="2" fill="#8A8D91"/><circle cx="16" cy="11" r="1.2" fill="#FFFFFF"/>', 22, 22)
write(item + "my_computer.svg", '<rect x="2" y="3" width="18" height="12" rx="1.5" fill="#4B8DF8"/>' + stroke("M8 19h6M11 15v4", "#4B8DF8"), 22, 22)
write(item + "file.svg", doc("#9AA0A6"), 22, 22)
write(item + "other.svg", doc("#9AA0A6"), 22, 22)
write(item + "excel.svg", doc("#1E7E45", "XLS"), 22, 22)
write(item + "word.svg", doc("#2B5CB8", "DOC"), 22, 22)
write(item + "ppt.svg", doc("#D0502B", "PPT"), 22, 22)
write(item + "pdf.svg", doc("#D93025", "PDF"), 22, 22)
write(item + "text.svg", doc("#5F6368", "TXT"), 22, 22)
write(item + "file_picture.svg", doc("#1A73E8", "IMG"), 22, 22)
write(item + "link.svg", doc("#9AA0A6") + stroke("M9 15l4-4M10 11h3v3", white, 1.2), 22, 22)

# Context menu entries (20 x 20).
write(item + "delete.svg", stroke("M5 6h10M7 6v10h6V6M9 4h2", "#5F6368"), 20, 20)
write(item + "rename.svg", stroke("M4 16l2-5 7-7 3 3-7 7zM6 11l3 3", "#5F6368"), 20, 20)
write(item + "new_folder.svg", stroke("M3 6h5l2 2h7v8H3zM10 10v4M8 12h4", "#5F6368"), 20, 20)
write(item + "select_all.svg", stroke("M4 4h12v12H4zM7 10l2 2 4-4", "#5F6368"), 20, 20)

# Path box focus bar and prompts.
write("file_transfer/file_combo_left_corner.svg", f'<path d="M0 0a4 2 0 0 0 4 2V0z" fill="{BLUE}"/>', 4, 2)
write("file_transfer/file_combo_right_corner.svg", f'<path d="M4 0a4 2 0 0 1-4 2V0z" fill="{BLUE}"/>', 4, 2)
write("file_transfer/file_combo_middle_area.svg", f'<rect width="4" height="2" fill="{BLUE}"/>', 4, 2)
write("notify_center/file_transfer_warning.svg", '<circle cx="18" cy="18" r="16" fill="#FFB300"/>' + stroke("M18 10v10M18 25v.5", "#FFFFFF", 3), 36, 36)
write("common/message_box/warning_icon.svg", '<circle cx="18" cy="18" r="16" fill="#FFB300"/>' + stroke("M18 10v10M18 25v.5", "#FFFFFF", 3), 36, 36)
write("control/menu/new_menu_checked.svg", stroke("M3 8l3.5 3.5L13 5", BLUE, 1.8), 16, 16)

with open("file_transfer.qrc", "w") as qrc:
    qrc.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/">\n')
    for path in sorted(files):
        qrc.write(f"    <file>{path}</file>\n")
    qrc.write("  </qresource>\n</RCC>\n")
