"""Star finding against Source Extractor on the 4096 x 4096 16-bit star field.

Rows: FindBrightStars in-process (threads on and off) and the whole `nubila-cli stars` run,
each against Source Extractor's whole run on the same file (one thread, its default
detection with the default filter); FindImageShift of two 4096 x 4096 frames against its
0.5 s limit; the star under the pointer against its 50 us limit. A note tells how many of
Source Extractor's 100 brightest stars (by peak) we report and how far apart the positions are.

Needs build-bench/bench/nubila_stars_peer and /usr/bin/source-extractor (the section is skipped
with a note when it is missing).
"""
import math
import os
import shutil
import statistics

SE = "/usr/bin/source-extractor"
FILE = "star16_4096.fits"


def se_command(ctx, path):
    out = os.path.join(ctx.out, "stars")
    os.makedirs(out, exist_ok=True)
    param = os.path.join(out, "stars.param")
    with open(param, "w") as f:
        f.write("X_IMAGE\nY_IMAGE\nFLUX_MAX\n")
    cat = os.path.join(out, "stars.cat")
    return [SE, path, "-c", "/dev/null", "-PARAMETERS_NAME", param,
            "-FILTER_NAME", "/usr/share/source-extractor/default.conv",
            "-CATALOG_TYPE", "ASCII", "-CATALOG_NAME", cat, "-VERBOSE_TYPE", "QUIET",
            "-NTHREADS", "1"], cat


def run(ctx, table):
    peer_tool = os.path.join(ctx.args.build, "bench", "nubila_stars_peer")
    if not os.access(SE, os.X_OK):
        ctx.notes.append(f"stars: {SE} missing (Debian package source-extractor), section skipped")
        return
    if not os.access(peer_tool, os.X_OK):
        ctx.notes.append(f"stars: {peer_tool} missing (build target nubila_stars_peer), section skipped")
        return
    path = ctx.f(FILE)
    se_cmd, cat = se_command(ctx, path)
    ctx.log("stars: source-extractor and nubila-cli stars ...")
    se_ms, cli_ms = [], []
    for r in range(ctx.rounds + 1):
        a, _ = ctx.run(se_cmd)
        b, _ = ctx.run([ctx.cli, "stars", path])
        if r > 0:
            se_ms.append(a)
            cli_ms.append(b)
    se_med, cli_med = statistics.median(se_ms), statistics.median(cli_ms)
    ctx.log("stars: in-process rounds ...")
    _, text = ctx.run([peer_tool, path, str(ctx.rounds)])
    t = ctx.pairs(text)
    ours = [tuple(map(float, line.split()[1:3])) for line in text.splitlines() if line.startswith("star ")]

    table.add("FindBrightStars 16-bit 4096x4096 vs source-extractor run", t["find_bright_mt"], se_med,
              se_med / t["find_bright_mt"], "source-extractor/ours > 1", se_med > t["find_bright_mt"])
    table.add("FindBrightStars, one thread, vs source-extractor run", t["find_bright_st"], se_med,
              se_med / t["find_bright_st"], "source-extractor/ours > 1", se_med > t["find_bright_st"])
    table.add("nubila-cli stars (whole run) vs source-extractor run", cli_med, se_med,
              se_med / cli_med, "(load included)", None)
    table.add("FindImageShift two 4096x4096 frames (limit 500 ms)", t["image_shift"], 500.0,
              500.0 / t["image_shift"], "limit/ours > 1", t["image_shift"] < 500.0)
    table.add("star under the pointer, on a star (us; limit 50)", t["pointer_star_us"], 50.0,
              50.0 / t["pointer_star_us"], "limit/ours > 1", t["pointer_star_us"] < 50.0)
    table.add("star under the pointer, on the sky (us; limit 50)", t["pointer_sky_us"], 50.0,
              50.0 / t["pointer_sky_us"], "limit/ours > 1", t["pointer_sky_us"] < 50.0)

    # Agreement: Source Extractor's 100 brightest by peak against our 100 (0-based positions).
    peer = []
    with open(cat) as f:
        for line in f:
            p = line.split()
            if len(p) >= 3:
                peer.append((float(p[0]) - 1, float(p[1]) - 1, float(p[2])))
    peer.sort(key=lambda s: -s[2])
    dist = []
    for x, y, _ in peer[:100]:
        d = min(math.hypot(x - a, y - b) for a, b in ours) if ours else 1e30
        if d < 1.5:
            dist.append(d)
    med = statistics.median(dist) if dist else float("nan")
    ctx.notes.append(f"stars: of source-extractor's 100 brightest stars (by peak) we report {len(dist)}, "
                     f"median position difference {med:.4f} px; image shift found "
                     f"({t['shift_dx']:.3f}, {t['shift_dy']:.3f}) for a true (-12.3, 7.6)")
