#!/usr/bin/env python3
"""Draws the zuze console's images as SVG files and writes console.qrc.

Run from this folder after changing a drawing; the SVG files and the
resource list are kept in the repository. Plain images are reached as
":/<name>", the themed set as "theme:<name>" through the "VEXAAtlas-grey"
prefix that the shell puts on the theme search path, and the product
picture as "product:ButtonAbout".
"""
import math
import os

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'


def svg(w, h, body):
    return HEAD.format(w=w, h=h) + body + '</svg>\n'


def led(colour):
    return svg(14, 14, f'<circle cx="7" cy="7" r="6" fill="{colour}" stroke="#222" stroke-width="1"/>'
                       '<circle cx="5" cy="5" r="2" fill="#fff" fill-opacity="0.45"/>')


def antenna(bars, colour="#222"):
    body = '<path d="M10 9 L10 20 M6 3 L10 9 L14 3" stroke="%s" stroke-width="2" fill="none"/>' % colour
    for i in range(bars):
        r = 4 + 3 * i
        body += (f'<path d="M{10 + r} {9 - r} A{r * 1.4} {r * 1.4} 0 0 1 {10 + r} {9 + r}" '
                 f'stroke="{colour}" stroke-width="1.5" fill="none"/>')
    return svg(22, 20, body)


def play(colour, playlist=False):
    body = f'<path d="M6 3 L18 10 L6 17 Z" fill="{colour}"/>'
    if playlist:
        body += f'<rect x="1" y="3" width="3" height="3" fill="{colour}"/><rect x="1" y="9" width="3" height="3" fill="{colour}"/>'
        body += f'<rect x="1" y="15" width="3" height="3" fill="{colour}"/>'
    return svg(22, 20, body)


def record(colour):
    return svg(22, 20, f'<circle cx="11" cy="10" r="7" fill="{colour}"/>')


def mic(colour):
    return svg(36, 36, f'<rect x="12" y="3" width="12" height="20" rx="6" fill="{colour}"/>'
                       f'<path d="M8 17 A10 10 0 0 0 28 17 M18 27 L18 33 M12 33 L24 33" stroke="{colour}" '
                       'stroke-width="2.5" fill="none"/>')


def connect(colour):
    return svg(24, 24, f'<path d="M4 12 L10 12 M14 12 L20 12 M10 7 L10 17 M14 7 L14 17" stroke="{colour}" '
                       'stroke-width="2.5" fill="none"/>')


def folder(colour):
    return svg(24, 24, f'<path d="M2 6 L9 6 L11 8 L22 8 L22 20 L2 20 Z" fill="{colour}"/>')


def bell(on):
    body = '<path d="M7.5 2 C4 3 3.5 6 3.5 9 L2 12 L13 12 L11.5 9 C11.5 6 11 3 7.5 2 Z" fill="#333"/>'
    body += '<circle cx="7.5" cy="13.5" r="1.5" fill="#333"/>'
    if not on:
        body += '<path d="M1 1 L14 14" stroke="#c00" stroke-width="1.8"/>'
    return svg(15, 15, body)


def button(top, bottom, rim="#555"):
    return svg(80, 80, '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
                       f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
                       '</linearGradient></defs>'
                       f'<rect x="2" y="2" width="76" height="76" rx="10" fill="url(#g)" stroke="{rim}" stroke-width="2"/>')


def headphone(muted):
    body = ('<path d="M8 26 L8 20 A12 12 0 0 1 32 20 L32 26" stroke="#222" stroke-width="3" fill="none"/>'
            '<rect x="5" y="24" width="7" height="11" rx="2" fill="#222"/><rect x="28" y="24" width="7" height="11" rx="2" fill="#222"/>')
    if muted:
        body += '<path d="M4 4 L36 36" stroke="#d02020" stroke-width="3"/>'
    return svg(40, 40, body)


def cue(on, muted):
    colour = "#f38b00" if on else "#444"
    body = (f'<text x="20" y="25" font-family="Arial" font-size="13" font-weight="bold" text-anchor="middle" '
            f'fill="{colour}">CUE</text>')
    if muted:
        body += '<path d="M4 4 L36 36" stroke="#d02020" stroke-width="3"/>'
    return svg(40, 40, body)


def slider_groove():
    return svg(12, 200, '<rect x="4" y="0" width="4" height="200" rx="2" fill="#333"/>')


def slider_knob(locked):
    body = ('<rect x="1" y="2" width="22" height="32" rx="4" fill="#d8d8d8" stroke="#555" stroke-width="1.5"/>'
            '<path d="M4 18 L20 18" stroke="#111" stroke-width="2"/>')
    if locked:
        body += '<rect x="8" y="8" width="8" height="6" fill="#555"/>'
    return svg(24, 36, body)


