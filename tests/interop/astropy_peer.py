"""The astropy side of the FITS interop tests.

make DIR        writes one FITS file per sample layout into DIR, and next to each file.f64
                the values astropy itself reads back from it (float64, little-endian, file
                order), so the C++ side compares against astropy's own reading.
dump FILE OUT   reads FILE with astropy and writes its data to OUT the same way; prints
                "BITPIX NAXIS1 NAXIS2 [NAXIS3]" and the data type.
"""
import sys

import numpy as np
from astropy.io import fits

W, H = 37, 23


def expected(path):
    with fits.open(path, memmap=False) as f:
        data = f[0].data
        np.asarray(data, dtype="<f8").tofile(path + ".f64")


def make(folder):
    rng = np.random.default_rng(7)
    shape = (H, W)

    def ints(lo, hi, dtype, shape=shape):
        v = rng.integers(lo, hi, size=shape, endpoint=True, dtype=np.int64)
        v.flat[0], v.flat[1] = lo, hi  # the extremes always appear
        return v.astype(dtype)

    files = {
        "b8": ints(0, 255, np.uint8),
        "i16": ints(-32768, 32767, np.int16),
        "i32": ints(-(2**31), 2**31 - 1, np.int32),
        "i64": ints(-(2**62), 2**62, np.int64),
        "f32": rng.normal(0, 1e4, size=shape).astype(np.float32),
        "f64": rng.normal(0, 1e4, size=shape).astype(np.float64),
        # astropy stores unsigned 16-bit data as BITPIX 16 with BZERO 32768.
        "u16": ints(0, 65535, np.uint16),
        "cube": ints(-32768, 32767, np.int16, shape=(3, H, W)),
    }
    for name, data in files.items():
        path = f"{folder}/{name}.fits"
        fits.PrimaryHDU(data).writeto(path, overwrite=True)
        expected(path)

    # Scaled 16-bit integers: raw r stored, value 10 + 0.5 r.
    raw = ints(-32768, 32767, np.int16)
    hdu = fits.PrimaryHDU(raw)
    hdu.header["BSCALE"] = 0.5
    hdu.header["BZERO"] = 10.0
    path = f"{folder}/scaled16.fits"
    hdu.writeto(path, overwrite=True)
    expected(path)


def dump(path, out):
    hdr = fits.getheader(path)  # as in the file (reading scaled data rewrites BITPIX)
    with fits.open(path, memmap=False) as f:
        data = f[0].data
        np.asarray(data, dtype="<f8").tofile(out)
        axes = [str(hdr[f"NAXIS{i + 1}"]) for i in range(hdr["NAXIS"])]
        print(hdr["BITPIX"], " ".join(axes), data.dtype)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: astropy_peer.py make DIR | dump FILE OUT")
