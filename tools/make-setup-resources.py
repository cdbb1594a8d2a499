#!/usr/bin/env python3
"""Generates the setup dialog's built-in layout and images into resources/ (compiled into the library).

    python3 tools/make-setup-resources.py

resources/defaultSetup_xml: the default layout, UTF-8 with CRLF line ends and comments. Its notice
    label and web address are the kit's own, read from src/core/Version.h.
resources/setup_default_*: 13 PNG images drawn here from plain shapes (8-bit RGBA, the logo 8-bit
    RGB):
    cursor 12 x 19, icon 32 x 32, font 820 x 12 (a glyph strip as the font loader reads it, the
    designs of tools/make-gui-fonts.py in the dialog's dark ink), logo 302 x 63, main background
    430 x 460, the general, video and audio backgrounds 372 x 277, and five widget sheets of five
    frames stacked top to bottom, one per widget state (normal, hovered, pressed, active,
    deactivated): tab 65 x 18, button 73 x 21, check box 13 x 13, radio 12 x 12, slider 249 x 21.

A checked box draws its state's frame and then the active frame over it, so the check box's and
the radio's active frames hold only the mark; a slider draws the active frame centred on its thumb,
so the slider's active frame holds only a thumb 11 pixels wide in its middle.

Standard library only; the output is deterministic.
"""

import importlib.util
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources")

_spec = importlib.util.spec_from_file_location("gui_fonts", os.path.join(ROOT, "tools", "make-gui-fonts.py"))
_fonts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_fonts)

INK = (16, 22, 34)
TRANSPARENT = (0, 0, 0, 0)


def canvas(w, h, fill=TRANSPARENT):
    return [[fill] * w for _ in range(h)]


def put(img, x, y, colour):
    if 0 <= y < len(img) and 0 <= x < len(img[0]):
        img[y][x] = colour if len(colour) == 4 else colour + (255,)


def fill_rect(img, x0, y0, x1, y1, colour):
    """Fills x0..x1-1, y0..y1-1."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            put(img, x, y, colour)


def frame_rect(img, x0, y0, x1, y1, colour):
    for x in range(x0, x1):
        put(img, x, y0, colour)
        put(img, x, y1 - 1, colour)
    for y in range(y0, y1):
        put(img, x0, y, colour)
        put(img, x1 - 1, y, colour)


def rounded(img, x0, y0, x1, y1, radius, face, border, top_only=False):
    """A filled rectangle with corners cut on a circle of the radius, and a one-pixel border."""
    def inside(x, y, inset):
        cx = min(max(x + 0.5, x0 + radius), x1 - radius)
        cy = min(max(y + 0.5, y0 + radius), (y1 + radius if top_only else y1 - radius))
        return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= (radius - inset) ** 2
    for y in range(y0, y1):
        for x in range(x0, x1):
            if not inside(x, y, 0):
                continue
            edge = not inside(x, y, 1) or x in (x0, x1 - 1) or y == y0 or (y == y1 - 1 and not top_only)
            put(img, x, y, border if edge else face)


def gradient(img, x0, y0, x1, y1, top, bottom):
    span = max(1, y1 - y0 - 1)
    for y in range(y0, y1):
        t = (y - y0) / span
        colour = tuple(round(top[c] + (bottom[c] - top[c]) * t) for c in range(3))
        for x in range(x0, x1):
            put(img, x, y, colour)


def disc(img, cx, cy, r, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                put(img, x, y, colour)


def text(img, x, y, string, colour, scale=1):
    """The font generator's 5 x 9 designs, each pixel scale x scale, advance 6 x scale."""
    for ch in string:
        if ch != " ":
            for (gx, gy) in _fonts.lit(ch):
                fill_rect(img, x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, colour)
        x += 6 * scale
    return x


def stack(frames):
    rows = []
    for f in frames:
        rows.extend(f)
    return rows


def png(pixels, rgb=False):
    return _fonts.png([[p[:3] for p in row] for row in pixels] if rgb else pixels)


# ---- the images ----------------------------------------------------------------------------------

PANEL_FACE = (228, 232, 240)
PANEL_EDGE = (118, 130, 152)
# Faces per widget state: normal, hovered, pressed, (active drawn apart), deactivated.
FACES = [(214, 221, 234), (236, 241, 250), (178, 188, 208), None, (200, 200, 204)]
EDGES = [(92, 106, 132), (60, 110, 190), (60, 74, 100), None, (150, 150, 156)]


