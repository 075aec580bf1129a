"""Combining and aligning a series: 20 frames of 4096 x 4096 16-bit (section `series`).

Rows (one run each: the whole section moves gigabytes):
- `nubila-cli combine --method sigma` (kappa 3, one pass: ccdproc's Combiner clips once) against Siril's `siril-cli`
  (a script: `link` the frames into a sequence, `stack ... rej s 3 3 -nonorm`) and against
  astropy/ccdproc (`Combiner.sigma_clipping` with the median as centre and the standard
  deviation as spread, then `average_combine`), with the peak memory of each
  (GNU time; ccdproc works in bands of 512 rows, as its own combine does within a memory
  limit); a note gives the largest difference of our result from ccdproc's.
- `nubila-cli align` of the 20 frames against astroalign (`register`: find stars, match,
  resample) run over the same frames and writing the same copies.

The frames are made once in the cache folder (`series/`, about 650 MB): one star field, each
frame moved by a few pixels and turned by up to a degree, with its own noise. Needs
/usr/bin/siril-cli (Debian siril), python3-ccdproc and python3-astroalign; a missing peer
leaves its row out with a note.
"""
import glob
import os
import re
import subprocess
import sys

N_FRAMES, SIZE = 20, 4096


def make_series(ctx, folder):
    import numpy as np
    from astropy.io import fits
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, f"frame{i:02d}.fits") for i in range(N_FRAMES)]
    if all(os.path.exists(p) for p in paths):
        return paths
    ctx.log("series: making 20 frames of 4096 x 4096 ...")
    rng = np.random.default_rng(7)
    n_stars = 3000
    sx, sy = rng.uniform(20, SIZE - 20, n_stars), rng.uniform(20, SIZE - 20, n_stars)
    flux = 10 ** rng.uniform(3.5, 6, n_stars)
    sigma = 1.3
    r = np.arange(-7, 8)
    for i, p in enumerate(paths):
        angle = np.radians(rng.uniform(-1, 1)) if i else 0.0
        dx, dy = (rng.uniform(-6, 6), rng.uniform(-6, 6)) if i else (0.0, 0.0)
        c, s = np.cos(angle), np.sin(angle)
        cx = cy = SIZE / 2
        x = cx + c * (sx - cx) - s * (sy - cy) + dx
        y = cy + s * (sx - cx) + c * (sy - cy) + dy
        img = rng.normal(1000, 12, (SIZE, SIZE)).astype(np.float32)
        for xi, yi, f in zip(x, y, flux):
            ix, iy = int(xi), int(yi)
            if ix < 8 or iy < 8 or ix >= SIZE - 8 or iy >= SIZE - 8:
                continue
            gx = np.exp(-0.5 * ((ix + r - xi) / sigma) ** 2)
            gy = np.exp(-0.5 * ((iy + r - yi) / sigma) ** 2)
            img[iy - 7:iy + 8, ix - 7:ix + 8] += (f / (2 * np.pi * sigma ** 2)) * np.outer(gy, gx)
        data = np.clip(np.rint(img), 0, 65535).astype(np.uint16)
        hdr = fits.Header()
        hdr["DATE-OBS"] = f"2024-03-15T01:{i * 2:02d}:00"
        hdr["EXPTIME"] = 60.0
        fits.PrimaryHDU(data, header=hdr).writeto(p, overwrite=True)
    return paths


def timed(cmd, cwd=None):
    """Wall time (ms) and peak memory (bytes) of one run, by GNU time."""
    r = subprocess.run(["/usr/bin/time", "-f", "TIME %e %M"] + cmd, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"series: {' '.join(cmd)} failed ({r.returncode}):\n{r.stderr[-3000:]}")
    m = re.findall(r"TIME ([\d.]+) (\d+)", r.stderr)[-1]
    return float(m[0]) * 1000, int(m[1]) * 1024, r.stdout


CCDPROC = r"""
import sys
import numpy as np
from astropy.io import fits
from astropy.nddata import CCDData
from ccdproc import Combiner
out, files = sys.argv[1], sys.argv[2:]
# In bands of rows, as ccdproc's own combine does within a memory limit: twenty frames of
# float64 at once would take several gigabytes more.
hdus = [fits.open(f, memmap=True, do_not_scale_image_data=True)[0] for f in files]
h, w = hdus[0].data.shape
result = np.empty((h, w), np.float32)
band = lambda d, y: d.data[y:y + 512].astype(np.float64) * d.header.get("BSCALE", 1) + d.header.get("BZERO", 0)
for y in range(0, h, 512):
    c = Combiner([CCDData(band(d, y), unit="adu") for d in hdus])
    c.sigma_clipping(low_thresh=3, high_thresh=3, func="median", dev_func="std")
    result[y:y + 512] = np.asarray(c.average_combine().data, dtype=np.float32)
fits.PrimaryHDU(result).writeto(out, overwrite=True)
"""

