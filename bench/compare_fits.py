"""Real-world FITS in bench/compare (section "fits"): compressed files and the whole load with
the machine busy.

- a .fits.gz of the 4096 x 4096 16-bit star field: our whole load (read, statistics, automatic
  view) against astropy reading it to float32; goal 1.5 x;
- the same field tile-compressed with RICE_1 (astropy's default tiles, one row each): our whole
  load against cfitsio's fits_read_img of it; goal at least as fast;
- the whole load of the 4096 x 4096 and 8000 x 6000 16-bit files against cfitsio's read alone,
  again while one spinning process per processor keeps the machine busy.
"""
import gzip
import os
import statistics
import subprocess
import sys
import time


def _make(ctx):
    import numpy as np
    from astropy.io import fits
    src = ctx.f("star16_4096.fits")
    gz = ctx.f("star16_4096.fits.gz")
    fz = ctx.f("star16_4096_rice.fits")
    if not os.path.exists(gz):
        with open(src, "rb") as f, gzip.open(gz + ".part", "wb", compresslevel=6) as out:
            out.write(f.read())
        os.replace(gz + ".part", gz)
    if not os.path.exists(fz):
        with fits.open(src, memmap=False) as f:
            data = f[0].data
            hdu = fits.CompImageHDU(data, header=f[0].header, compression_type="RICE_1",
                                    uint=True)
        fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(fz + ".part.fits", overwrite=True)
        os.replace(fz + ".part.fits", fz)
    return gz, fz


def _astropy_ms(path):
    import numpy as np
    from astropy.io import fits
    t0 = time.perf_counter()
    data = fits.getdata(path, memmap=False).astype(np.float32)
    ms = (time.perf_counter() - t0) * 1000.0
    del data
    return ms


def run(ctx, table):
    gz, fz = _make(ctx)
    ctx.log("compressed FITS ...")
    s = {"gz_ours": [], "gz_astropy": [], "fz_ours": [], "fz_cfitsio": []}
    for r in range(ctx.rounds + 1):
        t = ctx.pairs(ctx.run([ctx.tool, "loadc", gz])[1])
        a = _astropy_ms(gz)
        u = ctx.pairs(ctx.run([ctx.tool, "loadc", fz])[1])
        if r > 0:  # the first round warms the caches
            s["gz_ours"].append(t["ours_load"])
            s["gz_astropy"].append(a)
            s["fz_ours"].append(u["ours_load"])
            if "cfitsio" in u:
                s["fz_cfitsio"].append(u["cfitsio"])
    m = {k: statistics.median(v) for k, v in s.items() if v}
    table.add("whole load .fits.gz 16-bit 4096x4096 vs astropy", m["gz_ours"], m["gz_astropy"],
              m["gz_astropy"] / m["gz_ours"], "astropy/ours >= 1.5", m["gz_astropy"] >= 1.5 * m["gz_ours"])
    if "fz_cfitsio" in m:
        table.add("whole load RICE_1 16-bit 4096x4096 vs cfitsio", m["fz_ours"], m["fz_cfitsio"],
                  m["fz_cfitsio"] / m["fz_ours"], "cfitsio/ours >= 1", m["fz_cfitsio"] >= m["fz_ours"])

    ctx.log("whole load, machine busy ...")
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(os.cpu_count() or 2)]
    try:
        time.sleep(0.5)
        for name, label in (("star16_4096.fits", "16-bit 4096x4096"),
                            ("frame16_8000x6000.fits", "16-bit 8000x6000")):
            ours, peer = [], []
            for r in range(ctx.rounds + 1):
                t = ctx.pairs(ctx.run([ctx.tool, "load", ctx.f(name)])[1])
                if r > 0 and "cfitsio" in t:
                    ours.append(t["ours_load"])
                    peer.append(t["cfitsio"])
            if ours:
                o, p = statistics.median(ours), statistics.median(peer)
                table.add(f"FITS whole load {label} vs cfitsio, machine busy", o, p, p / o,
                          "cfitsio/ours > 1", p > o)
    finally:
        for p in spinners:
            p.kill()
        for p in spinners:
            p.wait()
    ctx.notes.append(f"compressed sizes: .fits.gz {os.path.getsize(gz) / ctx.MB:.1f} MB, "
                     f"RICE_1 {os.path.getsize(fz) / ctx.MB:.1f} MB; busy rows with "
                     f"{os.cpu_count()} spinning processes")
