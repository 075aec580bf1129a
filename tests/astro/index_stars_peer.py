#!/usr/bin/python3
# Peer answer for the index star test: astrometry.net's query-starkd lists the index stars
# around the field (as a FITS table, at full precision), astropy's WCS puts them on the image's
# pixels. Prints [[ra, dec, mag, x, y], ...] (0-based pixels) of the stars inside the frame.
import json
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

image, index = sys.argv[1], sys.argv[2]
header = fits.getheader(image)
w, h = header["NAXIS1"], header["NAXIS2"]
wcs = WCS(header)
corners = np.array([[-0.5, -0.5], [w - 0.5, -0.5], [-0.5, h - 0.5], [w - 0.5, h - 0.5]])
centre = wcs.wcs_pix2world([[(w - 1) / 2, (h - 1) / 2]], 0)[0]
sky = wcs.wcs_pix2world(corners, 0)
d = np.radians
cos_sep = (np.sin(d(centre[1])) * np.sin(d(sky[:, 1])) +
           np.cos(d(centre[1])) * np.cos(d(sky[:, 1])) * np.cos(d(sky[:, 0] - centre[0])))
radius = np.degrees(np.arccos(np.clip(cos_sep, -1, 1))).max() * 1.1
with tempfile.NamedTemporaryFile(suffix=".fits") as out:
    subprocess.run(["query-starkd", "-r", repr(centre[0]), "-d", repr(centre[1]), "-R", repr(radius),
                    "-t", "MAG_VT", "-o", out.name, index], check=True, capture_output=True)
    table = fits.getdata(out.name, 1)
    ra, dec, mag = table["RA"], table["DEC"], table["MAG_VT"]
px = wcs.wcs_world2pix(np.column_stack([ra, dec]), 0)
stars = [[float(a), float(b), float(m), float(x), float(y)]
         for a, b, m, (x, y) in zip(ra, dec, mag, px)
         if -0.5 <= x < w - 0.5 and -0.5 <= y < h - 0.5]
print(json.dumps(stars))
