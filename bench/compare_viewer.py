"""The viewer with a large file open: peak resident memory of nubila (NUBILA_QUIT_AFTER_LOAD
quits after the first paint) over its start with a tiny file, for the 8000 x 6000 16-bit frame
and a 12000 x 12000 16-bit frame. The view is rendered lazily in tiles, so beyond the float
plane (4 bytes per pixel) the viewer holds only what it shows and a bounded tile cache."""
import os

import numpy as np
from astropy.io import fits


def make_frame(path, w, h):
    """A 16-bit sky with noise, written once into the cache folder."""
    if os.path.exists(path):
        return
    rng = np.random.default_rng(12)
    data = (1000 + rng.integers(0, 200, size=(h, w), dtype=np.uint16)).astype(np.uint16)
    fits.PrimaryHDU(data).writeto(path + ".part", overwrite=True)
    os.replace(path + ".part", path)


def run(ctx, table):
    a, viewer, MB = ctx.args, ctx.viewer, ctx.MB
    if a.skip_viewer or not os.access(viewer, os.X_OK):
        ctx.notes.append("viewer rows skipped (--skip-viewer, or no viewer in the build)")
        return
    # A private configuration and instance socket: a viewer the user runs is not involved.
    private = os.path.join(ctx.out, "viewer-home")
    os.makedirs(os.path.join(private, "runtime"), mode=0o700, exist_ok=True)
    env = dict(os.environ, NUBILA_QUIT_AFTER_LOAD="300", XDG_CONFIG_HOME=os.path.join(private, "config"),
               XDG_RUNTIME_DIR=os.path.join(private, "runtime"))
    if "DISPLAY" not in env:
        env["QT_QPA_PLATFORM"] = "offscreen"
    big = ctx.f("frame16_12000x12000.fits")
    ctx.log("viewer: writing the 12000 x 12000 frame ...")
    make_frame(big, 12000, 12000)
    base = min(ctx.peak_rss([viewer, ctx.f("tiny16_64.fits")], env) for _ in range(2))
    for name, w, h, per_px, extra in (("frame16_8000x6000.fits", 8000, 6000, 8.5, 0),
                                      ("frame16_12000x12000.fits", 12000, 12000, 4.5, 64)):
        px = w * h
        full = min(ctx.peak_rss([viewer, ctx.f(name)], env) for _ in range(2))
        over = full - base
        limit = per_px * px + extra * MB
        goal = f"<= {per_px} B/px" + (f" + {extra} MB" if extra else "") + f" (base {base / MB:.0f} MB)"
        table.add(f"peak memory viewer, {w}x{h} 16-bit open, over base (B/px)", over, limit,
                  (over - extra * MB) / px, goal, over <= limit, unit="bytes")
        ctx.notes.append(f"viewer {w}x{h}: peak {full / MB:.0f} MB, base {base / MB:.0f} MB, "
                         f"{over / px:.2f} B/px over base")
