# Writes a small DNG file with numpy and tifffile: a 16-bit CFA mosaic of known values, the
# pattern given, identity colour matrix, white level 65535, black 0, and the date, exposure and
# camera names in the tags dcraw and LibRaw read; the ISO speed in an EXIF IFD of its own, as
# cameras write it.
#   dng_writer.py OUT WIDTH HEIGHT PATTERN SEED [ISO]
import struct
import sys

import numpy as np
import tifffile


def write_dng(path, mosaic, pattern):
    code = {'R': 0, 'G': 1, 'B': 2}
    tags = [
        (50706, 'B', 4, (1, 4, 0, 0), True),        # DNGVersion
        (50707, 'B', 4, (1, 1, 0, 0), True),        # DNGBackwardVersion
        (50708, 's', 0, "Nubila Test Cam", True),   # UniqueCameraModel
        (271, 's', 0, "Nubila", True),              # Make
        (272, 's', 0, "Test Cam", True),            # Model
        (33421, 'H', 2, (2, 2), True),              # CFARepeatPatternDim
        (33422, 'B', 4, tuple(code[c] for c in pattern), True),  # CFAPattern
        (50710, 'B', 3, (0, 1, 2), True),           # CFAPlaneColor
        (50711, 'H', 1, 1, True),                   # CFALayout
        (50717, 'I', 1, 65535, True),               # WhiteLevel
        (50714, 'I', 1, 0, True),                   # BlackLevel
        (50721, '2i', 9, (1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1), True),  # ColorMatrix1
        (50778, 'H', 1, 21, True),                  # CalibrationIlluminant1: D65
        (50728, '2I', 3, (1, 1, 1, 1, 1, 1), True), # AsShotNeutral
        (33434, '2I', 1, (1, 30), True),            # ExposureTime
        (306, 's', 0, "2024:03:01 22:10:05", True), # DateTime
    ]
    tifffile.imwrite(path, mosaic.astype(np.uint16), photometric=32803, compression=None,
                     subfiletype=0, extratags=tags, metadata=None)


def add_exif_iso(path, iso):
    """Appends an EXIF IFD holding ISOSpeedRatings (34855) and a copy of the first IFD with an
    ExifIFD pointer (34665) to it, and makes that copy the first IFD (tifffile writes no EXIF
    IFD; the old IFD's values stay where they are, and the copy points to them)."""
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    bo = '<' if data[:2] == b'II' else '>'
    first = struct.unpack(bo + 'I', data[4:8])[0]
    n = struct.unpack(bo + 'H', data[first:first + 2])[0]
    entries = [bytes(data[first + 2 + 12 * i:first + 14 + 12 * i]) for i in range(n)]
    following = bytes(data[first + 2 + 12 * n:first + 6 + 12 * n])
    if len(data) % 2:
        data += b'\0'
    exif = len(data)
    data += struct.pack(bo + 'H', 1) + struct.pack(bo + 'HHIH', 34855, 3, 1, iso) + b'\0\0' + struct.pack(bo + 'I', 0)
    entries.append(struct.pack(bo + 'HHII', 34665, 4, 1, exif))
    entries.sort(key=lambda e: struct.unpack(bo + 'H', e[:2])[0])
    copy = len(data)
    data += struct.pack(bo + 'H', len(entries)) + b''.join(entries) + following
    data[4:8] = struct.pack(bo + 'I', copy)
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    out, w, h, pattern, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    iso = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    rng = np.random.default_rng(seed)
    # A smooth scene with structure, so that interpolation has something to do, plus noise.
    y, x = np.mgrid[0:h, 0:w]
    scene = 8000 + 6000 * np.sin(x / 5.0) * np.cos(y / 7.0) + 20000 * ((x - w / 2) ** 2 + (y - h / 2) ** 2 < (h / 4) ** 2)
    mosaic = np.clip(scene + rng.normal(0, 300, (h, w)), 0, 60000)
    write_dng(out, mosaic, pattern)
    if iso:
        add_exif_iso(out, iso)
