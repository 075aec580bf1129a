"""The astropy side of the world coordinate interop test.

make DIR   writes one small FITS image per solution kind into DIR (NAME.fits) and next to each
           NAME.txt: one line per pixel of a grid, "x y ra dec ix iy", where (x, y) is the
           0-based pixel (FITS minus one), (ra, dec) astropy's all_pix2world of it and (ix, iy)
           astropy's all_world2pix of (ra, dec) nudged 5 arcseconds north-east (so the inverse
           is checked at positions that are not the grid itself). Prints the names.
"""
import sys

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

W, H = 240, 180


def base(ctype1, ctype2, crval=(83.8, -5.4), scale=0.01, rot=23.0):
    h = fits.Header()
    h["CTYPE1"], h["CTYPE2"] = ctype1, ctype2
    h["CRVAL1"], h["CRVAL2"] = crval
    h["CRPIX1"], h["CRPIX2"] = 101.3, 77.8
    c, s = np.cos(np.radians(rot)), np.sin(np.radians(rot))
    h["CD1_1"], h["CD1_2"] = -scale * c, scale * s
    h["CD2_1"], h["CD2_2"] = scale * s, scale * c
    return h


def sip(h):
    h["CTYPE1"], h["CTYPE2"] = "RA---TAN-SIP", "DEC--TAN-SIP"
    h["A_ORDER"], h["B_ORDER"] = 3, 3
    terms = {"A_2_0": 3e-6, "A_1_1": -2e-6, "A_0_2": 1.5e-6, "A_3_0": 4e-9, "A_1_2": -3e-9,
             "B_2_0": -1e-6, "B_1_1": 2.5e-6, "B_0_2": 2e-6, "B_0_3": 5e-9, "B_2_1": -2e-9}
    for k, v in terms.items():
        h[k] = v
    return h


def tpv(h):
    h["CTYPE1"], h["CTYPE2"] = "RA---TPV", "DEC--TPV"
    for axis, terms in ((1, {0: 1e-4, 1: 1.0, 2: 2e-3, 4: 0.02, 5: -0.01, 7: 0.3}),
                        (2, {0: -2e-4, 1: 1.0, 2: -1e-3, 4: 0.015, 6: 0.01, 10: -0.2})):
        for m, v in terms.items():
            h[f"PV{axis}_{m}"] = v
    return h


def pc(h, rot=-31.0):
    for k in ("CD1_1", "CD1_2", "CD2_1", "CD2_2"):
        del h[k]
    c, s = np.cos(np.radians(rot)), np.sin(np.radians(rot))
    h["CDELT1"], h["CDELT2"] = -0.004, 0.004
    h["PC1_1"], h["PC1_2"], h["PC2_1"], h["PC2_2"] = c, -s, s, c
    return h


def swapped():
    h = base("DEC--SIN", "RA---SIN")
    h["CRVAL1"], h["CRVAL2"] = -5.4, 83.8
    return h


CASES = {
    "tan_cd": base("RA---TAN", "DEC--TAN"),
    "tan_pc": pc(base("RA---TAN", "DEC--TAN")),
    "sin": base("RA---SIN", "DEC--SIN"),
    "arc": base("RA---ARC", "DEC--ARC", crval=(250.0, 71.0)),
    "zea": base("RA---ZEA", "DEC--ZEA", crval=(10.0, 89.0)),
    "stg": base("RA---STG", "DEC--STG"),
    "car": base("RA---CAR", "DEC--CAR", crval=(120.0, 0.0), scale=0.2),
    "ait": base("RA---AIT", "DEC--AIT", crval=(0.0, 0.0), scale=0.3, rot=0.0),
    "mol": base("RA---MOL", "DEC--MOL", crval=(180.0, 0.0), scale=0.3, rot=0.0),
    "galactic_arc": base("GLON-ARC", "GLAT-ARC", crval=(30.0, 2.0)),
    "swapped_sin": swapped(),
    "tan_sip": sip(base("RA---TAN", "DEC--TAN", scale=0.002)),
    "tpv": tpv(base("RA---TPV", "DEC--TPV", scale=0.002)),
}


def make(folder):
    xs = np.linspace(0, W - 1, 9)
    ys = np.linspace(0, H - 1, 7)
    gx, gy = np.meshgrid(xs, ys)
    gx, gy = gx.ravel(), gy.ravel()
    for name, header in CASES.items():
        hdu = fits.PrimaryHDU(np.zeros((H, W), dtype=np.float32), header=header)
        path = f"{folder}/{name}.fits"
        hdu.writeto(path, overwrite=True)
        w = WCS(fits.getheader(path))
        world = w.all_pix2world(np.column_stack([gx, gy]), 0)
        lng, lat = world[:, w.wcs.lng], world[:, w.wcs.lat]
        nudged = np.zeros_like(world)
        nudged[:, w.wcs.lng] = lng + 5 / 3600 / np.cos(np.radians(lat))
        nudged[:, w.wcs.lat] = lat + 5 / 3600
        back = w.all_world2pix(nudged, 0, tolerance=1e-10, maxiter=200)
        with open(f"{folder}/{name}.txt", "w") as out:
            for i in range(len(gx)):
                out.write("%.17g %.17g %.17g %.17g %.17g %.17g\n" % (
                    gx[i], gy[i], lng[i] % 360, lat[i], back[i, 0], back[i, 1]))
        print(name)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
