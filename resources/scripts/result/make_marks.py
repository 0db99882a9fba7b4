#!/usr/bin/env python3
"""Draws the result page's mark, arrow and icon images (small RGBA PNGs) and writes them as
data addresses into marks.js (the script's image table) and marks.css (style sheet variables).

Run it from any folder after changing a picture; the two outputs are kept in the repository so
the build needs no Python:  python3 make_marks.py
"""
import base64
import math
import os
import struct
import zlib

SIZE = 16
SAMPLES = 4  # supersampling per axis


def png_bytes(pixels, width, height):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    head = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            chunk(b'IEND', b''))


def render(layers, size=SIZE):
    """layers: list of (inside(x, y) -> bool, (r, g, b)); later layers paint over earlier ones."""
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SAMPLES * SAMPLES
            if acc[3] == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                               round(255 * acc[3] / n)))
    return png_bytes(pixels, size, size)


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(x0, y0, x1, y1, half_width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        qx, qy = x0 + t * dx, y0 + t * dy
        return (x - qx) ** 2 + (y - qy) ** 2 <= half_width * half_width
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def triangle_outline(width):
    top, left, right = (8, 2.0), (1.5, 14), (14.5, 14)
    return any_of(segment(*top, *left, width), segment(*left, *right, width), segment(*right, *top, width))


def cross(width):
    return any_of(segment(3.5, 3.5, 12.5, 12.5, width), segment(12.5, 3.5, 3.5, 12.5, width))


def chevron(y_tip, down, width, x_span=4.5):
    y_wing = y_tip - 4 if down else y_tip + 4
    return any_of(segment(8 - x_span, y_wing, 8, y_tip, width), segment(8, y_tip, 8 + x_span, y_wing, width))


BLUE = (0x1f, 0x6f, 0xd1)
ORANGE = (0xe0, 0x8e, 0x00)
RED = (0xdd, 0x2c, 0x2c)
GREY = (0xbb, 0xbb, 0xbb)
DARK = (0x55, 0x55, 0x55)
WHITE = (0xff, 0xff, 0xff)
YELLOW = (0xf5, 0xc2, 0x18)

IMAGES = {
    'O_s.png': [(ring(8, 8, 6.6, 4.0), BLUE)],
    'O_g.png': [(ring(8, 8, 6.6, 4.0), GREY)],
    'V_s.png': [(triangle_outline(1.3), ORANGE)],
    'V_g.png': [(triangle_outline(1.3), GREY)],
    'X_s.png': [(cross(1.5), RED)],
    'X_g.png': [(cross(1.5), GREY)],
    'arrow_d.png': [(chevron(10.5, True, 1.2), DARK)],
    'arrow_u.png': [(chevron(5.5, False, 1.2), DARK)],
    'arrow_dd.png': [(any_of(chevron(8, True, 1.1), chevron(12.5, True, 1.1)), WHITE)],
    'arrow_uu.png': [(any_of(chevron(3.5, False, 1.1), chevron(8, False, 1.1)), WHITE)],
    'info_kg.png': [(disc(8, 8, 7), WHITE), (disc(8, 4.6, 1.3), BLUE), (segment(8, 7.2, 8, 12, 1.2), BLUE)],
    'warning.png': [(polygon([(8, 1), (15.5, 14.5), (0.5, 14.5)]), YELLOW), (segment(8, 5.5, 8, 10, 1.1), DARK),
                    (disc(8, 12.3, 1.1), DARK)],
    'error.png': [(disc(8, 8, 7.3), RED), (segment(5.3, 5.3, 10.7, 10.7, 1.1), WHITE),
                  (segment(10.7, 5.3, 5.3, 10.7, 1.1), WHITE)],
}

SCRIPT_IMAGES = ['O_s.png', 'O_g.png', 'V_s.png', 'V_g.png', 'X_s.png', 'X_g.png', 'arrow_d.png', 'arrow_u.png',
                 'arrow_dd.png', 'arrow_uu.png', 'info_kg.png']
STYLE_IMAGES = ['warning.png', 'error.png']


def data_address(name):
    return 'data:image/png;base64,' + base64.b64encode(render(IMAGES[name])).decode('ascii')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = ['// Generated by make_marks.py: the mark, arrow and icon images of the result page.',
             'var KstMarkImages = {']
    lines += ['  "%s": "%s"%s' % (name, data_address(name), ',' if i + 1 < len(SCRIPT_IMAGES) else '')
              for i, name in enumerate(SCRIPT_IMAGES)]
    lines += ['};', '']
    with open(os.path.join(here, 'marks.js'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(lines))
    css = ['/* Generated by make_marks.py: the status icons of the result page. */', ':root {']
    css += ['  --kst-%s: url("%s");' % (name[:-4], data_address(name)) for name in STYLE_IMAGES]
    css += ['}', '']
    with open(os.path.join(here, 'marks.css'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(css))


if __name__ == '__main__':
    main()