ASTROALIGN = r"""
import os, sys
import numpy as np
from astropy.io import fits
import astroalign
outdir, files = sys.argv[1], sys.argv[2:]
ref = fits.getdata(files[0]).astype(np.float32)
for f in files:
    img = fits.getdata(f).astype(np.float32)
    aligned, footprint = astroalign.register(img, ref, fill_value=np.nan)
    fits.PrimaryHDU(aligned).writeto(os.path.join(outdir, os.path.basename(f)), overwrite=True)
"""


def run(ctx, table):
    import numpy as np
    from astropy.io import fits
    folder = os.path.join(ctx.cache, "series")
    frames = make_series(ctx, folder)
    out = os.path.join(ctx.out, "series")
    os.makedirs(out, exist_ok=True)
    py = "/usr/bin/python3"

    ctx.log("series: nubila-cli combine --method sigma ...")
    ours_path = os.path.join(out, "ours-sigma.fits")
    ours_ms, ours_mem, _ = timed([ctx.cli, "combine", ours_path] + frames +
                                 ["--method", "sigma", "--kappa", "3", "--iterations", "1"])
    table.add("combine 20 x 16 MP sigma (nubila-cli), peak memory", ours_mem, None, 0.0,
              "(reported)", None, unit="bytes")

    if os.access("/usr/bin/siril-cli", os.X_OK):
        ctx.log("series: siril-cli stack ...")
        work = os.path.join(out, "siril")
        os.makedirs(work, exist_ok=True)
        for old in glob.glob(os.path.join(work, "*")):
            os.remove(old)
        for i, f in enumerate(frames):
            os.symlink(f, os.path.join(work, f"light_{i + 1:05d}.fits"))
        script = os.path.join(out, "stack.ssf")
        with open(script, "w") as s:
            s.write("requires 1.0.0\n"
                    f"cd {work}\n"
                    "link light_ -out=seq\n"
                    "cd seq\n"
                    "stack light_ rej s 3 3 -nonorm -out=siril_result\n")
        siril_ms, siril_mem, _ = timed(["/usr/bin/siril-cli", "-s", script])
        table.add("combine 20 x 16 MP sigma vs siril-cli stack rej", ours_ms, siril_ms,
                  siril_ms / ours_ms, "siril/ours > 1", siril_ms > ours_ms)
        table.add("  siril-cli peak memory", siril_mem, None, 0.0, "(reported)", None, unit="bytes")
    else:
        ctx.notes.append("series: /usr/bin/siril-cli missing (Debian siril), its row left out")

    try:
        import ccdproc  # noqa: F401
        have_ccdproc = True
    except ImportError:
        have_ccdproc = False
    if have_ccdproc:
        ctx.log("series: ccdproc Combiner ...")
        script = os.path.join(out, "ccdproc_combine.py")
        with open(script, "w") as s:
            s.write(CCDPROC)
        peer_path = os.path.join(out, "ccdproc-sigma.fits")
        cp_ms, cp_mem, _ = timed([py, script, peer_path] + frames)
        table.add("combine 20 x 16 MP sigma vs ccdproc Combiner", ours_ms, cp_ms, cp_ms / ours_ms,
                  "ccdproc/ours > 1", cp_ms > ours_ms)
        table.add("  ccdproc peak memory", cp_mem, None, 0.0, "(reported)", None, unit="bytes")
        a = fits.getdata(ours_path).astype(np.float64)
        b = fits.getdata(peer_path).astype(np.float64)
        rel = np.nanmax(np.abs(a - b) / np.maximum(1.0, np.abs(b)))
        ctx.notes.append(f"series: combine result against ccdproc's: largest relative difference {rel:.2e}"
                         f" ({np.count_nonzero(np.abs(a - b) > 1e-5 * np.maximum(1.0, np.abs(b)))} pixels"
                         " beyond 1e-5)")
    else:
        ctx.notes.append("series: python3-ccdproc missing, its row left out")

    ctx.log("series: nubila-cli align ...")
    ours_dir = os.path.join(out, "aligned-ours")
    os.makedirs(ours_dir, exist_ok=True)
    al_ms, al_mem, text = timed([ctx.cli, "align", ours_dir] + frames)
    residuals = [float(v) for v in re.findall(r'"residual":([\d.eE+-]+)', text)]
    try:
        import astroalign  # noqa: F401
        have_aa = True
    except ImportError:
        have_aa = False
    if have_aa:
        ctx.log("series: astroalign ...")
        peer_dir = os.path.join(out, "aligned-astroalign")
        os.makedirs(peer_dir, exist_ok=True)
        script = os.path.join(out, "astroalign_series.py")
        with open(script, "w") as s:
            s.write(ASTROALIGN)
        aa_ms, aa_mem, _ = timed([py, script, peer_dir] + frames)
        table.add("align 20 x 16 MP (find, match, resample) vs astroalign", al_ms, aa_ms, aa_ms / al_ms,
                  "astroalign/ours > 1", aa_ms > al_ms)
        table.add("  align peak memory, ours / astroalign", al_mem, aa_mem, aa_mem / al_mem,
                  "(reported)", None, unit="bytes")
    else:
        ctx.notes.append("series: python3-astroalign missing, its row left out")
    if residuals:
        ctx.notes.append(f"series: align residuals (RMS of shared stars) up to {max(residuals):.3f} px")