def settings_gear():
    teeth = ''.join(
        f'<rect x="16" y="2" width="4" height="8" fill="#333" transform="rotate({a} 18 18)"/>' for a in range(0, 360, 45))
    return svg(36, 36, teeth + '<circle cx="18" cy="18" r="10" fill="#333"/><circle cx="18" cy="18" r="4" fill="#ddd"/>')


def background():
    return svg(64, 64, '<rect width="64" height="64" fill="#aeb4b9"/><rect width="64" height="1" y="0" fill="#c2c7cb"/>')


def value_label():
    return svg(48, 27, '<path d="M2 2 L46 2 L46 20 L28 20 L24 26 L20 20 L2 20 Z" fill="#ffffff" fill-opacity="0.85" '
                       'stroke="#444" stroke-width="1"/>')


def info():
    return svg(24, 24, '<circle cx="12" cy="12" r="10" fill="none" stroke="#333" stroke-width="2"/>'
                       '<rect x="11" y="10" width="2.5" height="8" fill="#333"/><circle cx="12.2" cy="6.5" r="1.5" fill="#333"/>')


def product():
    return svg(150, 197, '<rect x="4" y="4" width="142" height="189" rx="14" fill="#2c3238"/>'
                         '<text x="75" y="100" font-family="Arial" font-size="34" font-weight="bold" text-anchor="middle" '
                         'fill="#f38b00">VEXA</text><text x="75" y="135" font-family="Arial" font-size="20" '
                         'text-anchor="middle" fill="#dddddd">Atlas</text>')


def poro():
    return svg(12, 12, '<rect x="1" y="1" width="10" height="10" rx="2" fill="#555"/>')


IMAGES = {
    "LEDGreen": led("#20c020"), "LEDAmber": led("#f0a000"), "LEDRed": led("#e03020"), "LEDGray": led("#8a8a8a"),
    "DisplayAntenna-Off": antenna(0, "#6a6a6a"), "DisplayAntenna-Full": antenna(4),
    "DisplayPlay": play("#222"), "DisplayPlayOff": play("#6a6a6a"),
    "DisplayPlaylist": play("#222", True), "DisplayPlaylistOff": play("#6a6a6a", True),
    "DisplayRecord": record("#d02020"), "DisplayRecordOff": record("#6a6a6a"),
    "MicButtonOn": mic("#222"), "MicButtonOff": mic("#777"),
    "PlayButtonOn": play("#222"), "PlayButtonOff": play("#777"),
    "RecordButtonOn": record("#d02020"), "RecordButtonOff": record("#777"),
    "ConnectButtonOn": connect("#222"), "ConnectButtonOff": connect("#777"),
    "DirButton": folder("#333"), "BellOn": bell(True), "BellOff": bell(False), "Info": info(),
    "sliderValueUp": value_label(), "PoroD": poro(),
}
for n in range(5):
    IMAGES[f"DisplayAntenna-{n}"] = antenna(n)

THEMED = {
    "ButtonOff": button("#d9d9d9", "#9c9c9c"), "ButtonOn": button("#ffb347", "#f38b00"),
    "ButtonTrying": button("#fff2a0", "#e0c000"),
    "HeadPhoneOn": headphone(False), "HeadPhoneOff": headphone(True),
    "CueOff": cue(False, False), "CueOn": cue(True, False), "CueOffMute": cue(False, True), "CueOnMute": cue(True, True),
    "SliderGroove": slider_groove(), "SliderKnob": slider_knob(False), "SliderKnobLock": slider_knob(True),
    "Settings": settings_gear(), "BackGround": background(),
}

THEME_PREFIX = "VEXAAtlas-grey"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "images"), exist_ok=True)
    os.makedirs(os.path.join(here, "theme"), exist_ok=True)
    files = []
    for name, text in sorted(IMAGES.items()):
        path = f"images/{name}.svg"
        open(os.path.join(here, path), "w").write(text)
        files.append(("/", name, path))
    for name, text in sorted(THEMED.items()):
        path = f"theme/{name}.svg"
        open(os.path.join(here, path), "w").write(text)
        files.append(("/" + THEME_PREFIX, name, path))
    open(os.path.join(here, "images/ButtonAbout.svg"), "w").write(product())
    files.append(("/", "ButtonAbout", "images/ButtonAbout.svg"))
    with open(os.path.join(here, "console.qrc"), "w") as qrc:
        qrc.write("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n")
        for prefix in sorted({f[0] for f in files}):
            qrc.write(f"  <qresource prefix=\"{prefix}\">\n")
            for p, name, path in files:
                if p == prefix:
                    qrc.write(f"    <file alias=\"{name}\">{path}</file>\n")
            qrc.write("  </qresource>\n")
        qrc.write("</RCC>\n")


if __name__ == "__main__":
    main()