def cursor():
    shape = [
        "X...........", "XX..........", "XWX.........", "XWWX........", "XWWWX.......", "XWWWWX......",
        "XWWWWWX.....", "XWWWWWWX....", "XWWWWWWWX...", "XWWWWWWWWX..", "XWWWWWWWWWX.", "XWWWWWWXXXXX",
        "XWWWXWWX....", "XWWXXWWX....", "XWX..XWWX...", "XX...XWWX...", "X.....XWWX..", "......XWWX..",
        ".......XX...",
    ]
    img = canvas(12, 19)
    for y, row in enumerate(shape):
        for x, c in enumerate(row):
            if c == "X":
                put(img, x, y, (0, 0, 0))
            elif c == "W":
                put(img, x, y, (255, 255, 255))
    return img


def icon():
    img = canvas(32, 32)
    rounded(img, 1, 1, 31, 31, 6, (44, 86, 160), (22, 44, 90))
    for i, knob in enumerate((10, 21, 14)):
        y = 9 + i * 7
        fill_rect(img, 6, y, 26, y + 2, (220, 230, 245))
        disc(img, knob + 0.5, y + 1, 3, (250, 200, 60))
    return img


def font():
    glyph = lambda ch: _fonts.crisp_glyph(ch, 1)
    pixels, _ = _fonts.build_strip(820, 12, 5, INK, glyph, 3, 4)
    changes, advances, offsets = _fonts.measure(pixels)
    if changes != 189 or set(advances[:len(_fonts.CHARS)]) != {6} or set(offsets) != {1}:
        sys.exit(f"setup font: not a monospaced strip ({changes} changes, {set(advances)}, {set(offsets)})")
    return pixels


def logo():
    img = canvas(302, 63, (0, 0, 0, 255))
    gradient(img, 0, 0, 302, 63, (36, 62, 112), (18, 30, 58))
    frame_rect(img, 0, 0, 302, 63, (120, 150, 200))
    # An emblem of three sliders, then the kit's name.
    rounded(img, 10, 9, 55, 54, 8, (60, 104, 180), (150, 180, 230))
    for i, knob in enumerate((22, 40, 30)):
        y = 19 + i * 12
        fill_rect(img, 17, y, 48, y + 3, (220, 230, 245))
        disc(img, knob + 0.5, y + 1.5, 4, (250, 200, 60))
    text(img, 68, 8, "ORVALITH", (240, 244, 252), 3)
    text(img, 70, 42, "SETUP", (250, 200, 60), 1)
    text(img, 106, 42, "choose how the game runs", (170, 190, 225), 1)
    return img


def main_background():
    img = canvas(430, 460)
    gradient(img, 0, 0, 430, 460, (198, 207, 224), (160, 172, 196))
    frame_rect(img, 0, 0, 430, 460, (70, 84, 112))
    frame_rect(img, 1, 1, 429, 459, (232, 236, 244))
    # The line the tabs stand on and the strip of the notice.
    fill_rect(img, 20, 433, 410, 434, (120, 132, 158))
    return img


def panel_background(tint):
    img = canvas(372, 277)
    fill_rect(img, 0, 0, 372, 277, PANEL_FACE)
    frame_rect(img, 0, 0, 372, 277, PANEL_EDGE)
    fill_rect(img, 1, 1, 371, 4, tint)
    return img


def tab_sheet():
    frames = []
    for state in range(5):
        f = canvas(65, 18)
        if state == 3:
            rounded(f, 0, 0, 65, 18, 5, PANEL_FACE, PANEL_EDGE, top_only=True)
        else:
            rounded(f, 0, 2, 65, 18, 5, FACES[state], EDGES[state], top_only=True)
        frames.append(f)
    return stack(frames)


def button_sheet():
    frames = []
    for state in range(5):
        f = canvas(73, 21)
        face = (200, 214, 238) if state == 3 else FACES[state]
        edge = (40, 80, 160) if state == 3 else EDGES[state]
        rounded(f, 0, 0, 73, 21, 4, face, edge)
        if state != 2:
            fill_rect(f, 2, 1, 71, 2, (250, 252, 255) if state != 4 else (214, 214, 218))
        frames.append(f)
    return stack(frames)


def checkbox_sheet():
    frames = []
    for state in range(5):
        f = canvas(13, 13)
        if state == 3:
            for x, y in ((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)):
                fill_rect(f, x, y - 1, x + 1, y + 1, INK)
        else:
            fill_rect(f, 0, 0, 13, 13, (252, 252, 254) if state != 4 else FACES[4])
            if state in (1, 2):
                fill_rect(f, 1, 1, 12, 12, FACES[state])
            frame_rect(f, 0, 0, 13, 13, EDGES[state])
        frames.append(f)
    return stack(frames)


def radio_sheet():
    frames = []
    for state in range(5):
        f = canvas(12, 12)
        if state == 3:
            disc(f, 6, 6, 2.6, INK)
        else:
            disc(f, 6, 6, 6, EDGES[state])
            disc(f, 6, 6, 5, (252, 252, 254) if state == 0 else FACES[state])
        frames.append(f)
    return stack(frames)


