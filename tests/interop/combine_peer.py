#!/usr/bin/python3
"""The combine methods of nubila-cli computed by numpy and astropy on the same frames.

combine_peer.py OUTDIR KAPPA ITERATIONS LOW HIGH FRAME...
Writes OUTDIR/peer-{average,median,sigma,minmax}.fits and OUTDIR/peer-sigma-count.fits
(float64; NaN where no frame has data). NaN pixels of a frame hold no data.
"""
import sys

import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clip

outdir, kappa, iterations, low, high = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
cube = np.array([fits.getdata(f).astype(np.float64) for f in sys.argv[6:]])
valid = ~np.isnan(cube)
n = valid.sum(axis=0)

with np.errstate(all="ignore"):
    results = {
        "average": np.nanmean(cube, axis=0),
        "median": np.nanmedian(cube, axis=0),
    }
    clipped = sigma_clip(cube, sigma=kappa, maxiters=iterations, cenfunc="median",
                         stdfunc="std", axis=0, masked=True)
    results["sigma"] = clipped.mean(axis=0).filled(np.nan)
    results["sigma-count"] = clipped.count(axis=0).astype(np.float64)
    # Min/max rejection: sorted with the NaNs last, the LOW lowest and HIGH highest valid
    # values dropped; pixels with too few values take their median.
    ordered = np.sort(cube, axis=0)
    rank = np.arange(cube.shape[0])[:, None, None]
    keep = (rank >= low) & (rank < n - high)
    kept = np.where(keep, ordered, 0).sum(axis=0) / (n - low - high)
    results["minmax"] = np.where(n > low + high, kept, results["median"])

for name, data in results.items():
    fits.PrimaryHDU(data).writeto(f"{outdir}/peer-{name}.fits", overwrite=True)
