#!/usr/bin/env python3
"""Writes seed project files for the project-loading fuzz target, built byte by byte here
(independently of the program's writer): header, directory, attributes, pool and zlib streams.

    fuzz/make-project-seeds.py [folder]    (default: fuzz/seeds/project)
"""
import hashlib
import os
import struct
import sys
import zlib

PNG_1x1 = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de"
    "0000000c4944415408d763f8cfc0000003010100c9fe92ef0000000049454e44ae426082")


def build(pages):
    """pages: list of dicts with json, source, address, title, captures [(kind, png, key)]."""
    attrs = []  # (owner, type, kind, value bytes or int)
    entries = []  # (id, plain bytes)

    def text(owner, type_, s):
        attrs.append((owner, type_, 0, s.encode("utf-8") + b"\0"))

    def ints(owner, type_, values):
        attrs.append((owner, type_, 1, b"".join(struct.pack("<I", v) for v in values)))

    def integer(owner, type_, v):
        attrs.append((owner, type_, 128, v))

    n = len(pages)
    text(0, 32, "target")
    text(0, 33, "")
    text(0, 34, "")
    ints(0, 35, [n] + list(range(1, n + 1)))
    text(0, 36, "")
    text(0, 37, "opinion")
    running = n + 1
    children = []
    for g, page in enumerate(pages, start=1):
        kids = [(0, running, page["source"].encode("utf-16-le"), None)]
        running += 1
        for kind, png, key in page["captures"]:
            kids.append((kind, running, png, key))
            running += 1
        children.append(kids)
        entries.append((g, page["json"].encode("utf-16-le")))
        attrs.append((g, 1, 1, bytes(16)))
        attrs.append((g, 2, 1, bytes(16)))
        integer(g, 32, 2)
        text(g, 33, page["title"])
        text(g, 34, page["address"])
        text(g, 35, "2024/03/01 09:05:07")
        text(g, 36, "0000/01/01 00:00:00")
        text(g, 37, "")
        text(g, 38, page["scores"])
        ints(g, 39, [len(kids)] + [x for k in kids for x in (k[0], k[1])])
    for kids in children:
        for kind, cid, data, key in kids:
            entries.append((cid, data))
            attrs.append((cid, 1, 1, bytes(16)))
            attrs.append((cid, 2, 1, bytes(16)))
            if kind in (2, 3):
                integer(cid, 128, 1)
                integer(cid, 129, 1)
            if kind == 3:
                text(cid, 130, key)
                integer(cid, 131, 1)
                text(cid, 132, "description")

    # Streams and digests: texts at level 9, capture images at level 0, empty entries store nothing.
    levels = {eid: 9 for eid, _ in entries}
    for kids in children:
        for kind, cid, _, _ in kids:
            if kind in (2, 3):
                levels[cid] = 0
    streams = {}
    for eid, plain in entries:
        stored = zlib.compress(plain, levels[eid]) if plain else b""
        streams[eid] = (plain, stored)
    digests = {}
    for eid, (plain, stored) in streams.items():
        digests[(eid, 1)] = hashlib.md5(plain).digest()
        digests[(eid, 2)] = hashlib.md5(stored).digest()

    pool = bytearray()
    records = []
    for owner, type_, kind, value in attrs:
        if kind in (0, 1):
            if (owner, type_) in digests:
                value = digests[(owner, type_)]
            align = 1 if kind == 0 else 4
            while len(pool) % align:
                pool.append(0)
            records.append(struct.pack("<IBBHII", owner, type_, kind, 0, len(pool), len(value)))
            pool += value
        else:
            records.append(struct.pack("<IBBHiI", owner, type_, kind, 0, value, 0))
    directory_size = 32 + 48 * len(entries) + 16 * len(records) + len(pool)
    base = 32 + directory_size
    offset = base
    data = bytearray()
    entry_records = []
    for eid, _ in entries:
        plain, stored = streams[eid]
        if stored:
            offset += (-offset) % 16
            block = offset // 16
            data += bytes(offset - base - len(data))
            data += stored
            offset += len(stored)
            method, level = 1, levels[eid]
        else:
            # Nothing stored: the entry names the first block behind the offset.
            block = offset // 16 + 1
            offset = block * 16
            method, level = 0, 0
        entry_records.append(struct.pack("<IIIIBBBBQQ12s", 0, eid, 0, block, method, level, 0, 0,
                                         len(plain), len(stored), bytes(12)))
    header = b"XPAK" + struct.pack("<IIHH", 0x041A00FF, 32, 2, 0) + b"KSTN" + struct.pack("<IHHI", 2, 16, 0, 0)
    dict_header = b"DICT" + struct.pack("<IIHHIIII", 0, directory_size, 0, 0, 48, len(entries), len(records), 0)
    return header + dict_header + b"".join(entry_records) + b"".join(records) + bytes(pool) + bytes(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds", "project")
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "empty.kst": [],
        "two-pages.kst": [
            {"json": '{"Scores":"/altText:1:1:0:0:0","Sections":[]}', "source": ".<html></html>",
             "address": "http://a.example/", "title": "A", "scores": "/altText:1:1:0:0:0",
             "captures": [(2, PNG_1x1, None), (3, PNG_1x1, "altText")]},
            {"json": "{}", "source": "", "address": "http://b.example/x", "title": "\ube44", "scores": "",
             "captures": []},
        ],
    }
    for name, pages in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(build(pages))


if __name__ == "__main__":
    main()