def slider_sheet():
    frames = []
    for state in range(5):
        f = canvas(249, 21)
        if state == 3:
            rounded(f, 119, 2, 130, 19, 3, (250, 200, 60), (120, 80, 10))
        else:
            fill_rect(f, 30, 9, 219, 12, EDGES[state])
            fill_rect(f, 31, 10, 218, 11, FACES[state])
            for x in range(30, 220, 19):
                fill_rect(f, x, 14, x + 1, 17, EDGES[state])
        frames.append(f)
    return stack(frames)


IMAGES = [
    # name, maker, (width, height), RGB only
    ("setup_default_cursor", cursor, (12, 19), False),
    ("setup_default_icon", icon, (32, 32), False),
    ("setup_default_font", font, (820, 12), False),
    ("setup_default_logo", logo, (302, 63), True),
    ("setup_default_main_background", main_background, (430, 460), False),
    ("setup_default_general_background", lambda: panel_background((90, 130, 200)), (372, 277), False),
    ("setup_default_video_background", lambda: panel_background((90, 170, 120)), (372, 277), False),
    ("setup_default_audio_background", lambda: panel_background((200, 140, 70)), (372, 277), False),
    ("setup_default_tab_widget", tab_sheet, (65, 90), False),
    ("setup_default_button_widget", button_sheet, (73, 105), False),
    ("setup_default_checkbox_widget", checkbox_sheet, (13, 65), False),
    ("setup_default_radio_widget", radio_sheet, (12, 60), False),
    ("setup_default_hslider_widget", slider_sheet, (249, 105), False),
]

# ---- the layout ----------------------------------------------------------------------------------


def version_text(name):
    with open(os.path.join(ROOT, "src", "core", "Version.h"), encoding="utf-8") as f:
        match = re.search(r'%s = "([^"]*)"' % name, f.read())
    if not match:
        sys.exit(f"{name} not found in src/core/Version.h")
    return match.group(1)


