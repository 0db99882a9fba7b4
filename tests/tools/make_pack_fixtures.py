#!/usr/bin/env python3
"""Writes the pack-archive fixtures of the foundation tests into tests/foundation/data/.

The bytes are laid out here from the format description alone (struct, zlib, hashlib), so the
reader under test is checked against a writer that shares no code with it. The output is
committed; the tests read the committed files and need no Python.

    python3 tests/tools/make_pack_fixtures.py [output folder]
"""

import hashlib
import os
import struct
import sys
import zlib

MARKER = 0x041A00FF


def utf8_per_unit(text):
    """UTF-8 with each UTF-16 unit encoded by itself (surrogates as 3-byte forms)."""
    raw = text.encode("utf-16-le")
    units = struct.unpack("<%dH" % (len(raw) // 2), raw)
    return b"".join(chr(u).encode("utf-8", "surrogatepass") for u in units)


class Pack:
    def __init__(self, header_extra=b"", extension=b"", record_size=48, entry_tail_fill=0):
        self.header_extra = header_extra
        self.extension = extension
        self.record_size = record_size
        self.entry_tail_fill = entry_tail_fill
        self.entries = []  # dicts: id, level, data, stored (optional override)
        self.attrs = []  # [owner, type, kind, v8, v12]
        self.pool = bytearray()

    # -- directory --
    def add_pool_attr(self, owner, atype, kind, data, align):
        start = (len(self.pool) + align - 1) // align * align
        self.pool += b"\0" * (start - len(self.pool))
        self.pool += data
        self.attrs.append([owner, atype, kind, start, len(data)])
        return self.attrs[-1]

    def add_raw_attr(self, owner, atype, kind, v8, v12):
        self.attrs.append([owner, atype, kind, v8 & 0xFFFFFFFF, v12 & 0xFFFFFFFF])
        return self.attrs[-1]

    def add_text(self, owner, atype, text):
        return self.add_pool_attr(owner, atype, 0, utf8_per_unit(text) + b"\0", 1)

    def add_int(self, owner, atype, value, kind=128):
        return self.add_raw_attr(owner, atype, kind, value, 0)

    def add_int64(self, owner, atype, value, kind=130):
        return self.add_raw_attr(owner, atype, kind, value & 0xFFFFFFFF, value >> 32)

    def add_entry(self, eid, level, data, digests=True):
        entry = {"id": eid, "level": level, "data": data}
        self.entries.append(entry)
        if digests:
            entry["md5_plain"] = self.add_pool_attr(eid, 1, 1, b"\0" * 16, 4)
            entry["md5_stored"] = self.add_pool_attr(eid, 2, 1, b"\0" * 16, 4)
        return entry

    # -- layout --
    def header_size(self):
        return 32 + len(self.header_extra)

    def directory_offset(self):
        return (self.header_size() + 15) // 16 * 16

    def directory_size(self):
        return (32 + len(self.extension) + self.record_size * len(self.entries) + 16 * len(self.attrs)
                + len(self.pool))

    def build(self):
        data_area = bytearray()
        data_start = self.directory_offset() + self.directory_size()
        offset = data_start
        for e in self.entries:
            plain = e["data"]
            if len(plain) == 0:
                e["block"] = offset // 16 + 1
                e["stored"] = b""
                e["method"] = 0
                e["level_used"] = 0
                next_offset = e["block"] * 16
            else:
                pad = (-offset) % 16
                # Zeros from the end of the file so far (an empty entry may have moved the
                # offset beyond it) up to the block where the stream begins.
                data_area += b"\0" * (offset + pad - data_start - len(data_area))
                stream = e.get("stream")
                if stream is None:
                    co = zlib.compressobj(e["level"])
                    stream = co.compress(plain) + co.flush()
                e["stored"] = stream
                e["block"] = (offset + pad) // 16
                e["method"] = 1
                e["level_used"] = e["level"]
                data_area += stream
                next_offset = e["block"] * 16 + len(stream)
            if "md5_plain" in e:
                a = e["md5_plain"]
                self.pool[a[3]:a[3] + 16] = hashlib.md5(plain).digest()
                a = e["md5_stored"]
                self.pool[a[3]:a[3] + 16] = hashlib.md5(e["stored"]).digest()
            offset = next_offset

        out = bytearray()
        out += b"XPAK" + struct.pack("<IIHH", MARKER, self.header_size(), 2, 0)
        out += b"KSTN" + struct.pack("<IHHI", self.directory_offset() // 16, 16, 0, 0)
        out += self.header_extra
        out += b"\0" * (self.directory_offset() - len(out))
        out += b"DICT" + struct.pack("<IIHHIIII", 0, self.directory_size(), 0, 0, self.record_size,
                                     len(self.entries), len(self.attrs), len(self.extension))
        out += self.extension
        for e in self.entries:
            rec = struct.pack("<IIIIBBBBQQ", 0, e["id"], 0, e["block"], e["method"], e["level_used"], 0, 0,
                              e.get("plain_size", len(e["data"])), e.get("stored_size", len(e["stored"])))
            rec += b"\0" * 12
            rec += bytes([self.entry_tail_fill]) * (self.record_size - 48)
            out += rec
        for a in self.attrs:
            out += struct.pack("<IBBHII", a[0], a[1], a[2], 0, a[3], a[4])
        out += self.pool
        assert len(out) == data_start
        out += data_area
        return bytes(out)


def text_bytes(n, seed):
    words = [b"<div class=\"row\">", b"<p>", b"</p>", b"accessibility", b"\xea\xb0\x80\xeb\x82\x98",
             b"checker", b" ", b"\n", b"<a href=\"/page%d\">" % seed, b"</a>", b"</div>"]
    out = bytearray()
    i = seed
    while len(out) < n:
        i = (i * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[(i >> 16) % len(words)]
    return bytes(out[:n])


def noise_bytes(n, seed):
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        out += struct.pack("<Q", x)
    return bytes(out[:n])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "foundation", "data")
    os.makedirs(folder, exist_ok=True)
    files = {}

    # A fresh archive with nothing in it.
    files["pack_empty.kst"] = Pack().build()

    # One entry with only its two digest attributes: directory 144 bytes, data at 176.
    p = Pack()
    p.add_entry(1, 6, b"Hello, pack archive! Hello, pack archive!")
    files["pack_one_entry.kst"] = p.build()

    # The archive the writer test rebuilds byte for byte. Its streams are level 0 and short, so
    # every zlib version writes the same bytes.
    p = Pack()
    p.add_text(0, 32, "접근성 검사 \U0001F600 project")
    p.add_int(0, 33, 12345)
    p.add_text(0, 34, "2024/02/29 13:05:09")
    p.add_entry(1, 0, b"<html><body>" + b"a" * 100 + b"</body></html>")
    p.add_text(1, 40, "http://example.com/\uD55C\uAE00")
    p.add_entry(2, 0, b"")
    p.add_entry(3, 0, b"third")
    p.add_int(3, 41, -7)
    files["pack_golden.kst"] = p.build()

    # A larger header, an extension, 64-byte entry records and every attribute kind.
    p = Pack(header_extra=bytes(range(1, 17)), extension=b"EXTDATA!", record_size=64, entry_tail_fill=0xAB)
    p.add_text(0, 32, "한글 제목 \U0001F600")
    p.add_int(0, 33, 0xFFFFFFFE, kind=129)
    p.add_int64(0, 34, 0x123456789ABCDEF0)
    p.add_pool_attr(0, 35, 1, bytes(range(5)), 8)
    p.add_int(0, 38, 77, kind=132)
    p.add_entry(1, 9, text_bytes(5000, 1))
    p.add_entry(2, 1, noise_bytes(40 * 1024, 2))
    p.add_entry(5, 0, b"")
    p.add_entry(4, 9, text_bytes(3000, 3), digests=False)
    p.add_text(4, 40, "no digests")
    p.add_raw_attr(0, 36, 0, 0, 0)                     # a text without any byte, at the pool's start
    p.add_raw_attr(0, 37, 0, len(p.pool) - 2, 40)      # a text running past the pool's end
    files["pack_rich.kst"] = p.build()

    # One entry of plain size 10 whose stream holds 12 bytes and never ends. The stream fills
    # exactly one 1024-byte piece at the end of the file while the stored size announces more,
    # so the second read fails: the 12 bytes arrive only in the final pass and are cut to 10. The
    # plain digest is that of the 10 delivered bytes.
    twelve = b"ABCDEFGHIJKL"
    co = zlib.compressobj(6)
    stream = co.compress(twelve) + co.flush(zlib.Z_SYNC_FLUSH)
    # Byte-aligned blocks that produce nothing: an empty stored block (5 bytes), and an empty
    # fixed-code block followed by an empty stored block (6 bytes).
    gap = 1024 - len(stream)
    sixes = 0
    while (gap - 6 * sixes) % 5 != 0:
        sixes += 1
    stream += b"\x02\x00\x00\x00\xff\xff" * sixes + b"\x00\x00\x00\xff\xff" * ((gap - 6 * sixes) // 5)
    assert len(stream) == 1024 and zlib.decompressobj().decompress(stream) == twelve
    p = Pack()
    e = p.add_entry(1, 6, twelve)
    e["stream"] = stream
    e["plain_size"] = 10
    e["stored_size"] = 4096
    built = bytearray(p.build())
    a = e["md5_plain"]
    pool_at = p.directory_offset() + 32 + 48 + 16 * len(p.attrs)
    built[pool_at + a[3]:pool_at + a[3] + 16] = hashlib.md5(twelve[:10]).digest()
    files["pack_cut_final.kst"] = bytes(built)

    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("%-22s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
