#!/usr/bin/env python3
"""Reads an archive with Python's zipfile, as a user's tools would, and reports what it found.

Usage: read_zip.py ARCHIVE OUTDIR. Checks every entry's CRC (testzip), extracts the entries under OUTDIR (unless
OUTDIR is "-") and
prints one line per entry: name, size, CRC as eight hex digits, date-time as YYYY-MM-DD hh:mm:ss, compression
method and flag bits, separated by tabs. Exits non-zero on any fault.
"""
import sys
import zipfile

archive, outdir = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit(f"bad CRC in {bad}")
    for info in z.infolist():
        y, mo, d, h, mi, s = info.date_time
        print(f"{info.filename}\t{info.file_size}\t{info.CRC:08x}\t"
              f"{y:04d}-{mo:02d}-{d:02d} {h:02d}:{mi:02d}:{s:02d}\t{info.compress_type}\t{info.flag_bits}")
    if outdir != "-":
        z.extractall(outdir)