def xml_escape(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")


def element(indent, name, attributes, children=None):
    attrs = "".join(f' {k}="{xml_escape(v)}"' for k, v in attributes)
    pad = "    " * indent
    if not children:
        return [f"{pad}<{name}{attrs}/>"]
    return [f"{pad}<{name}{attrs}>"] + children + [f"{pad}</{name}>"]


def widget(name, state, x, y, value=None, text_=None, extra=(), sprite=True):
    attrs = []
    if state is not None:
        attrs.append(("state", str(state)))
    if sprite:
        attrs.append(("name", "default"))
    attrs += [("x", str(x)), ("y", str(y))]
    if value is not None:
        attrs.append(("value", value))
    if text_ is not None:
        attrs.append(("text", text_))
    attrs += list(extra)
    return element(2, name, attrs)


def layout():
    copyright_text = version_text("kCopyrightText")
    web = "https://" + version_text("kWebAddress")
    L = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- The setup dialog's default layout. A custom layout stored in the setup archive is merged",
         "     over it attribute by attribute: it may change looks and initial values, never add elements.",
         '     "name" names a sprite of the archive, or "default" for the built-in one; "state" is 0',
         "     (deactivated), 1 (enabled) or 5 (deactivated and hidden); x and y are pixels inside the panel. -->"]
    main = ["        <!-- The frame: its background sets the size of the window. -->"]
    main += widget("logo", 1, 59, 10)
    main += widget("wgTabsGeneral", None, 28, 98, text_="General")
    main += widget("wgTabsVideo", 1, 94, 98, text_="Video")
    main += widget("wgTabsAudio", 1, 160, 98, text_="Audio")
    main += widget("wgSave", 1, 44, 401, text_="Save")
    main += widget("wgOK", 1, 178, 401, text_="OK")
    main += widget("wgExit", 1, 313, 401, text_="Exit")
    main += widget("wgInfoCopyright", 1, 70, 439, text_=copyright_text, sprite=False)
    general = ["        <!-- System information, the multitasking option and two links. -->"]
    general += widget("wgInfoCPU", 1, 43, 37, text_="Processor: ", sprite=False)
    general += widget("wgInfoMemory", 1, 43, 62, text_="Memory: ", sprite=False)
    general += widget("wgInfoVideoCard", 1, 43, 87, text_="Video card: ", sprite=False)
    general += widget("wgInfoAudioCard", 1, 43, 112, text_="Audio card: ", sprite=False)
    general += widget("wgMTfriendly", 1, 43, 132, value="1", text_="   Multitasking friendly")
    general += widget("wgReadme", 1, 73, 209, text_="Readme", extra=[("action", "readme.txt")])
    general += widget("wgWeb", 1, 223, 209, text_="Website", extra=[("action", web)])
    video = ["        <!-- Renderer, resolution, window mode and options. -->"]
    video += element(2, "wgScreenTitle", [("text", "Orvalith VEZ Application")])
    for name, x, y, value, label in [
            ("wgRendererSoftware", 70, 15, "1", "  Software"), ("wgRendererOpenGL", 142, 15, "0", "  OpenGL"),
            ("wgRendererVulkan", 214, 15, "0", "  Vulkan"), ("wgRendererGPU", 286, 15, "0", "  GPU"),
            ("wgRendererDirect3D9", 70, 35, "0", "  Direct3D9"), ("wgRendererX11", 70, 35, "0", "  X11"),
            ("wgRendererMetal", 70, 35, "0", "  Metal"), ("wgRendererDirect3D11", 142, 35, "0", "  Direct3D11"),
            ("wgRendererDirect3D12", 214, 35, "0", "  Direct3D12")]:
        video += widget(name, 1, x, y, value=value, text_=label)
    for i, (w, h) in enumerate([(800, 600), (1280, 720), (1920, 1080), (2560, 1440), (3840, 2160)]):
        video += widget(f"wgResolution{i + 1}", 1, 30, 100 + 20 * i, value="1" if i == 0 else "0",
                        text_=f"  {w}x{h}", extra=[("width", str(w)), ("height", str(h))])
    video += widget("wgResolution6", 5, 30, 200, value="0", text_="  CustomRes", extra=[("width", "c1"), ("height", "c1")])
    for name, x, y, value, label in [
            ("wgModeWindow", 130, 100, "1", "  Window"), ("wgModeFullscreen", 130, 120, "0", "  Fullscreen"),
            ("wgModeFullscreenExclusive", 130, 140, "0", "  Fullscreen exclusive"),
            ("wgSpecialVSync", 255, 100, "0", "  Vertical-Sync"), ("wgSpecialBatching", 255, 120, "0", "  Render-Batching")]:
        video += widget(name, 1, x, y, value=value, text_=label)
    audio = ["        <!-- Output format and volumes; the volumes are gains from 0 to 2. -->"]
    audio += widget("wgAudio", 1, 100, 11, value="1", text_="   Enable audio")
    for name, x, y, value, label in [
            ("wgSample8bits", 30, 70, "0", "  8bits"), ("wgSample16bits", 30, 90, "1", "  16bits"),
            ("wgSample32bits", 30, 110, "0", "  32bits"), ("wgFrequency22Hz", 125, 70, "0", "  22050Hz"),
            ("wgFrequency44Hz", 125, 90, "1", "  44100Hz"), ("wgFrequency48Hz", 125, 110, "0", "  48000Hz"),
            ("wgModeStereo", 242, 70, "1", "  Stereo"), ("wgModeSurround", 242, 90, "0", "  Surround 4ch"),
            ("wgModeSurroundPlus", 242, 110, "0", "  Surround 6ch")]:
        audio += widget(name, 1, x, y, value=value, text_=label)
    for name, state, y, label in [("wgVolumeMaster", 1, 140, "Master volume:"), ("wgVolumeMusic", 1, 170, "Music volume:"),
                                  ("wgVolumeSFX", 1, 200, "SFX volume:"), ("wgVolumeVoice", 1, 230, "Voice volume:"),
                                  ("wgVolumeCustom", 5, 260, "Custom volume:")]:
        audio += widget(name, state, 100, y, value="1.0", text_=label)
    panels = [("main", main), ("general", general), ("video", video), ("audio", audio)]
    root = []
    for name, children in panels:
        root += element(1, name, [("name", "default"), ("x", "0" if name == "main" else "28"),
                                  ("y", "0" if name == "main" else "115")], children)
    L += element(0, "ov8_setup", [("title", "Setup"), ("cursor", "default"), ("icon_img", "default"),
                                  ("font", "default")], root)
    return ("\r\n".join(L) + "\r\n").encode("utf-8")


def main():
    for name, maker, size, rgb in IMAGES:
        pixels = maker()
        if (len(pixels[0]), len(pixels)) != size:
            sys.exit(f"{name}: drawn {len(pixels[0])} x {len(pixels)}, wanted {size[0]} x {size[1]}")
        data = png(pixels, rgb)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"resources/{name}: {size[0]} x {size[1]}, {len(data)} bytes")
    data = layout()
    with open(os.path.join(OUT, "defaultSetup_xml"), "wb") as f:
        f.write(data)
    print(f"resources/defaultSetup_xml: {len(data)} bytes")


if __name__ == "__main__":
    main()
