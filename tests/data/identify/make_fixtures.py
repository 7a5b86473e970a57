#!/usr/bin/env python3
"""Writes the identify tests' fixtures with the standard library only.

picture.png: a 24 x 24 RGB gradient (signature, IHDR, one zlib IDAT, IEND).
archive.zip: one deflated text member, with a fixed date so the bytes repeat.
letter.txt is written by hand and only checked here.
"""
import pathlib
import struct
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def picture() -> bytes:
    size = 24
    rows = b"".join(
        b"\x00" + b"".join(bytes((x * 10, y * 10, 128)) for x in range(size)) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))


def archive(path: pathlib.Path) -> None:
    member = zipfile.ZipInfo("minutes.txt", date_time=(2009, 3, 14, 15, 9, 26))
    member.compress_type = zipfile.ZIP_DEFLATED
    text = "Minutes of the meeting.\n" + "".join(f"Item {i}: agreed.\n" for i in range(1, 40))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(member, text)


(HERE / "picture.png").write_bytes(picture())
archive(HERE / "archive.zip")
(HERE / "letter.txt").read_text(encoding="utf-8")  # must stay valid UTF-8
